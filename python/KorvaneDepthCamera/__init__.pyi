import os
from typing import Iterator, List, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

class FrameExpiredError(RuntimeError): ...
class KorvaneTimeoutError(TimeoutError):
    """No frame arrived within the time-out while the camera was streaming."""
class KorvaneNotStreamingError(RuntimeError):
    """Frames were asked for from a camera that is not streaming."""

def lastError() -> str:
    """Why the last open or openWithFile in this thread failed ("" after a successful one)."""
def listCameras() -> List[KorvaneInfo]:
    """CSI cameras (/dev/videoN), then USB cameras (virtual camera: 0 HQVGA, 1 VGA)."""
def depthAboveConfidence(frame: DepthData, min_confidence: float) -> npt.NDArray[np.float32]:
    """The frame's depth with 0 wherever its confidence is below min_confidence."""

class Intrinsics:
    """Pinhole lens of the depth image in pixels; iterates as (fx, fy, cx, cy)."""
    fx: float
    fy: float
    cx: float
    cy: float
    width: int
    height: int
    distortion: Optional[Tuple[float, float, float, float, float]]
    source: Literal["virtual-scene", "sdk-default", "hqvga-default"]
    depth_kind: Literal["radial", "z"]
    def __iter__(self) -> Iterator[float]: ...

class _Enum:
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...
    def __int__(self) -> int: ...
    def __index__(self) -> int: ...
    def __init__(self, value: int) -> None: ...

class TOFDeviceType(_Enum):
    VGA: TOFDeviceType
    HQVGA: TOFDeviceType

class TOFOutput(_Enum):
    RAW: TOFOutput
    DEPTH: TOFOutput
    CONFIDENCE: TOFOutput
    CACHE: TOFOutput

class TOFConnect(_Enum):
    CSI: TOFConnect
    USB: TOFConnect

class TOFControl(_Enum):
    RANGE: TOFControl
    FMT_WIDTH: TOFControl
    FMT_HEIGHT: TOFControl
    MODE: TOFControl
    FRAME_MODE: TOFControl
    EXPOSURE: TOFControl
    """VGA: integration time in microseconds, 50 .. 2000; setting it switches
    AUTO_EXPOSURE off. getControl reads the time the sensor uses."""
    FRAME_RATE: TOFControl
    SKIP_FRAME: TOFControl
    SKIP_FRAME_LOOP: TOFControl
    AUTO_EXPOSURE: TOFControl
    """VGA: 1 lets the SDK set the integration time frame by frame, 0 keeps it
    (default: the "AE" key of ConfigAlgorithm.json, off)."""
    CONFIG_DIR_EXT: TOFControl

class TofWorkMode(_Enum):
    SINGLE_FREQ: TofWorkMode
    DOUBLE_FREQ: TofWorkMode
    TRIPLE_FREQ: TofWorkMode
    QUAD_FREQ: TofWorkMode
    DISTANCE: TofWorkMode
    HDR: TofWorkMode
    AE: TofWorkMode
    BG_OUTDOOR: TofWorkMode
    GRAY_ONLY: TofWorkMode
    CUSTOM1: TofWorkMode
    CUSTOM2: TofWorkMode
    CUSTOM3: TofWorkMode

class TofFrameWorkMode(_Enum):
    SINGLE_FREQ_2PHASE: TofFrameWorkMode
    SINGLE_FREQ_4PHASE: TofFrameWorkMode
    SINGLE_FREQ_4PHASE_GRAY: TofFrameWorkMode
    SINGLE_FREQ_4PHASE_BG: TofFrameWorkMode
    SINGLE_FREQ_4PHASE_4BG: TofFrameWorkMode
    SINGLE_FREQ_4PHASE_GRAY_5BG: TofFrameWorkMode
    SINGLE_FREQ_GRAY_BG_4PHASE_GRAY_BG: TofFrameWorkMode
    SINGLE_FREQ_GRAY_BG_4PHASE_BG: TofFrameWorkMode
    SINGLE_FREQ_BG_GRAY_BG_4PHASE: TofFrameWorkMode
    SINGLE_FREQ_BG_4PHASE_BG_GRAY: TofFrameWorkMode
    DOUBLE_FREQ_4PHASE: TofFrameWorkMode
    DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG: TofFrameWorkMode
    DOUBLE_FREQ_4PHASE_4BG: TofFrameWorkMode
    DOUBLE_FREQ_4PHASE_GRAY_5BG: TofFrameWorkMode
    TRIPLE_FREQ_4PHASE: TofFrameWorkMode
    TRIPLE_FREQ_4PHASE_GRAY_4PHASE_GRAY_4PHASE_BG: TofFrameWorkMode
    QUAD_FREQ_4PHASE: TofFrameWorkMode
    QUAD_FREQ_4PHASE_GRAY_4PHASE_BG_4PHASE_GRAY_4PHASE_BG: TofFrameWorkMode
    BG_OUTDOOR: TofFrameWorkMode
    GRAY_ONLY: TofFrameWorkMode
    CUSTOM: TofFrameWorkMode

