// Window geometry, region normalisation and neighbour-offset lists.
#include <algorithm>
#include <cstdint>

#include "qyaCommonImgFilter.h"

namespace {

// Clamps into the int16_t range so out-of-range coordinates saturate instead of wrapping.
int16_t s16(int v) {
    return static_cast<int16_t>(std::min<int>(std::max<int>(v, INT16_MIN), INT16_MAX));
}

RECT16S makeRect(int xl, int yt, int xr, int yb) {
    return RECT16S{s16(xl), s16(yt), s16(xr), s16(yb)};
}

// Swaps so that *a <= *b afterwards.
void orderPair(int16_t* a, int16_t* b) {
    if (*b < *a)
        std::swap(*a, *b);
}

}  // namespace

// Shrinks a window whose area exceeds iFilterWinSizeMax, keeping the width where possible. For 5 x
// 5 with a maximum of 12 it becomes 5 x 2. For a width of 20 with a maximum of 12, height 0 drives
// the loop down to 12 x 1. The loop ends because w reaches iFilterWinSizeMax at the latest, where
// h is 1.
void IF_GetLimitedFilterWinSize(int* piFilterWinW, int* piFilterWinH, int iFilterWinSizeMax) {
    if (piFilterWinW == nullptr || piFilterWinH == nullptr)
        return;
    if (iFilterWinSizeMax < 1) {
        // Nothing fits; the smallest window keeps callers' loops finite.
        *piFilterWinW = 1;
        *piFilterWinH = 1;
        return;
    }
    // 64-bit product, so large sizes cannot overflow the comparison.
    const int64_t area = static_cast<int64_t>(*piFilterWinW) * *piFilterWinH;
    if (area <= iFilterWinSizeMax)
        return;
    int w = *piFilterWinW <= 0 ? 1 : *piFilterWinW;
    int h = iFilterWinSizeMax / w;
    while (h <= 0) {
        --w;
        h = iFilterWinSizeMax / w;
    }
    *piFilterWinW = w;
    *piFilterWinH = h;
}

// Keeps the region only when all four coordinates lie inside the image and not all are zero.
// Otherwise it returns the whole image, for example (0, 0, 639, 479) for 640 x 480, so an all-zero
// region means the full frame.
RECT16S IF_NormalizeROIRect(RECT16S rsROIRect, int iWidth, int iHeight) {
    const RECT16S& r = rsROIRect;
    const bool inside = r.sXL >= 0 && r.sXL < iWidth && r.sXR >= 0 && r.sXR < iWidth &&
                        r.sYT >= 0 && r.sYT < iHeight && r.sYB >= 0 && r.sYB < iHeight;
    const bool allZero = r.sXL == 0 && r.sXR == 0 && r.sYT == 0 && r.sYB == 0;
    if (inside && !allZero)
        return r;
    return makeRect(0, 0, iWidth - 1, iHeight - 1);
}

// The window starts radius left of and above the centre and spans the given size. For centre 10,
// radius 2 and width 5 it covers 8..12. Only int16 saturation applies, with no clipping to the
// image.
void IF_GetNearRectByWinWH(int iCX, int iCY, int iRadiusW, int iRadiusH, int iNearWinW,
                           int iNearWinH, RECT16S* prsNearRect) {
    if (prsNearRect == nullptr)
        return;
    const int xl = iCX - iRadiusW, yt = iCY - iRadiusH;
    *prsNearRect = makeRect(xl, yt, xl + iNearWinW - 1, yt + iNearWinH - 1);
}

// Clips each edge into the region on its own, so an edge window shrinks rather than shifts. For
// centre 1, radius 2, width 5 and region left 0, the left edge -1 becomes 0 and the right stays 3.
void IF_GetNearRectInROIByWinWH_Cut(int iCX, int iCY, int iRadiusW, int iRadiusH, int iNearWinW,
                                    int iNearWinH, RECT16S rsROIRect, RECT16S* prsNearRect) {
    if (prsNearRect == nullptr)
        return;
    const int xl = iCX - iRadiusW, yt = iCY - iRadiusH;
    const int xr = xl + iNearWinW - 1, yb = yt + iNearWinH - 1;
    *prsNearRect = makeRect(std::min<int>(std::max<int>(xl, rsROIRect.sXL), rsROIRect.sXR),
                            std::min<int>(std::max<int>(yt, rsROIRect.sYT), rsROIRect.sYB),
                            std::min<int>(std::max<int>(xr, rsROIRect.sXL), rsROIRect.sXR),
                            std::min<int>(std::max<int>(yb, rsROIRect.sYT), rsROIRect.sYB));
}

// Symmetric window of 2r + 1 per axis, unclipped.
void IF_GetNearRectByWinR(int iCX, int iCY, int iRadiusW, int iRadiusH, RECT16S* prsNearRect) {
    IF_GetNearRectByWinWH(iCX, iCY, iRadiusW, iRadiusH, 2 * iRadiusW + 1, 2 * iRadiusH + 1,
                          prsNearRect);
}

