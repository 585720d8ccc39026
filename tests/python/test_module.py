"""The module's surface through the built extension, on the virtual camera."""
import os
import re
import threading
import time

import numpy as np
import pytest

import KorvaneDepthCamera as kdc

OK = kdc.TOFErrorCode.KorvaneSuccess
FLAT = "noise 0\nwall 1500 0.8\n"


def started(camera, scene, mode, text=FLAT, frames=True):
    assert camera.openWithFile(scene(text)) == OK
    if not frames:
        # Every frame dropped by the skip rule: the camera streams but delivers nothing.
        assert camera.setControl(kdc.TOFControl.SKIP_FRAME_LOOP, 0) == OK
    assert camera.start(mode) == OK
    return camera


def test_version_and_enumerations():
    """Guards against wrong member names, values, printing and cross-type equality."""
    # The project version the build passes in (CTest sets KORVANE_VERSION).
    assert kdc.__version__ == os.environ.get("KORVANE_VERSION", kdc.__version__)
    assert re.fullmatch(r"\d+\.\d+\.\d+", kdc.__version__)
    assert str(kdc.TOFOutput.DEPTH) == "TOFOutput.DEPTH"
    assert int(kdc.TOFOutput.DEPTH) == 2
    assert int(kdc.TofWorkMode.GRAY_ONLY) == 8
    assert int(kdc.TofFrameWorkMode.GRAY_ONLY) == 19
    assert kdc.TOFErrorCode.KorvaneSkipFrame.str() == "Skip frame"
    assert int(kdc.TOFErrorCode.KorvaneUnkownError) == -1
    assert int(kdc.TOFControl.CONFIG_DIR_EXT) == 256
    # The amplitude output and the automatic frame-rate control are not part of the surface.
    assert set(kdc.TOFOutput.__members__) == {"RAW", "DEPTH", "CONFIDENCE", "CACHE"}
    assert "AUTO_FRAME_RATE" not in kdc.TOFControl.__members__
    assert kdc.TOFOutput.RAW != kdc.TOFConnect.CSI  # both 0, different types
    assert kdc.TOFOutput.RAW != 0
    assert kdc.TOFOutput.RAW == kdc.TOFOutput.RAW
    # Methods answering an error code say so in their signature.
    for name in ("open", "openWithFile", "close", "start", "stop", "setControl", "releaseFrame"):
        signature = getattr(kdc.KorvaneCamera, name).__doc__.splitlines()[0]
        assert signature.endswith("TOFErrorCode"), signature


def test_text_controls_reach_the_device(camera, scene):
    """Guards setControlExt/getControlExt: codes back from the camera, a str copy out."""
    cfg = kdc.TOFControl.CONFIG_DIR_EXT
    assert camera.setControlExt(cfg, "/tmp") == kdc.TOFErrorCode.KorvaneUnkownError  # not open
    assert camera.getControlExt(cfg) == ""
    assert camera.openWithFile(scene(FLAT)) == OK
    # The HQVGA camera has no configuration directory.
    assert camera.setControlExt(cfg, "/tmp") == kdc.TOFErrorCode.KorvaneInvalidParameter
    assert camera.getControlExt(cfg) == ""
    assert "getControlExt" in dir(kdc.KorvaneCamera) and "setControlExt" in dir(kdc.KorvaneCamera)


@pytest.mark.parametrize("call", [
    lambda c: c.setControlExt(kdc.TOFControl.CONFIG_DIR_EXT, 5),
    lambda c: c.start(kdc.TOFConnect.USB),           # member of another enumeration
    lambda c: c.open("USB"),                          # wrong type
    lambda c: c.requestFrame(32768),                  # outside the signed 16-bit range
    lambda c: c.requestFrame(-32769),
    lambda c: c.requestFrame("100"),
    lambda c: c.setControl(kdc.TOFControl.RANGE, "2000"),
    lambda c: c.releaseFrame(None),
    lambda c: kdc.KorvaneInfo(),                      # no constructor
    lambda c: kdc.KorvaneFormat(),
])
def test_wrong_arguments_raise_type_error(camera, call):
    """Guards against wrong arguments reaching the camera instead of failing in Python."""
    with pytest.raises(TypeError):
        call(camera)


def test_camera_info_attributes_and_copies(camera):
    """Guards against wrong info after open, and against info being a live reference."""
    assert camera.open(kdc.TOFConnect.USB) == OK
    info = camera.getCameraInfo()
    assert (info.index, info.connect, info.device_type) == (0, kdc.TOFConnect.USB, kdc.TOFDeviceType.HQVGA)
    assert (info.width, info.height, info.bit_width, info.bpp) == (240, 180, 12, 2)
    info.width = 1
    assert camera.getCameraInfo().width == 240
    assert "HQVGA" in repr(info) and "HQVGA" in repr(camera)


