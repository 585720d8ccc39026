"""The korvane tool: a recording made with `korvane record` replays through openWithFile."""
import os
import re
import subprocess
import sys

import numpy as np

import KorvaneDepthCamera as kdc
from KorvaneDepthCamera.recording import read_recording

TOOL = os.environ.get("KORVANE_TOOL")


def run(*args, env=None):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True,
                          timeout=120, env=env, check=False)


def test_recording_replays_the_same_raw_frames(tmp_path, scene):
    """Guards against a recording or replay that changes samples, their order or their times."""
    source = scene("noise 1\nseed 5\nwall 1800 0.6\nsphere 0 0 900 200 0.9\n")
    rec = str(tmp_path / "walk.bin")
    result = run("record", "--camera", source, "-n", "6", "-o", rec)
    assert result.returncode == 0, result.stderr
    header, frames = read_recording(rec)
    assert header["frame_count"] == 6 and header["range_mm"] == 4000
    assert frames[0][1].shape == (720, 240)

    cam = kdc.KorvaneCamera()
    assert cam.openWithFile(rec) == kdc.TOFErrorCode.KorvaneSuccess
    assert cam.start(kdc.TOFOutput.RAW) == kdc.TOFErrorCode.KorvaneSuccess
    recorded = {ts: raw for ts, raw in frames}
    # Replay loops; each pass continues the timeline by the recording's span plus one period.
    first = frames[0][0]
    span = frames[-1][0] - first + 1000 // header["fps"]
    replayed = 0
    for frame in cam.frames(timeout=5000, count=2 * len(frames)):
        ts = first + (frame.getFrameFormat().timestamp - first) % span
        assert ts in recorded
        np.testing.assert_array_equal(frame.getRawData(), recorded[ts])
        replayed += 1
    cam.stop()
    cam.close()
    assert replayed == 2 * len(frames)


def test_capture_writes_images_and_arrays(tmp_path, scene):
    """Guards against a capture that reports success without writing what it promises."""
    out = tmp_path / "shots"
    result = run("capture", "--camera", scene("noise 0\nwall 1000 0.5\n"), "-n", "2", "-o", str(out))
    assert result.returncode == 0, result.stderr
    assert "centre  1000" in result.stdout or "centre  1001" in result.stdout
    for i in range(2):
        for suffix in ("_depth.png", "_depth.npy", "_amplitude.npy", "_confidence.npy"):
            assert (out / ("frame_%04d%s" % (i, suffix))).stat().st_size > 0
    assert (out / "frame_0000_depth.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    depth = np.load(out / "frame_0001_depth.npy")
    assert depth.shape == (180, 240) and abs(float(depth[90, 120]) - 1000) < 10


def test_tool_errors_are_clear(tmp_path):
    """Guards against tracebacks (or success) for a missing file or a damaged recording."""
    result = run("info", "--camera", str(tmp_path / "missing.bin"))
    assert result.returncode != 0 and "no such file" in result.stderr
    bad = tmp_path / "bad.bin"
    bad.write_bytes(b"KVRAWREC" + b"\0" * 20)
    result = run("info", "--camera", str(bad))
    assert result.returncode != 0 and "cannot open" in result.stderr
    assert "Traceback" not in result.stderr


def test_config_dir_errors_are_clear(tmp_path, scene):
    """Guards --config-dir: a missing directory, and a camera without one, end with a message."""
    flat = scene("noise 0\nwall 1000 0.8\n")
    result = run("capture", "-n", "1", "-o", str(tmp_path / "out"), "--camera", flat,
                 "--config-dir", str(tmp_path / "nowhere"))
    assert result.returncode != 0 and "no such directory" in result.stderr
    result = run("capture", "-n", "1", "-o", str(tmp_path / "out"), "--camera", flat,
                 "--config-dir", str(tmp_path))
    assert result.returncode != 0 and "only the VGA camera" in result.stderr
    assert "Traceback" not in result.stderr


def test_list_and_the_reason_an_open_failed(tmp_path, scene):
    """Guards `korvane list` (the virtual camera's two cameras) and that a refused scene's
    "line N: reason" reaches the one-line error."""
    result = run("list")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert any("USB" in l and "HQVGA" in l and "240 x 180" in l for l in lines), lines
    assert any("VGA" in l and "HQVGA" not in l and "depth 640 x 480" in l for l in lines), lines
    bad = scene("noise 0\nwal 1500 0.9\n")
    result = run("info", "--camera", bad)
    assert result.returncode != 0
    assert result.stderr.strip() == "korvane: cannot open %s: line 2: unknown key 'wal'" % bad


def test_capture_threshold_rate_and_drops(tmp_path, scene):
    """Guards --min-confidence (dark half zeroed in the files), a first frame without a rate
    figure, and the drop report."""
    out = tmp_path / "shots"
    source = scene("noise 0\nwall 1500 0.9\nbox -99999 -99999 1000 0 99999 1001 0.05\n")
    result = run("capture", "--camera", source, "-n", "3", "-o", str(out), "--ply")
    assert result.returncode == 0, result.stderr
    confidence = np.load(out / "frame_0000_confidence.npy")
    threshold = float(np.median(confidence))
    result = run("capture", "--camera", source, "-n", "3", "-o", str(out), "--ply",
                 "--min-confidence", str(threshold))
    assert result.returncode == 0, result.stderr
    depth = np.load(out / "frame_0000_depth.npy")
    confidence = np.load(out / "frame_0000_confidence.npy")
    assert np.all(depth[confidence < threshold] == 0) and np.all(depth[confidence >= threshold] > 0)
    from KorvaneDepthCamera import pointcloud
    assert len(pointcloud.read_ply(str(out / "frame_0000.ply"))) == np.count_nonzero(depth)
    # The unthrottled camera overwrites frames while the tool writes files: the per-frame
    # gaps add up to the summary.
    frames = [l for l in result.stdout.splitlines() if l.startswith("frame")]
    assert frames[0].endswith("--- fps") and re.search(r" \d+\.\d fps", frames[1])
    gaps = sum(int(m) for m in re.findall(r"dropped (\d+)$", "\n".join(frames), re.M))
    assert "dropped %d frame(s)" % gaps in result.stdout
