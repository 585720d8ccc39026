#!/usr/bin/python3
"""Frames per second and CPU per frame from requestFrame to numpy arrays, on the unthrottled
virtual cameras (noise on): the HQVGA camera (USB 0, depth computed by the device) and the VGA
camera (USB 1, 640 x 480 double frequency through the processing SDK). CPU (getrusage of the
process) covers every thread: the virtual camera, the capture thread, the SDK's workers, the
depth conversion and the numpy copies. No frame is written anywhere; the VGA camera's default
configuration files go to a temporary directory. Also times `close` of a streaming VGA camera.
The VGA camera replays its frame ring after its first 16 frames (docs/virtualcam.md), which the
warm-up covers; KORVANE_VIRTUALCAM_RING=0 measures it rendering every frame.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/bench_python_frames.py [frames]
"""

import os
import resource
import sys
import tempfile
import time

if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
    print(__doc__.strip())
    sys.exit(0)
os.environ["KORVANE_VIRTUALCAM_REALTIME"] = "0"
import KorvaneDepthCamera as kdc  # noqa: E402

OK = kdc.TOFErrorCode.KorvaneSuccess
WARM_UP = 20  # frames: the SDK's start and the VGA camera's frame ring (16 frames) filled


def cpu_seconds():
    """User and system time of every thread of this process so far."""
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime


def run(index, mode, frames):
    with kdc.KorvaneCamera() as cam:
        assert cam.open(kdc.TOFConnect.USB, index) == OK
        assert cam.start(mode) == OK
        for frame in cam.frames(timeout=5000, count=WARM_UP):
            pass
        wall, cpu = time.perf_counter(), cpu_seconds()
        n = 0
        for frame in cam.frames(timeout=5000, count=frames):
            if mode == kdc.TOFOutput.DEPTH:
                frame.getDepthData()
                frame.getAmplitudeData()
                frame.getConfidenceData()
            else:
                frame.getRawData()
            n += 1
        wall, cpu = time.perf_counter() - wall, cpu_seconds() - cpu
        name = cam.getCameraInfo().device_type.name
    print("%-5s %-5s %5d frames  %7.1f fps  %6.2f ms CPU per frame" % (
        name, mode.name, n, n / wall, 1000 * cpu / n))


def close_time(repeats=5):
    times = []
    for _ in range(repeats):
        cam = kdc.KorvaneCamera()
        assert cam.open(kdc.TOFConnect.USB, 1) == OK
        assert cam.start(kdc.TOFOutput.DEPTH) == OK
        for _frame in cam.frames(timeout=5000, count=5):
            pass
        t = time.perf_counter()
        cam.close()
        times.append(time.perf_counter() - t)
    print("VGA   close of a streaming camera: %.1f ms median, %.1f ms worst (%d closes)" % (
        1000 * sorted(times)[len(times) // 2], 1000 * max(times), repeats))


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    # The VGA camera writes its default configuration files under the configuration home (or
    # the current directory): both point at a temporary directory.
    tmp = tempfile.mkdtemp(prefix="korvane-bench-")
    os.environ["XDG_CONFIG_HOME"] = tmp
    os.chdir(tmp)
    run(0, kdc.TOFOutput.DEPTH, count)
    run(0, kdc.TOFOutput.RAW, count)
    run(1, kdc.TOFOutput.DEPTH, max(count // 5, 20))
    run(1, kdc.TOFOutput.RAW, max(count // 5, 20))
    close_time()
