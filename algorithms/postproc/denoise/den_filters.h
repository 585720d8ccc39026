// Image-level routines only the denoising stage uses: Gaussian weight tables, the bilateral and
// unilateral filters, detail enhancement and its weight remapping.
//
// Weights are fixed point scaled by 4096 (a shift of 12). The filters write a low (smoothed)
// image and a weight image for the region's pixels only; IF_ImageEnhance or a plain copy then
// brings the low image back into the image. Every output is computed from the input as it was
// before the call, and the per-pixel sums are added in window order, so any thread count gives
// the same bytes.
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

// Bilateral filter of the region. Window W x H (each capped at 21, then limited to 441 pixels),
// the full rectangle, replicated borders (the expanded copies go to pusExpandImg and
// pucExpandFlag, each at least (W + W' - 1) x (H + H' - 1) elements). A region pixel flagged 0x40
// or 0x10 keeps its value; otherwise every window pixel q with d = |I(q) - I(p)| < iIntensityLen
// and without those flags adds w = intensity[d] * dist[k] to a 64-bit weight sum and w * I(q) to
// a single-precision sum (window order): low = floor(sum / weight sum), weight =
// (int)(weight sum * (1 / area)) >> 12. pucFlag null: every pixel counts as unflagged.
// piCoorShift must hold 441 entries; puiDistGWT the window's W' x H' weights.
void IF_ImageBilteralFilter(const uint16_t* pusImage, const FLAG_PIXEL* pucFlag,
                            uint16_t* pusLowImg, uint16_t* pusWeightImg, uint16_t* pusExpandImg,
                            FLAG_PIXEL* pucExpandFlag, int* piCoorShift,
                            const uint32_t* puiIntensityGWT, int iIntensityLen,
                            const uint32_t* puiDistGWT, int iWidth, int iHeight, RECT16S rsROIRect,
                            int iFilterWinW, int iFilterWinH);

// Unilateral (joint range) filter of the region with the window (limited to 441 pixels) clamped
// into the region: over window pixels q with d = |J(q) - J(p)| < iIntensityLen the weights
// table[d] and a double sum of table[d] * I(q) give low = (int)(sum / weight sum); weight =
// weight sum / window pixel count. J is pusJointImage, or the image itself when null. Unless
// the region is the whole image the low image first receives a copy of the input.
void IF_ImageUnilateralFilter(const uint16_t* pusImage, const uint16_t* pusJointImage,
                              uint16_t* pusLowImg, uint16_t* pusWeightImg,
                              const uint32_t* puiIntensityGWT, int iIntensityLen, int iWidth,
                              int iHeight, RECT16S rsROIRect, int iFilterWinW, int iFilterWinH);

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
