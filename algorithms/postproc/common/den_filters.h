// Image-level routines the denoising filters share: Gaussian weight tables, detail enhancement
// and its weight remapping, and the copy of a region.
//
// Weights are fixed point scaled by 4096 (a shift of 12). The filters (the bilateral and
// unilateral ones in modules/bf/bf_filters.h, NLM) write a low (smoothed) image and a weight
// image for the region's pixels only; IF_ImageEnhance or a plain copy then brings the low image
// back into the image. Every output is computed from the input as it was before the call, and
// the per-pixel sums are added in window order, so any thread count gives the same bytes.
#pragma once

#include <cstdint>

#include "qyaTypes.h"

namespace NAMESPACE_PP {

constexpr int kDenWeightShift = 12;
constexpr int kDenWeightZoom = 1 << kDenWeightShift;  // 4096
constexpr int kDenFilterWinSideMax = 21;

// Entry d = floor(4096 exp(-d^2 / (2 sigma^2 + 1e-6)) + 0.5) for d = 0 .. iTableLen - 1, double
// precision. Nothing for a missing table or a length below 1.
void IF_CalcIntensityGaussianWeightTable(uint32_t* puiWeightTable, int iTableLen, float fSigma);

// The W x H window's weights, row by row: rows dy = -(H >> 1) .. H - (H >> 1) - 1, columns
// likewise, entry floor(4096 exp(-(dx^2 + dy^2) / (2 sigma^2 + 1e-6)) + 0.5). The table must hold
// W x H entries.
void IF_CalcDistGaussianWeightTable(uint32_t* puiWeightTable, int iFilterWinW, int iFilterWinH,
                                    float fSigma);

// Remaps the region's weights (0 .. Z, Z = 1 << iWeightShiftLeft, shift 1 .. 12; larger weights
// count as Z) to a
// square-root ramp from the lowest weight present to a cut derived from the histogram.
void IF_AdjustWeightImage(uint16_t* pusWeightImg, int iWidth, int iHeight, RECT16S rsROIRect,
                          int iWeightShiftLeft);

// Detail enhancement: remaps the weights (IF_AdjustWeightImage), then each region pixel with low
// h and input l becomes h when l = h or its weight is Z, else
// ((h << shift) + (int)((Z - weight) fDetailWeight) (l - h)) >> shift held to 0 .. 65535.
void IF_ImageEnhance(uint16_t* pusImage, const uint16_t* pusLowImg, uint16_t* pusWeightImg,
                     int iWeightShiftLeft, int iWidth, int iHeight, RECT16S rsROIRect,
                     float fDetailWeight);

// Copies the region's pixels of pusLowImg into pusImage.
void DEN_CopyROI(uint16_t* pusImage, const uint16_t* pusLowImg, int iWidth, RECT16S rsROIRect);

}  // namespace NAMESPACE_PP