// Symmetric window of 2r + 1 per axis, clipped to the region.
void IF_GetNearRectInROIByWinR_Cut(int iCX, int iCY, int iRadiusW, int iRadiusH, RECT16S rsROIRect,
                                   RECT16S* prsNearRect) {
    IF_GetNearRectInROIByWinWH_Cut(iCX, iCY, iRadiusW, iRadiusH, 2 * iRadiusW + 1, 2 * iRadiusH + 1,
                                   rsROIRect, prsNearRect);
}

// Pulls every edge in by its radius. When the rectangle is narrower than twice the radius the
// edges cross and are swapped back: left 0, right 3 and radius 3 give 3..0, reordered to 0..3.
void IF_CalcFilterCenterRect16S(RECT16S rsImgRect, int iRadiusW, int iRadiusH,
                                RECT16S* prsCenterRect) {
    if (prsCenterRect == nullptr)
        return;
    RECT16S r = makeRect(rsImgRect.sXL + iRadiusW, rsImgRect.sYT + iRadiusH,
                         rsImgRect.sXR - iRadiusW, rsImgRect.sYB - iRadiusH);
    orderPair(&r.sXL, &r.sXR);
    orderPair(&r.sYT, &r.sYB);
    *prsCenterRect = r;
}

// Fills four rectangles the caller provides: [0] top band and [1] bottom band of rh rows, full
// width, then [2] left and [3] right bands of rw columns between them. For rows 0..9 and rh 2, the
// bands are rows 0..1, 8..9 and 2..7. Radii below 1 count as 1.
void IF_CalcFilterFourBorderRects16S(RECT16S rsImgRect, int iRadiusW, int iRadiusH,
                                     RECT16S* prsCenterRects) {
    if (prsCenterRects == nullptr)
        return;
    const int rw = std::max(iRadiusW, 1), rh = std::max(iRadiusH, 1);
    const RECT16S& r = rsImgRect;
    prsCenterRects[0] = makeRect(r.sXL, r.sYT, r.sXR, r.sYT + rh - 1);
    prsCenterRects[1] = makeRect(r.sXL, r.sYB - rh + 1, r.sXR, r.sYB);
    prsCenterRects[2] = makeRect(r.sXL, r.sYT + rh, r.sXL + rw - 1, r.sYB - rh);
    prsCenterRects[3] = makeRect(r.sXR - rw + 1, r.sYT + rh, r.sXR, r.sYB - rh);
    for (int i = 0; i < 4; ++i) {
        orderPair(&prsCenterRects[i].sXL, &prsCenterRects[i].sXR);
        orderPair(&prsCenterRects[i].sYT, &prsCenterRects[i].sYB);
    }
}

void IF_GetArrayNearWin_Full(int iCX, int iLen, int iWinRadius, int iWinWidth, int* piWinLeft,
                             int* piWinRight) {
    if (piWinLeft == nullptr || piWinRight == nullptr)
        return;
    int left = iCX - iWinRadius;
    int right = left + iWinWidth - 1;
    // At an edge the window is shifted rather than cut, keeping iWinWidth when the array is long
    // enough. For length 10, width 5 and radius 2, centre 1 gives 0..4 and centre 9 gives 5..9; an
    // array shorter than the window gives 0..iLen-1.
    if (left < 0) {
        left = 0;
        right = std::min(iWinWidth, iLen) - 1;
    } else if (right > iLen - 1) {
        right = iLen - 1;
        left = std::max(iLen - iWinWidth, 0);
    }
    *piWinLeft = left;
    *piWinRight = right;
}

// ---------------------------------------------------------------------------------------------
// Neighbour-offset lists
// ---------------------------------------------------------------------------------------------

