#pragma once
// Vocabulary of the camera front end: enumerations, the camera information record and the
// per-image format record. Every enumeration is a plain 32-bit enumeration; its values are
// part of the Python API and must never change.

#include <cstdint>

namespace Korvane {

// How the camera is attached.
enum Connection : int32_t {
    CSI = 0,  // MIPI CSI-2 camera behind a V4L2 video device
    USB = 1,  // USB camera driven through the camera maker's USB library
};

// Which device model processes the frames.
enum DeviceType : int32_t {
    VGA = 0,    // 640 x 480 class camera; depth computed by libqy4c
    HQVGA = 1,  // 240 x 180 camera; depth computed in the module from four phase images
};

// The kind of data a frame carries, and the output mode chosen at start (RAW or DEPTH only).
enum FrameType : int32_t {
    RAW = 0,         // raw sensor samples, signed 16-bit
    CONFIDENCE = 1,  // confidence image, float
    DEPTH = 2,       // depth in millimetres, float; as an output mode also confidence + amplitude
    AMPLITUDE = 3,   // amplitude image, float (only inside a depth frame)
    CACHE = 4,       // capture buffer holding one whole raw sensor frame (internal)
};

// Controls accepted by the camera's control calls.
enum CameraCtrl : int32_t {
    RANGE = 0,             // mm on the device models (HQVGA 2000/4000), metres on the CSI sensor
    FMT_WIDTH = 1,         // capture width, pixels
    FMT_HEIGHT = 2,        // capture height, lines
    MODE = 3,              // frequency mode: 0 single, 1 double (VGA)
    FRAME_MODE = 4,        // reserved
    EXPOSURE = 5,          // integration time, microseconds (VGA: 50 .. 2000)
    FRAME_RATE = 6,        // frames per second
    SKIP_FRAME = 7,        // frames dropped in each skip loop
    SKIP_FRAME_LOOP = 8,   // skip loop length, frames
    AUTO_FRAME_RATE = 9,   // automatic frame-rate reduction, non-zero = on (default on)
    AUTO_EXPOSURE = 10,    // VGA: auto exposure 1 on, 0 off (unset: the SDK file's "AE")
    CONFIG_DIR_EXT = 256,  // string control: configuration directory of the VGA device
};

// Work-mode constants of the processing library (configuration only).
enum TofWorkMode : int32_t {
    SINGLE_FREQ = 0,
    DOUBLE_FREQ = 1,
    TRIPLE_FREQ = 2,
    QUAD_FREQ = 3,
    DISTANCE = 4,
    HDR = 5,
    AE = 6,
    BG_OUTDOOR = 7,
    GRAY_ONLY = 8,
    CUSTOM1 = 9,
    CUSTOM2 = 10,
    CUSTOM3 = 11,
};

// Sub-frame sequence constants of the processing library (configuration only). Scoped because
// two enumerator names (BG_OUTDOOR, GRAY_ONLY) also name work modes.
enum class TofFrameWorkMode : int32_t {
    SINGLE_FREQ_2PHASE = 0,
    SINGLE_FREQ_4PHASE = 1,
    SINGLE_FREQ_4PHASE_GRAY = 2,
    SINGLE_FREQ_4PHASE_BG = 3,
    SINGLE_FREQ_4PHASE_4BG = 4,
    SINGLE_FREQ_4PHASE_GRAY_5BG = 5,
    SINGLE_FREQ_GRAY_BG_4PHASE_GRAY_BG = 6,
    SINGLE_FREQ_GRAY_BG_4PHASE_BG = 7,
    SINGLE_FREQ_BG_GRAY_BG_4PHASE = 8,
    SINGLE_FREQ_BG_4PHASE_BG_GRAY = 9,
    DOUBLE_FREQ_4PHASE = 10,
    DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG = 11,
    DOUBLE_FREQ_4PHASE_4BG = 12,
    DOUBLE_FREQ_4PHASE_GRAY_5BG = 13,
    TRIPLE_FREQ_4PHASE = 14,
    TRIPLE_FREQ_4PHASE_GRAY_4PHASE_GRAY_4PHASE_BG = 15,
    QUAD_FREQ_4PHASE = 16,
    QUAD_FREQ_4PHASE_GRAY_4PHASE_BG_4PHASE_GRAY_4PHASE_BG = 17,
    BG_OUTDOOR = 18,
    GRAY_ONLY = 19,
    CUSTOM = 20,
};

// Result of camera operations; operations return it as a plain int32_t.
enum TofErrorCode : int32_t {
    KorvaneSuccess = 0,
    KorvaneInvalidParameter = 1,
    KorvaneNoCache = 2,
    KorvaneUnkownDevice = 3,
    KorvaneNotImplemented = 4,
    KorvaneSkipFrame = 240,
    KorvaneSystemError = -2,
    KorvaneUnkownError = -1,
};

// Fixed text of an error code; "Unknown error" for any value outside the enumeration. Never null.
const char* to_str(int32_t code);

// Board the module runs on (internal). 2..4 is the Jetson family, 5..7 the boards with a
// media controller; 1 and 4 are never produced.
enum Platform : int32_t {
    PLATFORM_UNKNOWN = 0,
    PLATFORM_JETSON_NANO = 2,
    PLATFORM_JETSON = 3,
    PLATFORM_RASPBERRY_PI = 5,
    PLATFORM_RASPBERRY_PI_5 = 6,
    PLATFORM_RADXA_ROCK = 7,
};

// Describes an opened camera.
struct CameraInfo {
    uint32_t index = 0;            // N of "/dev/videoN", or the USB camera index
    Connection connect = CSI;      // how the camera is attached
    DeviceType device_type = VGA;  // device model chosen after open
    FrameType type = RAW;          // output mode given to start
    uint32_t width = 0;            // capture width, pixels
    uint32_t height = 0;           // capture height, lines (after start: one whole raw frame)
    uint32_t bit_width = 0;        // bits per sample (12 on the CSI sensor)
    uint32_t bpp = 0;              // bytes per sample (2 on the CSI sensor)
};

// Describes one image inside a frame.
struct FrameDataFormat {
    uint32_t width = 0;      // pixels
    uint32_t height = 0;     // lines
    FrameType type = RAW;    // which image this format describes
    uint64_t timestamp = 0;  // capture time in milliseconds, as delivered by the sensor
};

// How a device model reports a layout: only width and height of the output layout are read.
struct ImageLayout {
    int32_t bytes_per_sample = 0;
    int32_t width = 0;
    int32_t height = 0;
};

}  // namespace Korvane
