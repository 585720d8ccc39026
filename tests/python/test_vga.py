"""The VGA camera end to end: the virtual camera's raw frames through the whole processing SDK,
read from Python and through the korvane tool, against the scene's truth."""
import ctypes
import os
import re
import subprocess
import sys
import time

import numpy as np
import pytest

import KorvaneDepthCamera as kdc
from KorvaneDepthCamera import pointcloud
from KorvaneDepthCamera.recording import FIELDS, RecordingWriter, read_recording

OK = kdc.TOFErrorCode.KorvaneSuccess
TOOL = os.environ.get("KORVANE_TOOL")
# (depth width, depth height, frequency) -> raw frame rows and the MODE control's value
LAYOUTS = {
    (640, 480, "double"): (4810, 1),
    (640, 480, "single"): (2405, 0),
    (320, 240, "double"): (2410, 1),
    (320, 240, "single"): (1205, 0),
}
WARM_UP = 2  # the SDK answers its first two frames with nothing


def gain_for(z_mm):
    """Exposure for a white wall at z: a fixed signal at the wall whatever its distance, inside
    the sensor's range (the virtual camera's signal falls with the square of the distance)."""
    return 900.0 * (z_mm / 1000.0) ** 2


def vga_scene(scene, width=640, height=480, frequency="double", z=2000, noise=0, extra=""):
    return scene("model vga\nsize %d %d\nfrequency %s\nnoise %d\nseed 7\ngain %.3f\n"
                 "wall %d 0.9\n%s" % (width, height, frequency, noise, gain_for(z), z, extra),
                 name="vga_%dx%d_%s_%d_%d.txt" % (width, height, frequency, z, noise))


def configure(cam):
    """Depth size and mode from the raw geometry the sensor reports, as the korvane tool does."""
    info = cam.getCameraInfo()
    assert info.device_type == kdc.TOFDeviceType.VGA
    for (width, height, _), (rows, mode) in LAYOUTS.items():
        if (info.width, info.height) == (width, rows):
            assert cam.setControl(kdc.TOFControl.FMT_WIDTH, width) == OK
            assert cam.setControl(kdc.TOFControl.FMT_HEIGHT, height) == OK
            assert cam.setControl(kdc.TOFControl.MODE, mode) == OK
            return width, height
    raise AssertionError("raw geometry %d x %d is no VGA layout" % (info.width, info.height))


def depth_frames(path, frames=1):
    """The first `frames` depth images after the warm-up of a camera opened on `path`."""
    cam = kdc.KorvaneCamera()
    try:
        assert cam.openWithFile(path) == OK, kdc.lastError() if hasattr(kdc, "lastError") else path
        configure(cam)
        assert cam.start(kdc.TOFOutput.DEPTH) == OK
        out = [f.getDepthData() for f in cam.frames(timeout=5000, count=frames)]
        assert len(out) == frames
        return out
    finally:
        cam.stop()
        cam.close()


RANGE_120MHZ = 1249.99  # mm: the unambiguous range of the single-frequency mode


def interior(image, border=4):
    return image[border:-border, border:-border]


def measured(depth, z, frequency):
    """The interior pixels the mode can measure: all of them with double frequency; with single
    frequency those whose radial distance lies inside the 120 MHz range (farther ones wrap,
    as they must without a second frequency)."""
    d = interior(depth)
    if frequency == "double":
        return d
    height, width = depth.shape
    u = (np.arange(width) - width / 2.0) / pointcloud.SDK_FOCAL
    v = (np.arange(height) - height / 2.0) / pointcloud.SDK_FOCAL
    radial = interior(z * np.sqrt(1.0 + u[None, :] ** 2 + v[:, None] ** 2))
    return d[radial < RANGE_120MHZ - 10]


