"""Recordings stream: a recording cut short keeps every whole frame written before the cut, the
Python reader and the virtual camera agree on what it holds, and memory stays flat while
recording and reading."""
import os
import resource
import signal
import struct
import subprocess
import sys
import time
import tracemalloc

import numpy as np
import pytest

import KorvaneDepthCamera as kdc
from KorvaneDepthCamera.recording import HEADER_SIZE, RecordingReader, RecordingWriter

TOOL = os.environ.get("KORVANE_TOOL")
HQVGA_FRAME = 8 + 2 * 240 * 720
COUNT_AT = 52  # byte offset of the frame count in the header


def assert_replays(path, frames):
    """The reader gives `frames` (timestamp, raw) exactly, and the virtual camera replays the
    same samples with the same timestamps, looping after the last of them (so it holds no
    more and no fewer). The camera's pool may drop frames a slow reader misses: frames are
    matched by timestamp."""
    with RecordingReader(path) as reader:
        assert len(reader) == len(frames)
        fps = reader.header["fps"]
        for (ts, raw), (want_ts, want_raw) in zip(reader, frames):
            assert ts == want_ts
            np.testing.assert_array_equal(raw, want_raw)
    recorded = dict(frames)
    first = frames[0][0]
    span = frames[-1][0] - first + 1000 // fps
    cam = kdc.KorvaneCamera()
    assert cam.openWithFile(path) == kdc.TOFErrorCode.KorvaneSuccess
    assert cam.start(kdc.TOFOutput.RAW) == kdc.TOFErrorCode.KorvaneSuccess
    looped = False
    for frame in cam.frames(timeout=5000, count=2 * len(frames) + 2):
        stamp = frame.getFrameFormat().timestamp
        looped |= stamp >= first + span
        np.testing.assert_array_equal(frame.getRawData(), recorded[first + (stamp - first) % span])
    cam.stop()
    cam.close()
    assert looped


def synthetic_recording(path, count):
    """An HQVGA recording of `count` distinct frames; returns them as (timestamp, raw)."""
    frames = []
    with RecordingWriter(path) as out:
        for i in range(count):
            raw = ((np.arange(720 * 240).reshape(720, 240) + 37 * i) % 2048 - 1024) * 16
            frames.append((1000 + 33 * i, raw.astype(np.int16)))
            out.write(*frames[-1])
    return frames