namespace {

enum class Shape { Rect, Ellipse };

// Lists row-major offsets dy * iWidth + dx for window pixels, scanning dy then dx from -radius
// over winW x winH, so the window need not be centred. The caller's buffer must hold winW * winH
// entries, and *piFilterLen is 0 on any early return.
void calcShift(int* piCoorShift, int* piFilterLen, int iWidth, int rW, int rH, int winW, int winH,
               Shape shape, bool skipCenter, const RECT16S* cut, int cx, int cy) {
    if (piFilterLen == nullptr)
        return;
    *piFilterLen = 0;
    if (piCoorShift == nullptr || winW <= 0 || winH <= 0)
        return;
    // An ellipse with both radii below 1 has no pixels.
    if (shape == Shape::Ellipse && rW < 1 && rH < 1)
        return;
    int n = 0;
    const float rw2 = static_cast<float>(rW * rW), rh2 = static_cast<float>(rH * rH);
    for (int dy = -rH; dy <= -rH + winH - 1; ++dy) {
        for (int dx = -rW; dx <= -rW + winW - 1; ++dx) {
            if (skipCenter && dx == 0 && dy == 0)
                continue;
            // Keeps pixels on or inside the ellipse. For radii 1 and a 3 x 3 window the corners
            // give 2 and drop out, leaving 5 offsets, -640, -1, 0, 1, 640 for width 640, or 4 when
            // the centre is skipped.
            if (shape == Shape::Ellipse && rW >= 1 && rH >= 1) {
                const float e =
                    static_cast<float>(dx * dx) / rw2 + static_cast<float>(dy * dy) / rh2;
                if (!(e <= 1.0f))
                    continue;
            } else if (shape == Shape::Ellipse && rW < 1 && dx != 0) {
                continue;  // column window: only the centre column
            } else if (shape == Shape::Ellipse && rH < 1 && dy != 0) {
                continue;  // row window: only the centre row
            }
            // With a region, a pixel is kept only when its absolute position, centre plus offset,
            // lies inside it.
            if (cut != nullptr) {
                const int x = cx + dx, y = cy + dy;
                if (x < cut->sXL || x > cut->sXR || y < cut->sYT || y > cut->sYB)
                    continue;
            }
            piCoorShift[n++] = dy * iWidth + dx;
        }
    }
    *piFilterLen = n;
}

}  // namespace

void IF_CalcCoorShiftInFilterWin(int* piCoorShift, int* piFilterLen, int iWidth, int iRadiusW,
                                 int iRadiusH, int iFilterWinW, int iFilterWinH) {
    calcShift(piCoorShift, piFilterLen, iWidth, iRadiusW, iRadiusH, iFilterWinW, iFilterWinH,
              Shape::Rect, false, nullptr, 0, 0);
}

void IF_CalcCoorShiftInFilterWin_SkipCenter(int* piCoorShift, int* piFilterLen, int iWidth,
                                            int iRadiusW, int iRadiusH, int iFilterWinW,
                                            int iFilterWinH) {
    calcShift(piCoorShift, piFilterLen, iWidth, iRadiusW, iRadiusH, iFilterWinW, iFilterWinH,
              Shape::Rect, true, nullptr, 0, 0);
}

void IF_CalcCoorShiftInFilterWin_Ellipse(int* piCoorShift, int* piFilterLen, int iWidth,
                                         int iRadiusW, int iRadiusH, int iFilterWinW,
                                         int iFilterWinH) {
    calcShift(piCoorShift, piFilterLen, iWidth, iRadiusW, iRadiusH, iFilterWinW, iFilterWinH,
              Shape::Ellipse, false, nullptr, 0, 0);
}

void IF_CalcCoorShiftInFilterWin_Ellipse_SkipCenter(int* piCoorShift, int* piFilterLen, int iWidth,
                                                    int iRadiusW, int iRadiusH, int iFilterWinW,
                                                    int iFilterWinH) {
    calcShift(piCoorShift, piFilterLen, iWidth, iRadiusW, iRadiusH, iFilterWinW, iFilterWinH,
              Shape::Ellipse, true, nullptr, 0, 0);
}

void IF_CalcCoorShiftInFilterWin_Cut(int* piCoorShift, int* piFilterLen, int iWidth, int iRadiusW,
                                     int iRadiusH, int iFilterWinW, int iFilterWinH, int iCX,
                                     int iCY, RECT16S rsROIRect) {
    calcShift(piCoorShift, piFilterLen, iWidth, iRadiusW, iRadiusH, iFilterWinW, iFilterWinH,
              Shape::Rect, false, &rsROIRect, iCX, iCY);
}

void IF_CalcCoorShiftInFilterWin_Cut_SkipCenter(int* piCoorShift, int* piFilterLen, int iWidth,
                                                int iRadiusW, int iRadiusH, int iFilterWinW,
                                                int iFilterWinH, int iCX, int iCY,
                                                RECT16S rsROIRect) {
    calcShift(piCoorShift, piFilterLen, iWidth, iRadiusW, iRadiusH, iFilterWinW, iFilterWinH,
              Shape::Rect, true, &rsROIRect, iCX, iCY);
}

// Samples every iStepW-th column and iStepH-th row of the full 2r + 1 window, with steps below 1
// treated as 1. For radius 2 and step 2, dx and dy take -2, 0 and 2, giving 9 offsets.
void IF_CalcCoorShiftInFilterWin_Step(int* piCoorShift, int* piFilterLen, int iWidth, int iRadiusW,
                                      int iRadiusH, int iStepW, int iStepH) {
    if (piFilterLen == nullptr)
        return;
    *piFilterLen = 0;
    if (piCoorShift == nullptr)
        return;
    const int sw = std::max(iStepW, 1), sh = std::max(iStepH, 1);
    int n = 0;
    for (int dy = -iRadiusH; dy <= iRadiusH; dy += sh)
        for (int dx = -iRadiusW; dx <= iRadiusW; dx += sw)
            piCoorShift[n++] = dy * iWidth + dx;
    *piFilterLen = n;
}
