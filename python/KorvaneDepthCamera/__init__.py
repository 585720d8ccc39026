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
    lastError,
    listCameras,
)
from . import pointcloud as _pointcloud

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
    "Intrinsics",
    "KorvaneNotStreamingError",
    "KorvaneTimeoutError",
    "depthAboveConfidence",
    "lastError",
    "listCameras",
]


class KorvaneTimeoutError(TimeoutError):
    """No frame arrived within the time-out while the camera was streaming."""


class KorvaneNotStreamingError(RuntimeError):
    """Frames were asked for from a camera that is not streaming (never started, stopped or
    closed): none will come."""



def _frames(self, timeout=1000, count=None):
    """Yield frames until `count` frames were delivered (None: without end). Each frame is
    released when the loop moves on (or ends), so copy out the arrays you keep.

    Raises KorvaneTimeoutError (a TimeoutError) when no frame arrives within `timeout`
    milliseconds (negative: wait without limit), and KorvaneNotStreamingError (a RuntimeError)
    when the camera is not streaming, or stops, before `count` frames came. requestFrame
    itself answers None in both cases."""
    if not self.isStreaming():
        raise KorvaneNotStreamingError("the camera is not streaming: start it before asking "
                                       "for frames")
    delivered = 0
    while count is None or delivered < count:
        frame = self.requestFrame(timeout)
        if frame is None:
            if not self.isStreaming():
                raise KorvaneNotStreamingError(
                    "the camera stopped after %d frame(s)" % delivered)
            raise KorvaneTimeoutError("no frame within %d ms (after %d frame(s))"
                                      % (timeout, delivered))
        try:
            yield frame
        finally:
            if frame.valid:
                self.releaseFrame(frame)
        delivered += 1




class Intrinsics:
    """The lens of a camera's depth image, a pinhole in pixels.

    fx, fy, cx, cy: focal lengths and centre, pixels; a pixel (u, v) looks along
    ((u - cx) / fx, (v - cy) / fy, 1). width, height: the depth image the lens applies to.
    distortion: (k1, k2, p1, p2, k3), or None when unknown. source: where the lens comes from:
    "virtual-scene" (the virtual camera's scene, its `fov` included), "sdk-default" (the VGA
    camera without lens calibration: the processing library's default lens), "hqvga-default"
    (the HQVGA camera's nominal 70 degree lens). depth_kind: "radial" (distance along the
    pixel's ray, HQVGA) or "z" (along the optical axis, VGA).

    Iterates as (fx, fy, cx, cy), the form KorvaneDepthCamera.pointcloud takes.
    """

    __slots__ = ("fx", "fy", "cx", "cy", "width", "height", "distortion", "source",
                 "depth_kind")

    def __init__(self, fx, fy, cx, cy, width, height, distortion, source, depth_kind):
        self.fx, self.fy, self.cx, self.cy = float(fx), float(fy), float(cx), float(cy)
        self.width, self.height = int(width), int(height)
        self.distortion = None if distortion is None else tuple(distortion)
        self.source = source
        self.depth_kind = depth_kind

    def __iter__(self):
        return iter((self.fx, self.fy, self.cx, self.cy))

    def __repr__(self):
        return ("Intrinsics(fx=%.3f, fy=%.3f, cx=%.3f, cy=%.3f, width=%d, height=%d, "
                "distortion=%r, source=%r, depth_kind=%r)"
                % (self.fx, self.fy, self.cx, self.cy, self.width, self.height,
                   self.distortion, self.source, self.depth_kind))


def _depth_size(camera):
    info = camera.getCameraInfo()
    if info.device_type == TOFDeviceType.HQVGA:
        return 240, 180
    return camera.getControl(TOFControl.FMT_WIDTH), camera.getControl(TOFControl.FMT_HEIGHT)


def _depthKind(self):
    """What the depth values of this open camera are: "radial" (HQVGA: distance along each
    pixel's ray, mm) or "z" (VGA through the processing library: along the optical axis, mm)."""
    if not self.isOpen():
        raise RuntimeError("the camera is not open")
    return _pointcloud.depth_kind(self.getCameraInfo().device_type)


def _getIntrinsics(self):
    """The lens of this open camera's depth image (Intrinsics). The virtual camera tells its
    scene's lens; otherwise the device type's default lens (no lens calibration is read)."""
    if not self.isOpen():
        raise RuntimeError("the camera is not open")
    device = self.getCameraInfo().device_type
    width, height = _depth_size(self)
    kind = _pointcloud.depth_kind(device)
    lens = self._sensorLens()
    if lens is not None and (lens["width"], lens["height"]) == (width, height):
        return Intrinsics(lens["fx"], lens["fy"], lens["cx"], lens["cy"], width, height,
                          (0.0, 0.0, 0.0, 0.0, 0.0), "virtual-scene", kind)
    fx, fy, cx, cy = _pointcloud.default_intrinsics(device, width, height)
    source = "hqvga-default" if kind == "radial" else "sdk-default"
    return Intrinsics(fx, fy, cx, cy, width, height, None, source, kind)


def _getPointCloud(self, frame, min_confidence=None):
    """An N x 3 float32 array of (x, y, z) in mm from a DepthData frame of this camera, one
    row per valid pixel (invalid ones, and with `min_confidence` those below it, dropped)."""
    depth = frame.getDepthData()
    if min_confidence is not None:
        depth = _pointcloud.apply_min_confidence(depth, frame.getConfidenceData(),
                                                 min_confidence)
    intrinsics = self.getIntrinsics()
    return _pointcloud.points_from_depth(depth, intrinsics, intrinsics.depth_kind)


def depthAboveConfidence(frame, min_confidence):
    """The frame's depth (a copy, mm) with 0 wherever its confidence is below
    `min_confidence` (the frame's own units: sample units on the HQVGA camera); getDepthData
    itself stays unfiltered."""
    return _pointcloud.apply_min_confidence(frame.getDepthData(), frame.getConfidenceData(),
                                            min_confidence)


# Methods added to the native camera class, named as help() should show them.
for _method, _function in (("frames", _frames), ("depthKind", _depthKind),
                           ("getIntrinsics", _getIntrinsics),
                           ("getPointCloud", _getPointCloud)):
    _function.__name__ = _method
    _function.__qualname__ = "KorvaneCamera." + _method
    setattr(KorvaneCamera, _method, _function)
del _method, _function

# The classes live in the native _core module; show them where users import them from.
for _name in __all__:
    try:
        globals()[_name].__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name