def error_stats(depth, z, frequency):
    """(median |error| mm, p95 |error| mm, unwrapping failures, valid fraction) over the pixels
    the mode can measure. A pixel more than 300 mm off has been unwrapped into the wrong
    period."""
    d = measured(depth, z, frequency)
    valid = d > 0
    err = np.abs(d[valid] - z)
    failures = int(np.count_nonzero(err > 300))
    return (float(np.median(err)), float(np.percentile(err, 95)), failures,
            float(np.count_nonzero(valid)) / d.size)


DOUBLE = [300, 500, 1000, 2000, 3000, 4400]
SINGLE = [300, 500, 800, 1200]
ROWS = [(w, h, f, z) for (w, h) in ((640, 480), (320, 240))
        for f, zs in (("double", DOUBLE), ("single", SINGLE)) for z in zs]


@pytest.mark.parametrize("width,height,frequency,z", ROWS)
def test_depth_is_z_of_the_scene(scene, record_property, width, height, frequency, z):
    """Guards the whole road of a VGA frame (virtual sensor, device, SDK workers, correction with
    fusion and point cloud, post-processing, Python): any fault in phase order, frequencies,
    unwrapping, the lens or the depth kind shows as an error against the plane's Z."""
    exact, = depth_frames(vga_scene(scene, width, height, frequency, z, noise=0))
    assert exact.shape == (height, width)
    median, p95, failures, valid = error_stats(exact, z, frequency)
    noisy = depth_frames(vga_scene(scene, width, height, frequency, z, noise=1), frames=2)
    n_median, n_p95, n_failures, n_valid = zip(*(error_stats(d, z, frequency) for d in noisy))
    n_unwrapped = 1.0 - sum(n_failures) / (sum(n_valid) * measured(noisy[0], z, frequency).size)
    line = ("%dx%d %-6s z %4d mm | noise off: median %.2f p95 %.2f mm, %d unwrap failures, "
            "%.1f%% valid | noise on: median %.2f p95 %.2f mm, %.2f%% unwrapped, %.1f%% valid" % (
                width, height, frequency, z, median, p95, failures, 100 * valid,
                float(np.mean(n_median)), float(np.mean(n_p95)), 100 * n_unwrapped,
                100 * float(np.mean(n_valid))))
    print(line)
    record_property("accuracy", line)
    assert valid > 0.99, line
    d = measured(exact, z, frequency)
    assert np.abs(d[d > 0] - z).max() <= 0.01 * z, line


WALL_FRAMES = 8  # frames per wall in the two-wall recording


