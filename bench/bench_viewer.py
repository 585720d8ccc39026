#!/usr/bin/python3
"""CPU cost of `korvane view`: the tool's process CPU time (all threads) over a fixed span with
no client, then with one client fetching every frame at the camera's pace.

    KORVANE_TOOL=build/run/bin/korvane /usr/bin/python3 bench/bench_viewer.py [SECONDS] [INDEX]

INDEX 1 (default) is the virtual VGA camera (640 x 480 double frequency through the SDK), 0 the
HQVGA camera; both in real time (the virtual camera paces frames to the camera's rate).
"""

import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def client(host, port, stop, counts):
    conn = http.client.HTTPConnection(host, port, timeout=30)
    last = 0
    while not stop.is_set():
        conn.request("GET", "/frame?after=%d" % last)
        response = conn.getresponse()
        body = response.read()
        if response.status == 200:
            last = int(body[4:4 + int.from_bytes(body[:4], "little")].split(b'"number": ')[1]
                       .split(b",")[0])
            counts[0] += 1


def main():
    span = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
    index = sys.argv[2] if len(sys.argv) > 2 else "1"
    tool = os.path.abspath(os.environ.get("KORVANE_TOOL") or shutil.which("korvane"))
    env = dict(os.environ, KORVANE_VIRTUALCAM_REALTIME="1")
    # The VGA camera writes its default configuration files into the working directory.
    scratch = tempfile.mkdtemp(prefix="bench-viewer-")
    proc = subprocess.Popen([sys.executable, tool, "view", "--camera", "usb", "--index", index,
                             "--port", "0"], stdout=subprocess.PIPE, text=True, env=env,
                            cwd=scratch)
    try:
        url = proc.stdout.readline().split("http://", 1)[1].split("/")[0]
        host, port = url.split(":")
        time.sleep(5)  # past the start-up
        t0 = cpu_seconds(proc.pid)
        time.sleep(span)
        idle = (cpu_seconds(proc.pid) - t0) / span
        stop, counts = threading.Event(), [0]
        thread = threading.Thread(target=client, args=(host, int(port), stop, counts))
        thread.start()
        time.sleep(2)
        t0, n0 = cpu_seconds(proc.pid), counts[0]
        time.sleep(span)
        busy = (cpu_seconds(proc.pid) - t0) / span
        frames = counts[0] - n0
        stop.set()
        thread.join()
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    print("camera %s, %.0f s each: no client %.1f %% of a core; one client %.1f %% of a core "
          "(%.1f frames/s delivered); the client costs %.1f %% of a core, %.1f ms per frame"
          % (index, span, 100 * idle, 100 * busy, frames / span, 100 * (busy - idle),
             1000 * (busy - idle) * span / max(frames, 1)))


if __name__ == "__main__":
    main()
