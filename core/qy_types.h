// Types shared by every part of the processing SDK (namespace QySdk). All enumerations are
// 32-bit, values fixed: they cross the C interface and appear in configuration files.
#pragma once

#include <cstdint>

namespace QySdk {

enum Status : int32_t {
    STATUS_OK = 0,
    STATUS_BUSY = 1,
    STATUS_UNREACHABLE = 2,
    STATUS_INVALID_ARGUMENT = 3,
    STATUS_UNAVAILABLE = 4,  // no buffer or no data; never a hard error
    STATUS_GENERIC_ERROR = 5,
    STATUS_IOCTL_ERROR = 6,
    STATUS_DATA_IGNORE = 7,
};

// Region of interest in sensor pixels of the 640 x 480 sensor.
struct ROI {
    uint16_t xSize;
    uint16_t ySize;
    uint16_t xStart;
    uint16_t yStart;
    uint16_t xStep;
    uint16_t yStep;
};

enum BinningMode : uint32_t {
    BINNING_MODE_NONE = 0,
    BINNING_MODE_ANALOG = 1,
    BINNING_MODE_DIGITAL = 2,
    BINNING_MODE_2x2 = 3,
    BINNING_MODE_4x4 = 4,
    BINNING_MODE_TOTAL_NUM = 5,
};

struct FrameProfile {
    uint16_t fps;
    ROI roi;
    BinningMode binningMode;
};

enum TofWorkMode : uint32_t {
    WORK_MODE_SINGLE_FREQ = 0,
    WORK_MODE_DOUBLE_FREQ = 1,
    WORK_MODE_TRIPLE_FREQ = 2,
    WORK_MODE_QUAD_FREQ = 3,
    WORK_MODE_DISTANCE = 4,
    WORK_MODE_HDR = 5,
    WORK_MODE_AE = 6,
    WORK_MODE_BG_OUTDOOR = 7,
    WORK_MODE_GRAY_ONLY = 8,
    WORK_MODE_CUSTOM1 = 9,
    WORK_MODE_CUSTOM2 = 10,
    WORK_MODE_CUSTOM3 = 11,
    WORK_MODE_TOTAL_NUM = 12,
};

// Sub work mode: the order of phase, gray and background sub-images inside the MIPI frames of
// one depth map.
enum TofFrameWorkMode : uint32_t {
    SUB_MODE_SINGLE_FREQ_2PHASE = 0,
    SUB_MODE_SINGLE_FREQ_4PHASE = 1,
    SUB_MODE_SINGLE_FREQ_4PHASE_GRAY = 2,
    SUB_MODE_SINGLE_FREQ_4PHASE_BG = 3,
    SUB_MODE_SINGLE_FREQ_4PHASE_4BG = 4,
    SUB_MODE_SINGLE_FREQ_4PHASE_GRAY_5BG = 5,
    SUB_MODE_SINGLE_FREQ_GRAY_BG_4PHASE_GRAY_BG = 6,
    SUB_MODE_SINGLE_FREQ_GRAY_BG_4PHASE_BG = 7,
    SUB_MODE_SINGLE_FREQ_BG_GRAY_BG_4PHASE = 8,
    SUB_MODE_SINGLE_FREQ_BG_4PHASE_BG_GRAY = 9,
    SUB_MODE_DOUBLE_FREQ_4PHASE = 10,
    SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG = 11,
    SUB_MODE_DOUBLE_FREQ_4PHASE_4BG = 12,
    SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_5BG = 13,
    SUB_MODE_TRIPLE_FREQ_4PHASE = 14,
    SUB_MODE_TRIPLE_FREQ_4PHASE_GRAY_4PHASE_GRAY_4PHASE_BG = 15,
    SUB_MODE_QUAD_FREQ_4PHASE = 16,
    SUB_MODE_QUAD_FREQ_4PHASE_GRAY_4PHASE_BG_4PHASE_GRAY_4PHASE_BG = 17,
    SUB_MODE_BG_OUTDOOR = 18,
    SUB_MODE_GRAY_ONLY = 19,
    SUB_MODE_CUSTOM = 20,
    SUB_MODE_TOTAL_NUM = 21,
};

struct WorkModeConfig {
    TofWorkMode workMode;
    TofFrameWorkMode frameMode;
};

enum DENOISE_LEVEL : uint32_t {
    DENOISE_LEVEL_0 = 0,
    DENOISE_LEVEL_1 = 1,
    DENOISE_LEVEL_2 = 2,
    DENOISE_LEVEL_3 = 3,
    DENOISE_LEVEL_4 = 4,
    DENOISE_LEVEL_5 = 5,
};

enum FrameDataType : uint32_t {
    FRAME_DATA_TYPE_RAW = 0,
    FRAME_DATA_TYPE_RGB = 1,
    FRAME_DATA_TYPE_DEPTH = 2,
    FRAME_DATA_TYPE_DEPTH_CAPTURE = 3,
    FRAME_DATA_TYPE_CONFIDENCE = 4,
    FRAME_DATA_TYPE_POINT = 5,
    FRAME_DATA_TYPE_GRAY = 6,
    FRAME_DATA_TYPE_BG = 7,
    FRAME_DATA_TYPE_AMP = 8,
    FRAME_DATA_TYPE_FLAG = 9,
};

}  // namespace QySdk
