// The bilateral and unilateral filters of an image region (the BF module's algorithm; the gray
// denoising also runs them). Weights and window limits as in common/den_filters.h. Every output
// is computed from the input as it was before the call, and the per-pixel sums are added in
// window order, so any thread count gives the same bytes.
#pragma once

#include <cstdint>

#include "common/den_filters.h"

namespace NAMESPACE_PP {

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

}  // namespace NAMESPACE_PP
