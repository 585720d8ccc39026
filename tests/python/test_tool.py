"""The korvane tool: a recording made with `korvane record` replays through openWithFile."""
import argparse
import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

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


def test_replay_keeps_the_recorded_range(tmp_path, scene):
    """Guards against a replay decoded at another range than recorded (a 2.8 m wall read as
    0.9 m without a word): the recording's range wins, a conflicting --range gets one warning
    naming both, and info shows the range in force."""
    rec = str(tmp_path / "far.bin")
    assert run("record", "--camera", scene("noise 0\nwall 2800 0.9\n"), "-n", "2",
               "-o", rec).returncode == 0
    warning = ("korvane: warning: --range 2000 ignored: %s was recorded at range 4000 mm, "
               "which replay uses" % rec)
    result = run("capture", "--camera", rec, "--range", "2000", "-n", "1",
                 "-o", str(tmp_path / "out"))
    assert result.returncode == 0 and result.stderr.splitlines() == [warning]
    depth = np.load(tmp_path / "out" / "frame_0000_depth.npy")
    assert abs(float(depth[90, 120]) - 2800) < 30
    for args, shown, stderr in [
        (("--camera", rec, "--range", "2000"), "4000", [warning]),
        (("--camera", rec), "4000", []),
        (("--camera", scene("noise 0\nwall 1000 0.5\n"), "--range", "2000"), "2000", []),
    ]:
        result = run("info", *args)
        assert result.returncode == 0 and result.stderr.splitlines() == stderr, result.stderr
        assert "range:       %s mm" % shown in result.stdout
        assert "MHz modulation (range %s mm)" % shown in result.stdout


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


HQVGA_SCENE = "noise 0\nwall 1000 0.5\n"


def _bad_inputs(tmp_path, scene):
    """(arguments, text the one line must hold) for each way the tool is used wrongly."""
    flat = scene(HQVGA_SCENE)
    bad_scene = scene("fps 30\nbogus 1\n", name="bad.scene")
    damaged = tmp_path / "damaged.bin"
    damaged.write_bytes(b"KVRAWREC" + b"\0" * 20)
    existing = tmp_path / "old.bin"
    existing.write_bytes(b"keep me")
    earlier = tmp_path / "earlier"
    earlier.mkdir()
    (earlier / "frame_0007_depth.npy").write_bytes(b"old")
    # The virtual camera's reason reaches the user when the module can tell it.
    scene_reason = "line 2" if hasattr(kdc, "lastError") else "cannot open"
    return [
        (("info", "--camera", str(tmp_path / "missing.bin")), "no such file"),
        (("info", "--camera", str(tmp_path)), "not a file"),
        (("info", "--camera", bad_scene), scene_reason),
        (("info", "--camera", str(damaged)), "cannot open"),
        (("info", "--index", "7"), "camera 7"),
        (("info", "--index", "-1"), "--index"),
        (("capture", "-n", "0", "--camera", flat), "--frames"),
        (("capture", "--no-such-option"), "unrecognized"),
        (("capture", "--camera", flat, "--range", "3000"), "2000 and 4000"),
        (("capture", "--camera", flat, "-o", str(existing)), "not a folder"),
        (("capture", "--camera", flat, "-o", str(earlier)), "--overwrite"),
        (("record", "--camera", flat, "-o", str(existing)), "--overwrite"),
        (("record", "--camera", flat, "-o", str(tmp_path)), "is a folder"),
        (("record", "--camera", flat, "-o", str(tmp_path / "nowhere" / "r.bin")), "no such folder"),
        (("record", "--camera", flat, "-o", "/proc/korvane.bin"), "cannot write"),
    ]


def test_every_error_is_one_line(tmp_path, scene):
    """Guards against tracebacks, multi-line usage dumps or success for a wrong use: each bad
    input ends with exactly one line on stderr and a non-zero exit, and touches no file."""
    for args, text in _bad_inputs(tmp_path, scene):
        result = run(*args)
        lines = result.stderr.splitlines()
        assert result.returncode != 0, args
        assert len(lines) == 1 and text in lines[0], (args, result.stderr)
        assert lines[0].startswith("korvane: "), lines
    assert (tmp_path / "old.bin").read_bytes() == b"keep me"
    assert os.listdir(tmp_path / "earlier") == ["frame_0007_depth.npy"]


