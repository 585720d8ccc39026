"""Time-of-flight depth cameras from Python.

Open a camera, start it in RAW or DEPTH mode, request frames and read them as numpy arrays:
depth in millimetres (float32, 0 where a pixel has no valid measurement), amplitude and
confidence in sample units, raw samples as int16. Frame timestamps are in milliseconds.

    import KorvaneDepthCamera as kdc
    with kdc.KorvaneCamera() as cam:
        cam.open(kdc.TOFConnect.USB, 0)
        cam.start(kdc.TOFOutput.DEPTH)
        for frame in cam.frames(timeout=2000, count=10):
            depth = frame.getDepthData()
"""

from ._core import (  # noqa: F401
    DepthData,
    FrameExpiredError,
    KorvaneCamera,
    KorvaneFormat,
    KorvaneFrame,
    KorvaneInfo,
    RawData,
    TOFConnect,
    TOFControl,
    TOFDeviceType,
    TOFErrorCode,
    TOFOutput,
    TofFrameWorkMode,
    TofWorkMode,
    __version__,
)

__all__ = [
    "DepthData",
    "FrameExpiredError",
    "KorvaneCamera",
    "KorvaneFormat",
    "KorvaneFrame",
    "KorvaneInfo",
    "RawData",
    "TOFConnect",
    "TOFControl",
    "TOFDeviceType",
    "TOFErrorCode",
    "TOFOutput",
    "TofFrameWorkMode",
    "TofWorkMode",
]


def _frames(self, timeout=1000, count=None):
    """Yield frames until `count` frames were delivered (None: without end) or a request
    times out after `timeout` milliseconds. Each frame is released when the loop moves on
    (or ends), so copy out the arrays you keep."""
    delivered = 0
    while count is None or delivered < count:
        frame = self.requestFrame(timeout)
        if frame is None:
            return
        try:
            yield frame
        finally:
            if frame.valid:
                self.releaseFrame(frame)
        delivered += 1


KorvaneCamera.frames = _frames

# The classes live in the native _core module; show them where users import them from.
for _name in __all__:
    try:
        globals()[_name].__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name