def test_open_errors_come_back_as_codes(camera):
    """Guards against exceptions (or success) for cameras that cannot be opened; a path of
    fewer than four characters must not throw from the native code."""
    assert camera.open(kdc.TOFConnect.USB, 7) == kdc.TOFErrorCode.KorvaneUnkownError
    assert camera.openWithFile("a") == kdc.TOFErrorCode.KorvaneUnkownError
    assert camera.start(kdc.TOFOutput.DEPTH) == kdc.TOFErrorCode.KorvaneUnkownError


def test_raw_frame_shape_dtype_and_format(camera, scene):
    """Guards against wrong shapes, dtypes or formats of raw frames."""
    started(camera, scene, kdc.TOFOutput.RAW)
    frame = camera.requestFrame(5000)
    assert isinstance(frame, kdc.RawData) and isinstance(frame, kdc.KorvaneFrame)
    raw = frame.getRawData()
    assert raw.shape == (720, 240) and raw.dtype == np.int16
    fmt = frame.getFrameFormat()
    assert (fmt.width, fmt.height, fmt.type) == (240, 720, kdc.TOFOutput.RAW)
    assert fmt.timestamp > 0
    assert camera.releaseFrame(frame) == OK


def test_depth_arrays_are_copies_that_survive_release(camera, scene):
    """Guards against arrays that alias the pool frame (changed or freed after release)."""
    started(camera, scene, kdc.TOFOutput.DEPTH)
    frame = camera.requestFrame(5000)
    assert isinstance(frame, kdc.DepthData)
    depth, amp, conf = frame.getDepthData(), frame.getAmplitudeData(), frame.getConfidenceData()
    for a in (depth, amp, conf):
        assert a.shape == (180, 240) and a.dtype == np.float32
    fmt = frame.getFrameFormat()
    assert (fmt.width, fmt.height, fmt.type) == (240, 180, kdc.TOFOutput.DEPTH)
    kept = depth.copy()
    assert camera.releaseFrame(frame) == OK
    for _ in range(5):  # let the pool reuse the frame
        f = camera.requestFrame(5000)
        camera.releaseFrame(f)
    np.testing.assert_array_equal(depth, kept)
    assert abs(float(depth[90, 120]) - 1500.0) < 15


def test_stale_frames_raise_instead_of_reading_freed_memory(camera, scene):
    """Guards against use after release, after a restart and after the camera is gone."""
    started(camera, scene, kdc.TOFOutput.DEPTH)
    frame = camera.requestFrame(5000)
    assert camera.releaseFrame(frame) == OK
    with pytest.raises(kdc.FrameExpiredError, match="released"):
        frame.getDepthData()
    assert camera.releaseFrame(frame) == kdc.TOFErrorCode.KorvaneUnkownError
    assert not frame.valid and "released" in repr(frame)

    held = camera.requestFrame(5000)
    camera.stop()
    held.getDepthData()  # still lent: stop keeps the pool
    assert camera.start(kdc.TOFOutput.RAW) == OK
    with pytest.raises(kdc.FrameExpiredError, match="started again"):
        held.getAmplitudeData()

    other = kdc.KorvaneCamera()
    assert other.openWithFile(scene(FLAT, "b.txt")) == OK and other.start(kdc.TOFOutput.RAW) == OK
    orphan = other.requestFrame(5000)
    assert camera.releaseFrame(orphan) == kdc.TOFErrorCode.KorvaneUnkownError  # not ours
    del other
    with pytest.raises(RuntimeError, match="camera is gone"):
        orphan.getRawData()


def test_failed_start_keeps_held_frames(camera, scene):
    """Guards against a start that fails (and so keeps the pool) expiring the frames still
    held, which could then never be released."""
    started(camera, scene, kdc.TOFOutput.DEPTH)
    held = camera.requestFrame(5000)
    camera.stop()
    assert camera.start(kdc.TOFOutput.CONFIDENCE) == kdc.TOFErrorCode.KorvaneUnkownError
    assert held.valid
    held.getDepthData()
    assert camera.releaseFrame(held) == OK