def test_broken_pipe_is_one_line(scene):
    """Guards against a traceback when the reader of the output goes away (korvane info |
    head -1)."""
    proc = subprocess.Popen([sys.executable, TOOL, "info", "--camera", scene(HQVGA_SCENE)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdout.close()  # before the tool writes anything
    stderr = proc.stderr.read().decode()
    assert proc.wait(timeout=60) != 0
    assert stderr.splitlines() == ["korvane: output closed early (broken pipe)"]


def test_version_and_help_for_every_option():
    """Guards against options a user cannot look up: --version names the module's version and
    every option of every command has a help text."""
    result = run("--version")
    assert result.returncode == 0 and result.stdout.strip() == "korvane " + kdc.__version__
    loader = importlib.machinery.SourceFileLoader("korvane_tool", TOOL)
    tool = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(tool)
    parser = tool.build_parser()
    commands = next(a for a in parser._actions if isinstance(a, argparse._SubParsersAction))
    for name, sub in [("korvane", parser)] + sorted(commands.choices.items()):
        for action in sub._actions:
            assert action.help, (name, action.option_strings or action.dest)


def test_overwrite_replaces_the_earlier_capture(tmp_path, scene):
    """Guards against a stale mix: --overwrite leaves only the new capture's frame files."""
    out = tmp_path / "shots"
    flat = scene(HQVGA_SCENE)
    assert run("capture", "--camera", flat, "-n", "3", "-o", str(out)).returncode == 0
    result = run("capture", "--camera", flat, "-n", "1", "-o", str(out), "--overwrite")
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in out.iterdir()) == [
        "frame_0000_amplitude.npy", "frame_0000_confidence.npy", "frame_0000_depth.npy",
        "frame_0000_depth.png"]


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
                 "--min-confidence", str(threshold), "--overwrite")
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


def test_doctor_without_a_camera_points_at_the_virtual_one():
    """Guards `korvane doctor` on a machine without a camera (this one): every check prints its
    line, the SDK is found loaded, the virtual camera is named, and nothing essential is missing
    (exit 0)."""
    result = run("doctor")
    assert result.returncode == 0, result.stdout + result.stderr
    out = result.stdout
    assert re.search(r"^ok module: +KorvaneDepthCamera %s " % re.escape(kdc.__version__), out,
                     re.M), out
    assert re.search(r"^ok libqy4c: +loaded from .*libqy4c\.so\.", out, re.M), out
    for what in ("board", "video", "media", "v4l-subdev", "i2c", "udev rules"):
        assert re.search(r"^(ok|--|!!) %s: " % re.escape(what), out, re.M), (what, out)
    assert "no camera attached: the virtual camera will be used" in out
    assert out.splitlines()[-1] == "korvane doctor: nothing essential missing"


def test_vga_camera_starts_from_a_read_only_directory(tmp_path):
    """Guards a service started in a read-only directory (its /): the VGA camera writes its
    default files into the per-user folder, never into the working directory, and starts.
    Root writes into any directory, so as root the directory is a read-only bind mount in a
    private mount namespace (unshare)."""
    ro = tmp_path / "ro"
    ro.mkdir()
    home = tmp_path / "home"
    out = tmp_path / "out"
    env = dict(os.environ, HOME=str(home))
    env.pop("XDG_CONFIG_HOME", None)
    capture = [sys.executable, TOOL, "capture", "-n", "2", "-o", str(out), "--index", "1"]
    if os.geteuid() == 0:
        if not shutil.which("unshare"):
            pytest.skip("root needs unshare for a read-only directory")
        script = ('mount --bind -o ro "$0" "$0" && cd "$0" && if touch probe 2>/dev/null; '
                  'then echo "still writable" >&2; exit 99; fi && exec "$@"')
        cmd = ["unshare", "-m", "sh", "-c", script, str(ro)] + capture
        cwd = None
    else:
        ro.chmod(0o555)
        cmd, cwd = capture, str(ro)
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=env, cwd=cwd,
                            check=False)
    if result.returncode != 0 and "unshare" in result.stderr:
        pytest.skip("no private mount namespace here: %s" % result.stderr.strip())
    assert result.returncode == 0, result.stderr
    assert list(ro.iterdir()) == []
    defaults = home / ".config" / "korvane" / "vga-defaults"
    assert sorted(p.name for p in defaults.iterdir()) == [
        "ConfigAlgorithm.json", "ConfigCamera.json", "register.json"]
    assert (out / "frame_0001_depth.npy").exists()