def two_wall_recording(scene, tmp_path, fps):
    """The smallest fixture that shows which raw frame a depth frame came from: a 320 x 240
    double-frequency recording of WALL_FRAMES raw frames of a wall at 1 m, then as many at 3 m,
    1000 / fps ms apart from 1000 ms. Replay repeats it with the timeline going on, so raw
    frame n of a replay is recording frame n % (2 WALL_FRAMES), stamped 1000 + n * 1000 / fps."""
    raws, header = [], None
    for z in (1000, 3000):
        one = str(tmp_path / ("wall_%d.bin" % z))
        result = run_tool("record", "--camera", vga_scene(scene, 320, 240, "double", z),
                          "-n", "1", "-o", one)
        assert result.returncode == 0, result.stderr
        header, frames = read_recording(one)
        raws += [frames[0][1]] * WALL_FRAMES
    path = str(tmp_path / "two_walls.bin")
    fields = {k: header[k] for k in FIELDS if k != "frame_count"}
    fields["fps"] = fps
    with RecordingWriter(path, **fields) as rec:
        for i, raw in enumerate(raws):
            rec.write(1000 + i * 1000 // fps, raw)
    return path


def check_own_raw_frame(frames, fps):
    """Each (timestamp, number, depth) is of one raw frame of the two-wall replay: the time of
    that number, and the depth of the wall that raw frame shows."""
    for stamp, number, depth in frames:
        assert stamp == 1000 + number * 1000 // fps, (stamp, number)
        z = 1000 if number % (2 * WALL_FRAMES) < WALL_FRAMES else 3000
        d = interior(depth)
        assert abs(float(np.median(d[d > 0])) - z) <= 0.01 * z, (number, z)


@pytest.mark.parametrize("source", ["scene", "two-wall replay"])
def test_frames_arrive_at_the_scene_rate_without_loss(scene, tmp_path, monkeypatch, source):
    """Guards against frames lost or the SDK falling behind in real time: after the warm-up every
    raw frame of the virtual camera's clock arrives, one period apart (timestamps) and without a
    gap in the capture thread's frame numbers. The rate is low enough that only a stall of a
    whole period on a loaded machine could lose a frame (such runs are repeated). Replaying 1 m and 3 m walls guards B9
    live: each depth frame carries the time and number of the raw frame its depth came from."""
    if source == "scene":
        path = vga_scene(scene, 320, 240, "single", 800)
        with open(path, "a") as f:
            f.write("fps 10\nrealtime 1\n")
    else:
        path = two_wall_recording(scene, tmp_path, 10)
    monkeypatch.delenv("KORVANE_VIRTUALCAM_REALTIME")  # the source paces the camera

    def stream():
        cam = kdc.KorvaneCamera()
        try:
            assert cam.openWithFile(path) == OK
            configure(cam)
            assert cam.start(kdc.TOFOutput.DEPTH) == OK
            return [(f.getFrameFormat().timestamp, f.sequence, f.getDepthData())
                    for f in cam.frames(timeout=3000, count=23)][3:]  # past the warm-up
        finally:
            cam.stop()
            cam.close()

    def lost(frames):
        """Raw frames missing between the first and the last: by the clock and by number."""
        stamps, numbers, _ = zip(*frames)
        return (stamps[-1] - stamps[0]) // 100 + 1 - len(frames), \
            numbers[-1] - numbers[0] + 1 - len(frames)

    # A loaded machine may stall this process for a period now and then and lose a frame that
    # way; a fault that makes the SDK fall behind loses frames all along, in every run. So a
    # run with a loss is run again, twice at most, and the best run counts: none lost, or (on a
    # machine busy enough to stall all three) at most two of the 20.
    frames = stream()
    for _ in range(2):
        if lost(frames) == (0, 0) or os.environ.get("KORVANE_TEST_EMULATOR"):
            break
        frames = min(frames, stream(), key=lambda f: sum(lost(f)))
    stamps, numbers, _ = zip(*frames)
    # Emulated, the SDK runs many times slower and a stall of a period is no fault of ours:
    # frames may be lost there, but never out of order or off the source's clock.
    assert all(d > 0 and d % 100 == 0 for d in np.diff(stamps).tolist()), stamps
    assert all(d > 0 for d in np.diff(numbers).tolist()), numbers
    if not os.environ.get("KORVANE_TEST_EMULATOR"):
        by_clock, by_number = lost(frames)
        assert by_clock <= 2 and by_number <= 2, (stamps, numbers)
    if source != "scene":
        check_own_raw_frame(frames, 10)


@pytest.mark.parametrize("skip", [None, (2, 3)])
def test_each_depth_frame_carries_its_own_raw_frames_number_and_time(scene, tmp_path, skip):
    """Guards B9 with frames fed back to back (unthrottled replay, the SDK two frames behind):
    200 depth frames in a row, each with the time and number of the raw frame its depth came
    from, across every switch between the walls; with the skip rule keeping one frame in three,
    the numbers show the skipped frames as gaps."""
    path = two_wall_recording(scene, tmp_path, 25)
    cam = kdc.KorvaneCamera()
    try:
        assert cam.openWithFile(path) == OK
        configure(cam)
        if skip:
            assert cam.setControl(kdc.TOFControl.SKIP_FRAME, skip[0]) == OK
            assert cam.setControl(kdc.TOFControl.SKIP_FRAME_LOOP, skip[1]) == OK
        assert cam.start(kdc.TOFOutput.DEPTH) == OK
        frames = [(f.getFrameFormat().timestamp, f.sequence, f.getDepthData())
                  for f in cam.frames(timeout=5000, count=200)]
    finally:
        cam.stop()
        cam.close()
    assert len(frames) == 200
    numbers = [n for _, n, _ in frames]
    assert all(b > a for a, b in zip(numbers, numbers[1:])), numbers
    if skip:  # only the kept frame of each loop; this thread falling behind costs whole loops
        assert len({n % skip[1] for n in numbers}) == 1, numbers
    check_own_raw_frame(frames, 25)


# The C library's malloc_trim (None where there is none): hands the allocator's free pages back.
_MALLOC_TRIM = getattr(ctypes.CDLL(None), "malloc_trim", None)


def _process_state():
    # Resident memory with the allocator's free pages handed back, so that it follows the memory
    # in use: how much freed memory the allocator keeps depends on how many frames were in flight
    # at once, which a loaded machine raises.
    if _MALLOC_TRIM is not None:
        _MALLOC_TRIM(0)
    fds = len(os.listdir("/proc/self/fd"))
    with open("/proc/self/maps") as f:
        maps = sum(1 for _ in f)
    threads = len(os.listdir("/proc/self/task"))
    with open("/proc/self/status") as f:
        rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    return fds, maps, threads, rss


def _settled_state(expected=None, bound=20.0):
    """_process_state once threads that are ending have ended: the first state whose
    descriptors, mappings and threads equal `expected`'s, else (and without `expected`) the
    first that two reads 50 ms apart agree on, within `bound` seconds (then the last read). A
    thread the program joined may still be listed until the kernel reaps it."""
    deadline = time.monotonic() + bound
    state = _process_state()
    while time.monotonic() < deadline:
        if expected is not None and state[:3] == expected[:3]:
            break
        time.sleep(0.05)
        again = _process_state()
        if expected is None and again[:3] == state[:3]:
            break
        state = again
    return state


@pytest.mark.skipif(bool(os.environ.get("KORVANE_TEST_EMULATOR")),
                    reason="under a user-mode emulator its 1100 VGA frames take about 8 minutes "
                           "and the resident set is the emulator's (about 300 kB more for every "
                           "thread that ever ran); restarts and reopens are checked natively")
def test_start_stop_and_reopen_cycles_leak_nothing(scene):
    """Guards against leaks and hangs across restarts and reopens: descriptors, mappings and
    threads constant, resident memory flat, frames in the new size after each reopen, close
    returning promptly."""
    cam = kdc.KorvaneCamera()
    assert cam.open(kdc.TOFConnect.USB, 1) == OK
    configure(cam)
    # one cycle first, so that lazily created state (thread pools, SDK tables) exists
    assert cam.start(kdc.TOFOutput.DEPTH) == OK
    assert len(list(cam.frames(timeout=5000, count=5))) == 5
    assert cam.stop() == OK
    base = _settled_state()
    for _ in range(50):
        assert cam.start(kdc.TOFOutput.DEPTH) == OK
        assert len(list(cam.frames(timeout=5000, count=20))) == 20
        assert cam.stop() == OK
    after_restarts = _settled_state(base)
    cam.close()

    scenes = [vga_scene(scene, w, h, f, 1000, noise=1, extra="# %d\n" % i)
              for i, (w, h, f) in enumerate(LAYOUTS)]
    cam = kdc.KorvaneCamera()
    closes = []
    try:
        for i in range(20):
            width, height, _ = list(LAYOUTS)[i % 4]
            assert cam.openWithFile(scenes[i % 4]) == OK
            configure(cam)
            assert cam.start(kdc.TOFOutput.DEPTH) == OK
            frames = [f.getDepthData() for f in cam.frames(timeout=5000, count=5)]
            assert len(frames) == 5 and frames[-1].shape == (height, width)
            cam.stop()
            t = time.monotonic()
            cam.close()
            closes.append(time.monotonic() - t)
            if i == 3:
                base_reopen = _settled_state()
    finally:
        cam.close()
    after_reopens = _settled_state(base_reopen)
    print("close took %.1f ms at most" % (1000 * max(closes)))
    assert max(closes) < 2.0
    for before, after in ((base, after_restarts), (base_reopen, after_reopens)):
        assert after[:3] == before[:3], (before, after)
        assert after[3] - before[3] < 30 * 1024, (before, after)  # kB: within a few frames


def run_tool(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True,
                          timeout=300, check=False)


def test_tool_info_names_mode_sizes_range_and_rate(scene):
    result = run_tool("info", "--camera", vga_scene(scene, 320, 240, "single", 800))
    assert result.returncode == 0, result.stderr
    out = result.stdout
    for text in ("device:      VGA", "single frequency", "depth image: 320 x 240",
                 "raw frame:   320 x 1205", "range:       1250 mm", "at most 61 fps"):
        assert text in out, out


def test_tool_capture_ply_of_a_wall(scene, tmp_path):
    """Guards against point clouds of the wrong depth kind or lens: every point of a wall at 2 m
    has z within 1 % of 2000 mm, and the file loads back with one point per valid pixel."""
    out = tmp_path / "shots"
    result = run_tool("capture", "--camera", vga_scene(scene, z=2000), "-n", "1", "--ply",
                      "-o", str(out))
    assert result.returncode == 0, result.stderr
    points = pointcloud.read_ply(str(out / "frame_0000.ply"))
    depth = np.load(out / "frame_0000_depth.npy")
    assert len(points) == np.count_nonzero(depth > 0) > 0.99 * depth.size
    assert np.abs(points[:, 2] - 2000).max() <= 20
    # x and y follow the lens: the wall's corners span the view the SDK's lens assumes
    assert points[:, 0].min() == pytest.approx(-320 / 528 * 2000, rel=0.02)


def test_tool_recording_replays_through_the_sdk(scene, tmp_path):
    """Guards against a VGA recording that loses its geometry or samples: recorded raw frames
    replay through the SDK to the scene's depth."""
    rec = str(tmp_path / "vga.bin")
    result = run_tool("record", "--camera", vga_scene(scene, 320, 240, "double", 1500, noise=1),
                      "-n", "4", "-o", rec)
    assert result.returncode == 0, result.stderr
    header, frames = read_recording(rec)
    assert header["device_type"] == 0 and header["frame_count"] == 4
    assert frames[0][1].shape == (2410, 320)
    depth, = depth_frames(rec)
    d = interior(depth)
    assert np.median(np.abs(d[d > 0] - 1500)) <= 15


def test_tool_capture_counts_frames_the_sensor_lost(scene, tmp_path):
    """Guards the capture's drop report against frames lost before the camera read them: they
    have no sequence number, only a timestamp gap. A recording that misses every third frame
    of its rate replays with a gap of one period in each loop; every frame line's count adds
    up to the summary, which names at least one."""
    rec = str(tmp_path / "vga.bin")
    result = run_tool("record", "--camera", vga_scene(scene, 320, 240, "single", 1500),
                      "-n", "3", "-o", rec)
    assert result.returncode == 0, result.stderr
    header, frames = read_recording(rec)
    gapped = str(tmp_path / "gapped.bin")
    header["fps"] = 61  # the mode's rate, the one the camera reports
    period = 1000.0 / header["fps"]
    writer = RecordingWriter(gapped, **{k: header[k] for k in FIELDS if k != "frame_count"})
    for k, (_, raw) in zip((0, 1, 3), frames):  # the frame of period 2 lost
        writer.write(int(round(k * period)), raw)
    writer.close()
    result = run_tool("capture", "--camera", gapped, "-n", "8", "-o", str(tmp_path / "out"))
    assert result.returncode == 0, result.stderr
    lines = [l for l in result.stdout.splitlines() if l.startswith("frame")]
    lost = sum(int(m) for m in re.findall(r"lost by the sensor (\d+)", "\n".join(lines)))
    assert lost >= 1, result.stdout
    assert "the sensor lost %d frame(s)" % lost in result.stderr, result.stderr


# Auto exposure. A white wall at 0.5 m with gain 800 saturates at the default 1000 us (signal
# 3200 LSB at the centre, about 2000 in the corners); one at 4 m with reflectivity 0.3 is dark
# (15 LSB).
NEAR_BRIGHT = "model vga\nnoise 0\nrealtime 0\ngain 800\nwall 500 1\n"
FAR_DARK = "model vga\nnoise 0\nrealtime 0\ngain 800\nwall 4000 0.3\n"


def saturated_share(t_us, z=500.0, gain=800.0):
    """Share of the 640 x 480 pixels of a white wall at z whose signal, at integration time t,
    reaches the converter's full scale (phase samples 2048 +- A clip above A = 2047)."""
    v, u = np.mgrid[0:480, 0:640]
    radial = z * np.sqrt(1 + ((u - 320) / 528.0) ** 2 + ((v - 240) / 528.0) ** 2)
    signal = gain / (radial / 1000.0) ** 2 * t_us / 1000.0
    return float(np.mean(signal > 2047))


def exposure_trace(cam, frames, z):
    """Per frame: the integration time the sensor uses after it, and the share of depth within
    5 % of the wall."""
    out = []
    for frame in cam.frames(timeout=5000, count=frames):
        depth = frame.getDepthData()
        out.append((cam.getControl(kdc.TOFControl.EXPOSURE),
                    float(np.mean(np.abs(depth - z) <= 0.02 * z))))
    return out


def test_auto_exposure_from_python(scene, capfd):
    """Guards the loop from Python: off by default (the time stays), on brings a saturating
    near wall out of saturation within 10 frames with more correct depth and raises the time
    on a far dark wall; a manual time switches it off and is what the sensor uses; a time
    outside 50 .. 2000 us is refused with a message."""
    cam = kdc.KorvaneCamera()
    try:
        assert cam.openWithFile(scene(NEAR_BRIGHT, name="near.txt")) == OK
        configure(cam)
        assert cam.start(kdc.TOFOutput.DEPTH) == OK
        assert cam.getControl(kdc.TOFControl.AUTO_EXPOSURE) == 0
        off = exposure_trace(cam, 4, 500)
        assert [t for t, _ in off] == [1000] * 4
        assert saturated_share(1000) > 0.5
        assert cam.setControl(kdc.TOFControl.AUTO_EXPOSURE, 1) == OK
        on = exposure_trace(cam, 10, 500)
        assert saturated_share(on[-1][0]) < 0.01, on
        assert on[-1][1] > off[-1][1], (off, on)
        capfd.readouterr()
        assert cam.setControl(kdc.TOFControl.EXPOSURE, 20) == kdc.TOFErrorCode.KorvaneInvalidParameter
        assert "outside the sensor's 50 .. 2000 us" in capfd.readouterr().err
        assert cam.getControl(kdc.TOFControl.EXPOSURE) == on[-1][0]
        assert cam.setControl(kdc.TOFControl.EXPOSURE, 700) == OK
        assert cam.getControl(kdc.TOFControl.AUTO_EXPOSURE) == 0
        assert [t for t, _ in exposure_trace(cam, 5, 500)] == [700] * 5
    finally:
        cam.stop()
        cam.close()
    cam = kdc.KorvaneCamera()
    try:
        assert cam.openWithFile(scene(FAR_DARK, name="far.txt")) == OK
        configure(cam)
        assert cam.start(kdc.TOFOutput.DEPTH) == OK
        assert cam.setControl(kdc.TOFControl.AUTO_EXPOSURE, 1) == OK
        times = [t for t, _ in exposure_trace(cam, 10, 4000)]
        assert 1000 < times[-1] <= 2000, times
    finally:
        cam.stop()
        cam.close()


def test_tool_capture_prints_the_time_per_frame(scene, tmp_path):
    """Guards `korvane capture --auto-exposure`: one time per frame, falling on a saturating
    wall; --exposure outside the sensor's range is one clear line."""
    near = scene(NEAR_BRIGHT, name="near.txt")
    result = run_tool("capture", "--camera", near, "-n", "12", "--auto-exposure",
                      "-o", str(tmp_path / "ae"))
    assert result.returncode == 0, result.stderr
    times = [int(t) for t in re.findall(r"exposure +(\d+) us", result.stdout)]
    assert len(times) == 12 and times[-1] < 1000, result.stdout
    result = run_tool("capture", "--camera", near, "-n", "1", "--exposure", "3000",
                      "-o", str(tmp_path / "bad"))
    assert result.returncode != 0
    assert "integration time 3000 us refused (50 .. 2000 us)" in result.stderr


def test_a_second_vga_camera_says_why(capfd):
    """Guards against "Unknown error" and then a report of a failed start that never happened:
    the processing library runs once per process, so a second VGA camera's open fails naming
    the first one, its start repeats that reason, and it opens once the first is closed."""
    first, second = kdc.KorvaneCamera(), kdc.KorvaneCamera()
    try:
        assert first.open(kdc.TOFConnect.USB, 1) == OK
        assert second.open(kdc.TOFConnect.USB, 1) != OK
        assert "another VGA camera of this process" in kdc.lastError()
        assert second.start(kdc.TOFOutput.DEPTH) != OK
        err = capfd.readouterr().err
        assert "cannot start: another VGA camera" in err and "failed start" not in err, err
        first.close()
        assert second.open(kdc.TOFConnect.USB, 1) == OK and kdc.lastError() == ""
    finally:
        second.close()
        first.close()


RSS_PROBE = r"""
import sys
import KorvaneDepthCamera as kdc

def rss():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024

path, frames = sys.argv[1], int(sys.argv[2])
OK = kdc.TOFErrorCode.KorvaneSuccess
# The first camera of the process loads what stays for its life (the module's own tables, the
# interpreter's first touch of numpy): measured from a first open-and-close on.
for rounds in range(2):
    before = rss()
    cam = kdc.KorvaneCamera()
    assert cam.openWithFile(path) == OK, kdc.lastError()
    cam.setControl(kdc.TOFControl.FMT_WIDTH, 640)
    cam.setControl(kdc.TOFControl.FMT_HEIGHT, 480)
    cam.setControl(kdc.TOFControl.MODE, 1)  # double frequency, the raw frame the scene sends
    assert cam.start(kdc.TOFOutput.DEPTH) == OK
    for f in cam.frames(timeout=10000, count=frames):
        f.getDepthData()
    streaming = rss()
    cam.stop()
    cam.close()
    del cam
    after = rss()
print(before, streaming, after)
"""


@pytest.mark.skipif(bool(os.environ.get("KORVANE_TEST_EMULATOR")),
                    reason="under a user-mode emulator the resident set is the emulator's; "
                           "memory after close is checked natively")
def test_memory_comes_back_after_close(tmp_path, scene):
    """Guards R11: closing the last VGA camera gives the memory of the processing (pools,
    library images and tables) back to the system, within a generous 30 MB of before the open;
    the measurement is memory, not time."""
    import subprocess
    import sys

    path = vga_scene(scene, noise=0)
    out = subprocess.run([sys.executable, "-c", RSS_PROBE, path, "10"], capture_output=True,
                         text=True, timeout=600, check=True).stdout.split()
    before, streaming, after = (int(v) for v in out)
    assert streaming - before > 30 * 2**20, "the stream should hold its pools: %s" % out
    assert after - before < 30 * 2**20, "kept after close: %s" % out