def test_request_times_out_with_none_after_about_the_timeout(camera, scene):
    """Guards against a time-out that returns early, never, or with something else than None."""
    started(camera, scene, kdc.TOFOutput.DEPTH, frames=False)
    begin = time.monotonic()
    assert camera.requestFrame(200) is None
    elapsed = time.monotonic() - begin
    assert 0.19 <= elapsed < 5.0
    assert camera.requestFrame(0) is None


def test_other_threads_run_while_request_frame_waits(camera, scene):
    """Guards against holding the interpreter lock during the wait (every thread frozen)."""
    started(camera, scene, kdc.TOFOutput.DEPTH, frames=False)
    ticks = []
    stop = threading.Event()

    def background():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.005)

    worker = threading.Thread(target=background)
    worker.start()
    time.sleep(0.02)
    before = len(ticks)
    # Long enough that a loaded machine gives the other thread its few turns; with the lock held
    # it gets none (at most one from before the wait).
    assert camera.requestFrame(2000) is None
    during = len(ticks) - before
    stop.set()
    worker.join()
    assert during >= 3


def test_unbounded_wait_can_be_interrupted(camera, scene):
    """Guards against a negative time-out that no signal (Ctrl-C) can end."""
    import signal

    class Interrupted(Exception):
        pass

    def handler(signum, frame):
        raise Interrupted()

    started(camera, scene, kdc.TOFOutput.DEPTH, frames=False)
    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(Interrupted):
            camera.requestFrame(-1)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    camera.setControl(kdc.TOFControl.SKIP_FRAME_LOOP, 1)
    assert camera.requestFrame(5000) is not None  # the camera still works


def test_unbounded_wait_ends_when_no_frame_can_come(camera, scene):
    """Guards against requestFrame(-1) spinning without end on a camera that is not streaming
    (never started, or stopped with no frame left): it answers None at once, as the camera
    does."""
    import signal

    class Hung(Exception):
        pass

    def handler(signum, frame):
        raise Hung()

    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 10)
        assert camera.requestFrame(-1) is None  # nothing opened
        assert camera.openWithFile(scene(FLAT)) == OK
        assert camera.requestFrame(-1) is None  # opened, not started
        started(camera, scene, kdc.TOFOutput.RAW, frames=False)
        camera.stop()
        assert camera.requestFrame(-1) is None  # stopped, nothing ready
        assert camera.requestFrame(30000) is None
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


def test_start_is_refused_while_another_thread_waits(camera, scene):
    """Guards against start rebuilding the frame pool under a thread waiting on it."""
    started(camera, scene, kdc.TOFOutput.DEPTH, frames=False)
    entered = threading.Event()

    def wait():
        entered.set()
        camera.requestFrame(3000)

    waiter = threading.Thread(target=wait)
    waiter.start()
    entered.wait()
    time.sleep(0.5)  # the waiter holds no lock from here until its time-out
    with pytest.raises(RuntimeError, match="waiting in requestFrame"):
        camera.start(kdc.TOFOutput.DEPTH)
    waiter.join()
    camera.stop()
    assert camera.start(kdc.TOFOutput.DEPTH) == OK


def test_context_managers_and_frame_iterator(scene):
    """Guards against frames not released by the iterator or the frame context manager, and
    a camera left running after its with block."""
    with kdc.KorvaneCamera() as cam:
        assert cam.openWithFile(scene(FLAT)) == OK
        assert cam.start(kdc.TOFOutput.DEPTH) == OK
        seen = []
        for frame in cam.frames(timeout=5000, count=7):  # more than the pool's three frames
            seen.append(frame)
            assert frame.valid
        assert len(seen) == 7 and not any(f.valid for f in seen)
        with cam.requestFrame(5000) as frame:
            frame.getDepthData()
        assert not frame.valid
        assert "running" in repr(cam)
    assert "running" not in repr(cam)
    assert cam.start(kdc.TOFOutput.DEPTH) != OK  # closed


def test_get_control_returns_the_value(camera, scene):
    """Guards against getControl returning the error code instead of the value."""
    assert camera.openWithFile(scene(FLAT)) == OK
    assert camera.getControl(kdc.TOFControl.RANGE) == 4000
    assert camera.setControl(kdc.TOFControl.RANGE, 2000) == OK
    assert camera.getControl(kdc.TOFControl.RANGE) == 2000
    assert camera.getControl(kdc.TOFControl.EXPOSURE) == 0  # not implemented: untouched 0