@pytest.mark.skipif(bool(os.environ.get("KORVANE_TEST_EMULATOR")),
                    reason="the tool starts the native korvane-cali program, which a user-mode "
                           "emulator run cannot execute; its refusals are checked natively")
def test_cali_refuses_what_is_not_a_calibration_file(tmp_path):
    """Guards `korvane cali` against an abort on a directory, a hang on a FIFO and reading
    /dev/zero or a huge file without end: one line, exit 2 (unreadable), at once."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    huge = tmp_path / "huge.bin"
    with open(huge, "wb") as f:
        f.truncate(1 << 32)  # sparse: nothing on the disk
    for path, text in [(tmp_path, "is a directory"), (fifo, "FIFO, socket or device"),
                       ("/dev/zero", "FIFO, socket or device"), (huge, "more than the"),
                       (tmp_path / "missing", "No such file")]:
        result = run("cali", str(path))
        assert result.returncode == 2, (path, result.stdout, result.stderr)
        lines = (result.stdout + result.stderr).splitlines()
        assert len(lines) == 1 and text in lines[0], (path, lines)


def _limited_file_size(limit):
    """For a child: writes beyond `limit` bytes fail (EFBIG) instead of raising SIGXFSZ, as a
    full disk would make them fail."""
    import resource
    import signal

    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def test_capture_on_a_full_disk_leaves_whole_frames_only(tmp_path, scene):
    """Guards against truncated .npy/PNG files and a reason without a file name when the disk
    takes no more: one line naming the file, exit 1, and no partial file or frame left."""
    out = tmp_path / "shots"
    # A frame's .npy files take 173 KB each: the first one cannot be written.
    result = subprocess.run([sys.executable, TOOL, "capture", "--camera", scene(HQVGA_SCENE),
                             "-n", "3", "-o", str(out)], capture_output=True, text=True,
                            timeout=120, preexec_fn=_limited_file_size(100000), check=False)
    lines = result.stderr.splitlines()
    assert result.returncode == 1 and len(lines) == 1, result.stderr
    assert lines[0].startswith("korvane: cannot write %s" % (out / "frame_0000_depth.npy"))
    assert "0 whole frame(s) written" in lines[0]
    assert os.listdir(out) == []


def _png_rows(png):
    """((width, height, bit depth, colour type), rows without their filter byte) of a PNG
    whose rows all use filter type 0."""
    import struct
    import zlib
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    header = struct.unpack(">IIBB", png[16:26])
    chunks, at = b"", 8
    while at < len(png):
        size, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            chunks += png[at + 8:at + 8 + size]
        at += 12 + size
    rows = np.frombuffer(zlib.decompress(chunks), np.uint8).reshape(header[1], -1)
    assert not rows[:, 0].any()
    return header, rows[:, 1:]


def test_colour_ramp_and_png_encoders():
    """Guards the capture's images: the ramp within one level of the exact jet ramp (near red,
    far blue), every invalid pixel (0, negative, NaN, -inf) black, and both PNG encoders giving
    back exactly the pixels they were given."""
    from KorvaneDepthCamera import images
    rng = np.random.default_rng(3)
    depth = (rng.random((7, 9), dtype=np.float32) * 6000 - 500).astype(np.float32)
    depth[0, :4] = [0, np.nan, -np.inf, np.inf]
    t = np.clip(np.nan_to_num(depth, nan=0.0) / 4500.0, 0, 1)
    exact = np.floor(np.stack([np.clip(1.5 - np.abs(4 * t - k), 0, 1) for k in (1, 2, 3)], -1)
                     * 255)
    rgb = images.colour_map(depth, 4500)
    invalid = ~(depth > 0)
    assert rgb.dtype == np.uint8 and not rgb[invalid].any()
    assert np.abs(rgb[~invalid].astype(float) - exact[~invalid]).max() <= 1.0
    assert tuple(images.colour_map(np.float32([[1, 4500]]), 4500)[0, :, 0]) == (127, 0)
    header, rows = _png_rows(images.png_bytes(rgb, 1))
    assert header == (9, 7, 8, 2) and np.array_equal(rows.reshape(7, 9, 3), rgb)
    mm = images.depth_mm16(depth)
    assert mm[0, :4].tolist() == [0, 0, 0, 0] and mm.dtype == np.uint16
    header, rows = _png_rows(images.png16_bytes(mm))
    assert header == (9, 7, 16, 0) and np.array_equal(rows.copy().view(">u2"), mm)


def test_capture_rgbd_files(tmp_path, scene):
    """Guards what RGB-D tools read: the 16-bit PNG holds the depth in whole millimetres
    (0 where invalid), timestamps.txt one line per frame with its files, intrinsics.json the
    lens as Open3D's pinhole layout (3 x 3 matrix column-major)."""
    import json
    out = tmp_path / "shots"
    result = run("capture", "--camera", scene("noise 0\nwall 1000 0.5\nbox -99999 -99999 1 0 "
                                              "99999 2 0.5\n"), "-n", "2", "--rgbd",
                 "--min-confidence", "1", "-o", str(out))
    assert result.returncode == 0, result.stderr
    header, rows = _png_rows((out / "frame_0001_depth_mm.png").read_bytes())
    assert header == (240, 180, 16, 0)
    mm = rows.copy().view(">u2").astype(np.int64)
    depth = np.load(out / "frame_0001_depth.npy")
    np.testing.assert_array_equal(mm, np.where(depth > 0, np.rint(depth), 0))
    lines = (out / "timestamps.txt").read_text().splitlines()
    assert lines[0].startswith("#") and len(lines) == 3
    index, stamp, *files = lines[2].split()
    assert index == "1" and int(stamp) > 0 and "frame_0001_depth_mm.png" in files
    assert all((out / name).exists() for name in files)
    lens = json.loads((out / "intrinsics.json").read_text())
    m = lens["intrinsic_matrix"]
    assert (lens["width"], lens["height"]) == (240, 180) and len(m) == 9
    assert m[1] == m[2] == m[3] == m[5] == 0 and m[8] == 1 and m[0] > 0 and m[4] > 0
    assert (m[6], m[7]) == pytest.approx((119.5, 89.5), abs=1)


