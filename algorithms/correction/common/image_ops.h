// Image operations of the gray and background runners: copy with mirroring (and horizontal
// binning), and the two zero-level conversions of gray and background values; and the
// subtraction of a correction table from a depth image.
#pragma once

#include <cstdint>

#include "qytcorr/qytcorr.h"

namespace NAMESPACE_CORR {

// Copies (mirrored) into the output. With horizontal binning (1x2 or 2x2), input width = 2 x
// output width and equal heights, output sample i = input sample 2i. Needs 1 <= input pixels
// <= 307200 and an output at least as large as what is written; false otherwise.
bool PRE_ProcessImageIn2Out(const uint16_t* pusInImg, int iInWidth, int iInHeight,
                            uint16_t* pusOutImg, int iOutWidth, int iOutHeight,
                            CORR_PIXEL_MIRROR_MODE ePixelMirrorMode,
                            CORR_PIXEL_BINNING_MODE eBinningMode);
// UD reverses the rows, LR the columns, UDLR both, OFF (or anything above 3) copies.
void PRE_FlipImageIn2Out(const uint16_t* pusIn, uint16_t* pusOut, int iWidth, int iHeight,
                         CORR_PIXEL_MIRROR_MODE eMode);
void PRE_FlipImageItself(uint16_t* pusImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode);
// Mode 1: |v - z|; mode 2: (v - z + 65536) mod z (z > 0); else max(v - z, 0).
void PRE_MinusZeroValue(uint16_t* pusInImg, int iLen, int iZeroValue, uint8_t ucNegativeMode);
// Mode 1: |z - v|; mode 2: (z - v + 65536) mod z (z > 0); else max(z - v, 0).
void PRE_InvertImageValues(uint16_t* pusInImg, int iLen, int iZeroValue, uint8_t ucNegativeMode);

// img[i] -= t[i] (or -= v) for i < n, saturated to int32: a table built from calibration data can
// hold any value, its saturated entries included, and must not wrap the image. Four lanes at a
// time.
void CRR_SubtractTableSat(int32_t* piImg, const int32_t* piTable, int n);
void CRR_SubtractValueSat(int32_t* piImg, int n, int32_t iValue);

}  // namespace NAMESPACE_CORR
