// Shared value types of the two algorithm libraries (correction and post-processing) and of
// the toolkit they both link.
#pragma once

#include <cstdint>

// Unsigned 8-bit boolean: 0 or 1. Used for every switch and state flag of the module records.
typedef unsigned char BBOOL;

// Region of interest in pixels, all four bounds inclusive. A rectangle whose bounds fall
// outside the image, or whose four fields are all 0, stands for the whole image wherever a
// routine normalises it (IF_NormalizeROIRect).
typedef struct Rect_Short16 {
    int16_t sXL;  // left column
    int16_t sYT;  // top row
    int16_t sXR;  // right column (inclusive)
    int16_t sYB;  // bottom row (inclusive)
} RECT16S;

typedef struct Coordinate2D_Short16 {
    int16_t sX;
    int16_t sY;
} COOR2D16S;

typedef struct Coordinate2D_Float32 {
    float fX;
    float fY;
} COOR2D32F;

// Per-pixel flag byte of depth images. Bit 0 is the least significant bit.
typedef union Flag_Pixel {
    uint8_t ucFlagValue;
    struct {
        uint8_t ucIsPhSubLow31 : 1;     // 0x01 low phase difference / motion mark
        uint8_t ucIsSaturation : 1;     // 0x02 saturated or abnormal gray pixel
        uint8_t ucIsMask : 1;           // 0x04 inside the calibration mask
        uint8_t ucIsCorrNegative : 1;   // 0x08 low bit of the added-period count
        uint8_t ucIsFusionExpand : 1;   // 0x10 high bit of that count
        uint8_t ucIsFusionFail : 1;     // 0x20 fusion clamped or found no wrap count
        uint8_t ucIsFlyPixel : 1;       // 0x40 flying pixel
        uint8_t ucIsDepthAbnormal : 1;  // 0x80 abnormal depth
    } stFlag;
} FLAG_PIXEL;

static_assert(sizeof(FLAG_PIXEL) == 1, "FLAG_PIXEL must stay one byte");
static_assert(sizeof(RECT16S) == 8, "RECT16S is four packed int16 fields");
