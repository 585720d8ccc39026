#!/usr/bin/python3
"""Soak: streams the VGA camera through the KorvaneDepthCamera module, as a user's program would,
for a number of frames or a time, and watches this process for leaks.

Every --every frames it samples resident memory (VmRSS of /proc/self/status, after the C
allocator's malloc_trim has handed its free pages back), open descriptors
(/proc/self/fd), threads (/proc/self/task) and the frames dropped so far (gaps in the frames'
sequence numbers), and prints one table row. After the warm-up (--warmup frames) the first row is
the baseline: the run fails (exit status 1) when any later row exceeds it by more than the limits
(--max-rss-growth-mb, --max-fd-growth, --max-thread-growth), or when more than --max-dropped frames
were dropped (no limit by default: drops depend on how busy the machine is, leaks do not).

The virtual camera hands out frames as fast as they are asked for by default
(KORVANE_VIRTUALCAM_REALTIME=0; timestamps stay those of the sensor's 23 frames per second), so a
long soak takes as long as the processing needs, not 100,000 / 23 seconds; --realtime paces it
like the sensor. The VGA camera's default configuration files go to a private temporary folder
(XDG_CONFIG_HOME and the working directory), never into the user's own.

    scripts/soak.py --frames 100000 --every 5000           # from the checkout, build/release
    scripts/soak.py --seconds 600 --build build/debug
"""
import argparse
import ctypes
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--frames", type=int, default=None, help="depth frames to read (default 2000 "
                   "when --seconds is not given)")
    p.add_argument("--seconds", type=float, default=None, help="stream for this long instead")
    p.add_argument("--every", type=int, default=200, help="frames between two samples (200)")
    p.add_argument("--warmup", type=int, default=None, help="frames before the baseline sample "
                   "(default: a tenth of --frames, at least --every, at most 2000)")
    p.add_argument("--max-rss-growth-mb", type=float, default=8.0,
                   help="resident memory allowed above the baseline, MiB (8)")
    p.add_argument("--max-fd-growth", type=int, default=0,
                   help="open descriptors allowed above the baseline (0)")
    p.add_argument("--max-thread-growth", type=int, default=0,
                   help="threads allowed above the baseline (0)")
    p.add_argument("--max-dropped", type=int, default=None,
                   help="dropped frames allowed in the whole run (default: no limit)")
    p.add_argument("--timeout", type=float, default=120,
                   help="seconds to wait for one frame before the run fails (120: generous, so "
                   "that a soak at a low priority on a busy machine is not failed by a stall)")
    p.add_argument("--realtime", action="store_true",
                   help="pace the virtual camera at the sensor's rate")
    p.add_argument("--scene", default="", help="scene or recording file (default: the built-in "
                   "VGA camera, USB index 1)")
    p.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"),
                   help="build tree whose python/ folder holds the module, when it is not "
                   "importable already (build/release of this checkout)")
    a = p.parse_args(argv)
    if a.frames is None and a.seconds is None:
        a.frames = 2000
    for name in ("frames", "every"):
        value = getattr(a, name)
        if value is not None and value < 1:
            p.error("--%s must be at least 1" % name)
    if a.seconds is not None and a.seconds <= 0:
        p.error("--seconds must be positive")
    if a.timeout <= 0:
        p.error("--timeout must be positive")
    if a.warmup is None:
        a.warmup = a.every if a.frames is None else min(max(a.frames // 10, a.every), 2000)
    if a.warmup < 0:
        p.error("--warmup must not be negative")
    if a.frames is not None and a.warmup >= a.frames:
        p.error("--warmup (%d) leaves no frames to watch out of --frames %d"
                % (a.warmup, a.frames))
    return a


# The C library's malloc_trim (None where there is none).
_MALLOC_TRIM = getattr(ctypes.CDLL(None), "malloc_trim", None)


def rss_kib():
    # After the allocator has handed its free pages back: the figure then follows the memory in
    # use, not how many frames happened to be in flight at once (which a busy machine raises).
    if _MALLOC_TRIM is not None:
        _MALLOC_TRIM(0)
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS in /proc/self/status")


def count_entries(path):
    return len(os.listdir(path))


def import_module(build):
    try:
        import KorvaneDepthCamera as kdc  # noqa: F401 (installed or on PYTHONPATH)
    except ImportError:
        sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
        import KorvaneDepthCamera as kdc
    return kdc


# Raw frame rows and the MODE control's value of each VGA layout (depth width, height).
LAYOUTS = {(640, 4810): (480, 1), (640, 2405): (480, 0), (320, 2410): (240, 1),
           (320, 1205): (240, 0)}


def open_camera(kdc, scene):
    ok = kdc.TOFErrorCode.KorvaneSuccess
    cam = kdc.KorvaneCamera()
    code = cam.openWithFile(scene) if scene else cam.open(kdc.TOFConnect.USB, 1)
    if code != ok:
        raise SystemExit("soak: cannot open the camera: %s" % (kdc.lastError() or code.str()))
    info = cam.getCameraInfo()
    if info.device_type != kdc.TOFDeviceType.VGA or (info.width, info.height) not in LAYOUTS:
        cam.close()
        raise SystemExit("soak: the camera is no VGA camera (raw %d x %d)"
                         % (info.width, info.height))
    height, mode = LAYOUTS[(info.width, info.height)]
    for ctrl, value in ((kdc.TOFControl.FMT_WIDTH, info.width),
                        (kdc.TOFControl.FMT_HEIGHT, height), (kdc.TOFControl.MODE, mode)):
        if cam.setControl(ctrl, value) != ok:
            cam.close()
            raise SystemExit("soak: setting %s to %d failed" % (ctrl, value))
    code = cam.start(kdc.TOFOutput.DEPTH)
    if code != ok:
        cam.close()
        raise SystemExit("soak: start failed: %s" % code.str())
    return cam, (height, info.width)


class Table:
    HEAD = "%10s %9s %8s %8s %11s %5s %8s %8s %9s" % (
        "frames", "seconds", "cpu_s", "fps", "rss_kib", "fds", "threads", "dropped", "note")

    def __init__(self):
        self.rows = []
        print(self.HEAD, flush=True)

    def add(self, frames, seconds, fps, rss, fds, threads, dropped, note=""):
        self.rows.append((frames, rss, fds, threads))
        cpu = os.times()
        print("%10d %9.1f %8.1f %8.1f %11d %5d %8d %8d %9s"
              % (frames, seconds, cpu.user + cpu.system, fps, rss, fds, threads, dropped, note),
              flush=True)


class Run:
    """What the stream showed so far: frames, drops, the samples and their baseline."""

    def __init__(self, a, shape):
        self.a, self.shape = a, shape
        self.table = Table()
        self.baseline = None
        self.peak = None  # the largest rss, fds and threads from the baseline on
        self.frames = self.dropped = 0
        self.last_seq = None
        self.start = self.last_time = time.monotonic()
        self.last_frames = 0

    def take(self, frame):
        """Reads one frame as a user would; True when the run has done its frames or time."""
        a = self.a
        for image in (frame.getDepthData(), frame.getAmplitudeData(),
                      frame.getConfidenceData()):
            if image.shape != self.shape:
                raise SystemExit("soak: frame %d has the shape %s, not %s"
                                 % (self.frames, image.shape, self.shape))
        seq = frame.sequence
        if self.last_seq is not None and seq > self.last_seq + 1:
            self.dropped += seq - self.last_seq - 1
        self.last_seq = seq
        self.frames += 1
        now = time.monotonic()
        done = (a.frames is not None and self.frames >= a.frames) or \
            (a.seconds is not None and now - self.start >= a.seconds)
        if self.frames % a.every == 0 or done or \
                (self.baseline is None and self.frames == a.warmup):
            self.sample(now)
        return done

    def sample(self, now):
        sample = (rss_kib(), count_entries("/proc/self/fd"), count_entries("/proc/self/task"))
        note = ""
        if self.baseline is None and self.frames >= self.a.warmup:
            self.baseline = self.peak = sample
            note = "baseline"
        elif self.baseline is not None:
            self.peak = tuple(max(p, s) for p, s in zip(self.peak, sample))
        fps = (self.frames - self.last_frames) / max(now - self.last_time, 1e-9)
        self.table.add(self.frames, now - self.start, fps, *sample, self.dropped, note)
        self.last_time, self.last_frames = now, self.frames

    def verdict(self, stopped):
        """Prints the summary and the failures; the exit status."""
        a = self.a
        elapsed = time.monotonic() - self.start
        print("soak: %d frames in %.1f s (%.1f per second), %d dropped"
              % (self.frames, elapsed, self.frames / max(elapsed, 1e-9), self.dropped))
        failures = []
        if stopped:
            failures.append("the stream ended early: " + stopped)
        if self.baseline is None:
            failures.append("the run ended within its warm-up (%d frames): nothing was compared"
                            % a.warmup)
        else:
            for name, unit, base, top, limit in (
                    ("resident memory", " KiB", self.baseline[0], self.peak[0],
                     a.max_rss_growth_mb * 1024),
                    ("open descriptors", "", self.baseline[1], self.peak[1], a.max_fd_growth),
                    ("threads", "", self.baseline[2], self.peak[2], a.max_thread_growth)):
                growth = top - base
                line = "%s grew by %d%s after the warm-up (limit %d%s)" % (
                    name, growth, unit, limit, unit)
                print("soak: " + line)
                if growth > limit:
                    failures.append(line)
        if a.max_dropped is not None and self.dropped > a.max_dropped:
            failures.append("%d frames dropped (limit %d)" % (self.dropped, a.max_dropped))
        for f in failures:
            print("soak: FAIL: " + f)
        if not failures:
            print("soak: OK")
        return 1 if failures else 0


def next_frame(cam, timeout_s):
    """The next frame, or why none came: the camera stopped streaming, or nothing within
    timeout_s seconds (waited for in steps, a single wait being at most 32.767 s)."""
    deadline = time.monotonic() + timeout_s
    while True:
        left = deadline - time.monotonic()
        frame = cam.requestFrame(int(min(max(left, 0.001), 30.0) * 1000))
        if frame is not None:
            return frame
        if not cam.isStreaming():
            return "the camera stopped streaming"
        if time.monotonic() >= deadline:
            return "no frame within %g s" % timeout_s


def soak(a, kdc):
    cam, shape = open_camera(kdc, a.scene)
    run = Run(a, shape)
    stopped = None  # why the stream ended before its frames or time
    try:
        while stopped is None:
            frame = next_frame(cam, a.timeout)
            if isinstance(frame, str):
                stopped = "%s after %d frames" % (frame, run.frames)
                run.sample(time.monotonic())  # the state the stall left
                break
            try:
                done = run.take(frame)
            finally:
                cam.releaseFrame(frame)
            if done:
                break
    finally:
        cam.stop()
        cam.close()
    return run.verdict(stopped)


def main(argv=None):
    a = parse_args(sys.argv[1:] if argv is None else argv)
    if not a.realtime:
        os.environ["KORVANE_VIRTUALCAM_REALTIME"] = "0"
    kdc = import_module(a.build)
    with tempfile.TemporaryDirectory(prefix="korvane-soak-") as private:
        os.environ["XDG_CONFIG_HOME"] = private
        if a.scene:
            a.scene = os.path.abspath(a.scene)
        os.chdir(private)
        return soak(a, kdc)


if __name__ == "__main__":
    sys.exit(main())