def test_frames_raises_on_time_out_and_when_not_streaming(camera, scene):
    """Guards the iterator against ending silently: a time-out on a streaming camera raises
    KorvaneTimeoutError (a TimeoutError), a camera that is not streaming raises at once."""
    assert issubclass(kdc.KorvaneTimeoutError, TimeoutError)
    with pytest.raises(kdc.KorvaneNotStreamingError, match="not streaming"):
        next(camera.frames(timeout=100))  # not open
    assert camera.openWithFile(scene(FLAT)) == OK
    with pytest.raises(kdc.KorvaneNotStreamingError):
        next(camera.frames(timeout=100))  # open, not started
    started(camera, scene, kdc.TOFOutput.DEPTH, frames=False)
    begun = time.monotonic()
    with pytest.raises(kdc.KorvaneTimeoutError, match="200 ms"):
        list(camera.frames(timeout=200, count=3))
    assert time.monotonic() - begun < 2.0
    assert camera.requestFrame(200) is None  # requestFrame keeps answering None
    camera.stop()
    with pytest.raises(kdc.KorvaneNotStreamingError):
        next(camera.frames(timeout=100))


def test_sequence_shows_frames_dropped_by_a_slow_reader(camera, scene, monkeypatch):
    """Guards the frame counter: consecutive frames have consecutive numbers while the reader
    keeps up; a reader that falls behind a real-time camera sees the gap."""
    monkeypatch.setenv("KORVANE_VIRTUALCAM_REALTIME", "1")
    started(camera, scene, kdc.TOFOutput.DEPTH)
    numbers = []
    for n, frame in enumerate(camera.frames(timeout=3000, count=8)):
        numbers.append(frame.sequence)
        if n == 3:
            time.sleep(0.4)  # 12 frames at 30 fps; the camera keeps the newest three
    assert numbers[:4] == list(range(numbers[0], numbers[0] + 4))
    assert max(np.diff(numbers)) > 1


def test_last_error_and_discovery(camera, scene):
    """Guards that the virtual camera's reason reaches Python (and survives discovery) and that
    listCameras lists the virtual camera's two cameras."""
    bad = scene("noise 0\n\nwal 1500 0.9\n", name="bad.txt")
    assert camera.openWithFile(bad) != OK
    assert kdc.lastError() == "%s: line 3: unknown key 'wal'" % bad
    usb = [c for c in kdc.listCameras() if c.connect == kdc.TOFConnect.USB]
    assert [(c.index, c.device_type, c.width, c.height) for c in usb] == [
        (0, kdc.TOFDeviceType.HQVGA, 240, 180), (1, kdc.TOFDeviceType.VGA, 640, 4810)]
    assert kdc.lastError().endswith("unknown key 'wal'")
    assert camera.openWithFile(scene(FLAT)) == OK and kdc.lastError() == ""


def test_paths_repr_and_help(camera, scene):
    """Guards the small conveniences: os.PathLike paths, a closed camera saying so, and help()
    showing the explanations after the first docstring line."""
    import pathlib
    assert camera.openWithFile(pathlib.Path(scene(FLAT))) == OK
    assert camera.openWithFile(pathlib.Path("/nonexistent/x.txt")) != OK
    with pytest.raises(TypeError):
        camera.openWithFile(3)
    camera.close()
    assert "closed" in repr(camera)
    doc = kdc.DepthData.getDepthData.__doc__.splitlines()
    assert doc[2] == "Get depth data from the frame" and "millimetres" in doc[4]
    assert "None on time-out" in kdc.KorvaneCamera.requestFrame.__doc__


def test_paths_are_refused_where_they_enter(camera, scene, tmp_path):
    """Guards against a path cut short at an embedded NUL (another file opened without a word)
    and a configuration directory that is not there being taken now and failing only at start;
    and against a CSI open's lastError showing an earlier USB failure."""
    cfg = kdc.TOFControl.CONFIG_DIR_EXT
    (tmp_path / "a-file").write_text("x")
    for call, error in [
        (lambda: camera.openWithFile(scene(FLAT) + "\0ignored"), ValueError),
        (lambda: camera.setControlExt(cfg, str(tmp_path) + "\0x"), ValueError),
        (lambda: camera.setControlExt(cfg, str(tmp_path / "missing")), FileNotFoundError),
        (lambda: camera.setControlExt(cfg, str(tmp_path / "a-file")), NotADirectoryError),
    ]:
        with pytest.raises(error):
            call()
    assert not camera.isOpen()
    assert camera.open(kdc.TOFConnect.USB, 9) != OK
    assert "index 9" in kdc.lastError()
    assert camera.open(kdc.TOFConnect.CSI, 99) != OK
    assert kdc.lastError().startswith("CSI camera 99: "), kdc.lastError()