@pytest.mark.parametrize("count, cut, expected", [
    (0, 0, 3),                      # crash before close: count never written
    (0, HQVGA_FRAME // 2, 2),       # ... in the middle of a frame: the partial frame is left out
    (9, 0, 3),                      # count larger than the file holds
    (3, 1, 2),                      # file shortened under a right count
    (2, 0, 2),                      # a count the file holds is honoured
])
def test_stale_count_replays_the_whole_frames(tmp_path, count, cut, expected):
    """Guards against losing a recording cut short: its whole frames read and replay."""
    path = str(tmp_path / "stale.bin")
    frames = synthetic_recording(path, 3)
    with open(path, "r+b") as f:
        f.seek(COUNT_AT)
        f.write(struct.pack("<I", count))
        f.truncate(os.path.getsize(path) - cut)
    assert_replays(path, frames[:expected])


def wait_for_frames(path, frames, proc, limit=60):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and proc.poll() is None:
        if os.path.exists(path) and os.path.getsize(path) >= HEADER_SIZE + frames * HQVGA_FRAME:
            return
        time.sleep(0.02)
    raise AssertionError("the tool did not record %d frames" % frames)


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGKILL])
def test_recording_cut_short_keeps_every_frame_written(tmp_path, scene, sig):
    """Guards against Ctrl-C (or a kill, or a crash) losing a recording: the file holds every
    frame written before the signal, the count says so after a clean stop, and both readers
    replay them."""
    source = scene("noise 1\nfps 30\nwall 1500 0.7\n")
    path = str(tmp_path / "cut.bin")
    env = dict(os.environ, KORVANE_VIRTUALCAM_REALTIME="1")  # 30 fps: time to interrupt
    proc = subprocess.Popen([sys.executable, TOOL, "record", "--camera", source, "-n", "1000",
                             "-o", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, text=True)
    wait_for_frames(path, 4, proc)
    proc.send_signal(sig)
    _, stderr = proc.communicate(timeout=60)
    with RecordingReader(path) as reader:
        written = len(reader)
        frames = list(reader)
        count = reader.header["frame_count"]
    assert written >= 4
    if sig == signal.SIGKILL:
        assert count == 0  # never closed: the file's length tells
    else:
        assert proc.returncode == 130 and count == written
        assert os.path.getsize(path) == HEADER_SIZE + written * HQVGA_FRAME
        assert stderr.splitlines()[-1] == "korvane: interrupted: wrote %d frame(s) to %s" % (
            written, path)
    assert_replays(path, frames)


def test_full_disk_keeps_the_frames_written(tmp_path, scene):
    """Guards against a failed write (the disk full) ending in a traceback or a file the
    readers refuse: one line, and the frames before the failure replay."""
    path = str(tmp_path / "full.bin")
    limit = HEADER_SIZE + 2 * HQVGA_FRAME + HQVGA_FRAME // 2  # the third frame does not fit

    def small_disk():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    result = subprocess.run([sys.executable, TOOL, "record", "--camera",
                             scene("noise 0\nwall 1500 0.7\n"), "-n", "5", "-o", path],
                            capture_output=True, text=True, timeout=120, preexec_fn=small_disk)
    assert result.returncode != 0
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and "after 2 frame(s)" in lines[0], result.stderr
    with RecordingReader(path) as reader:
        assert reader.header["frame_count"] == 2
        frames = list(reader)
    assert os.path.getsize(path) == HEADER_SIZE + 2 * HQVGA_FRAME
    assert_replays(path, frames)


# Runs the tool with its recording writer wrapped so that the tool's own resident memory is read
# after every frame written: argv is the tool, the file for the samples (bytes, one per frame,
# space-separated) and the tool's arguments. Samples by frames, whatever the scheduler does.
SAMPLED_TOOL = r"""
import runpy, sys
from KorvaneDepthCamera import recording

samples = []
write = recording.RecordingWriter.write

def sampled(self, *args, **kwargs):
    result = write(self, *args, **kwargs)
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                samples.append(int(line.split()[1]) * 1024)
    return result

recording.RecordingWriter.write = sampled
tool, out = sys.argv[1], sys.argv[2]
sys.argv = [tool] + sys.argv[3:]
try:
    runpy.run_path(tool, run_name="__main__")
finally:
    with open(out, "w") as f:
        f.write(" ".join(map(str, samples)))
"""


def test_recording_memory_stays_flat(tmp_path, scene):
    """Guards against a recording held in memory until the end: the tool's resident memory
    while it records 300 frames of 320 x 240 single frequency stays within a few frames of
    where it was after the first frames."""
    source = scene("model vga\nsize 320 240\nfrequency single\nnoise 0\ngain 1000\n"
                   "wall 1000 0.9\nrealtime 0\n")
    path = str(tmp_path / "long.bin")
    frame = 8 + 2 * 320 * 1205
    samples_file = tmp_path / "rss.txt"
    result = subprocess.run([sys.executable, "-c", SAMPLED_TOOL, TOOL, str(samples_file),
                             "record", "--camera", source, "-n", "300", "-o", path],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    with RecordingReader(path) as reader:
        assert len(reader) == 300
    samples = [int(v) for v in samples_file.read_text().split()]  # after frame 1, 2, ...
    assert len(samples) == 300
    start, later = samples[10:30], samples[30:]
    assert max(later) - min(start) < 4 * frame, (min(start), max(later))


def test_reader_memory_stays_flat(tmp_path):
    """Guards against a reader that loads the whole recording: iterating 40 frames and
    seeking back keeps at most a couple of frames in memory."""
    path = str(tmp_path / "many.bin")
    frames = synthetic_recording(path, 40)
    tracemalloc.start()
    try:
        with RecordingReader(path) as reader:
            for i, (ts, raw) in enumerate(reader):
                assert ts == frames[i][0] and raw[0, i] == frames[i][1][0, i]
            _, peak = tracemalloc.get_traced_memory()
            last, fifth = reader[-1], reader[5]  # seeking back
    finally:
        tracemalloc.stop()
    np.testing.assert_array_equal(last.raw, frames[-1][1])
    np.testing.assert_array_equal(fifth.raw, frames[5][1])
    assert peak < 3 * HQVGA_FRAME