def test_capture_skips_frames_the_disk_cannot_take():
    """Guards the writer queue: a frame that finds the queue full is skipped and counted (the
    camera is never held up), the queued ones are written, and a write error is kept."""
    import threading
    loader = importlib.machinery.SourceFileLoader("korvane_tool", TOOL)
    tool = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(tool)
    started, go = threading.Event(), threading.Event()

    def slow_write(self, index, stamp, *arrays):
        started.set()
        assert go.wait(60)
        if index == 2:
            raise OSError(28, "No space left on device", "frame_0002_depth.npy")
        return ["frame_%04d" % index]

    tool.CaptureWriter._write = slow_write
    writer = tool.CaptureWriter("unused", 4000, False, False, None, "z", queue_frames=2,
                                threads=1)
    assert writer.submit(0, 10, None, None, None)
    assert started.wait(60)  # frame 0 is being written; the queue holds two more
    assert [writer.submit(i, 10 * i, None, None, None) for i in (1, 2, 3, 4)] == [
        True, True, False, False]
    go.set()
    writer.close()
    assert writer.skipped == 2
    assert [w[0] for w in writer.written] == [0, 1]
    assert writer.error.filename == "frame_0002_depth.npy"


def test_view_checks_its_port_before_the_camera(tmp_path):
    """Guards against opening (and starting) the camera only to find the port taken: the port
    is refused first, with one line, even for a camera that does not exist."""
    import socket
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        result = run("view", "--port", str(port), "--camera", str(tmp_path / "missing.txt"))
    lines = result.stderr.splitlines()
    assert result.returncode == 1 and len(lines) == 1, result.stderr
    assert lines[0].startswith("korvane: cannot listen on 127.0.0.1 port %d" % port)