class TOFErrorCode(_Enum):
    KorvaneSuccess: TOFErrorCode
    KorvaneInvalidParameter: TOFErrorCode
    KorvaneNoCache: TOFErrorCode
    KorvaneUnkownDevice: TOFErrorCode
    KorvaneNotImplemented: TOFErrorCode
    KorvaneSkipFrame: TOFErrorCode
    KorvaneSystemError: TOFErrorCode
    KorvaneUnkownError: TOFErrorCode
    def str(self) -> str: ...

class KorvaneFormat:
    """Format of one image: pixels, capture timestamp in milliseconds, image type."""
    width: int
    height: int
    timestamp: int
    type: TOFOutput

class KorvaneInfo:
    """An opened camera: index, connection, device model, output mode, sizes in pixels,
    bits and bytes per raw sample."""
    index: int
    connect: TOFConnect
    device_type: TOFDeviceType
    type: TOFOutput
    width: int
    height: int
    bit_width: int
    bpp: int

class KorvaneFrame:
    """A frame lent by the camera; raises FrameExpiredError once released, after the camera
    started again or after the camera is gone."""
    @property
    def valid(self) -> bool: ...
    @property
    def sequence(self) -> int:
        """Number of the raw frame the images were computed from (capture thread, 0 at start;
        the format's timestamp is that raw frame's); a gap is frames dropped."""
    def __enter__(self) -> KorvaneFrame: ...
    def __exit__(self, *exc: object) -> bool: ...

class RawData(KorvaneFrame):
    def __enter__(self) -> RawData: ...
    def getRawData(self) -> npt.NDArray[np.int16]:
        """Raw samples (height, width), a copy that outlives the frame."""
    def getFrameFormat(self) -> KorvaneFormat: ...

class DepthData(KorvaneFrame):
    def __enter__(self) -> DepthData: ...
    def getDepthData(self) -> npt.NDArray[np.float32]:
        """Depth in millimetres (height, width); 0 where invalid. A copy."""
    def getConfidenceData(self) -> npt.NDArray[np.float32]:
        """Confidence in sample units (height, width). A copy."""
    def getAmplitudeData(self) -> npt.NDArray[np.float32]:
        """Amplitude in sample units (height, width). A copy."""
    def getFrameFormat(self) -> KorvaneFormat: ...

class KorvaneCamera:
    def __init__(self) -> None: ...
    def open(self, mode: TOFConnect, index: int = 0) -> TOFErrorCode: ...
    def openWithFile(self, path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]],
                     index: int = 0) -> TOFErrorCode: ...
    def close(self) -> TOFErrorCode: ...
    def start(self, type: TOFOutput) -> TOFErrorCode: ...
    def stop(self) -> TOFErrorCode: ...
    def setControl(self, ctrl: TOFControl, value: int) -> TOFErrorCode: ...
    def getControl(self, ctrl: TOFControl) -> int: ...
    def setControlExt(self, ctrl: TOFControl, value: str) -> TOFErrorCode:
        """CONFIG_DIR_EXT: directory of the VGA camera's own configuration files, from the
        next start ("": none). FileNotFoundError (NotADirectoryError) for a directory that
        is not there, ValueError for a path holding a NUL."""
    def getControlExt(self, ctrl: TOFControl) -> str:
        """CONFIG_DIR_EXT: the directory set, "" when none (or for another control)."""
    def getCameraInfo(self) -> KorvaneInfo: ...
    def requestFrame(self, timeout: int) -> Optional[Union[RawData, DepthData]]:
        """Waits up to `timeout` ms (negative: without limit) for a frame; None on time-out,
        and at once when the camera is not streaming and holds no ready frame. Raises
        RuntimeError with the reason when the stream stopped on its own (processing failed on
        frame after frame); start the camera again to go on."""
    def releaseFrame(self, frame: KorvaneFrame) -> TOFErrorCode: ...
    def frames(self, timeout: int = 1000,
               count: Optional[int] = None) -> Iterator[Union[RawData, DepthData]]:
        """Frames until `count`; raises KorvaneTimeoutError on a time-out and
        KorvaneNotStreamingError when the camera is not streaming."""
    def isOpen(self) -> bool: ...
    def isStreaming(self) -> bool: ...
    def depthKind(self) -> Literal["radial", "z"]:
        """"radial" (HQVGA) or "z" (VGA): what the depth values are."""
    def getIntrinsics(self) -> Intrinsics:
        """The lens of the open camera's depth image."""
    def getPointCloud(self, frame: DepthData,
                      min_confidence: Optional[float] = None) -> npt.NDArray[np.float32]:
        """N x 3 points (x, y, z) in mm, invalid pixels dropped."""
    def __enter__(self) -> KorvaneCamera: ...
    def __exit__(self, *exc: object) -> bool: ...
