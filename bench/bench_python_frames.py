#!/usr/bin/python3
"""Frames per second and CPU per frame from requestFrame to numpy arrays, on the unthrottled
HQVGA virtual camera (noise on). CPU covers every thread of the process: the virtual camera,
the capture thread, the depth conversion and the numpy copies.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/bench_python_frames.py [frames]
"""

import os
import sys
import time

os.environ["KORVANE_VIRTUALCAM_REALTIME"] = "0"
import KorvaneDepthCamera as kdc  # noqa: E402


def run(mode, frames):
    with kdc.KorvaneCamera() as cam:
        assert cam.open(kdc.TOFConnect.USB, 0) == kdc.TOFErrorCode.KorvaneSuccess
        assert cam.start(mode) == kdc.TOFErrorCode.KorvaneSuccess
        for frame in cam.frames(timeout=5000, count=10):  # warm up
            pass
        wall, cpu = time.perf_counter(), time.process_time()
        n = 0
        for frame in cam.frames(timeout=5000, count=frames):
            if mode == kdc.TOFOutput.DEPTH:
                frame.getDepthData()
                frame.getAmplitudeData()
                frame.getConfidenceData()
            else:
                frame.getRawData()
            n += 1
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    print("%-5s %5d frames  %7.1f fps  %6.2f ms CPU per frame" % (mode.name, n, n / wall, 1000 * cpu / n))


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    run(kdc.TOFOutput.DEPTH, count)
    run(kdc.TOFOutput.RAW, count)
