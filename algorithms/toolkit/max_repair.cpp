// Max-based repairs of flying and low-confidence depth pixels.
#include <algorithm>
#include <cstdlib>

#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaToolkitExec.h"

namespace {

// Bits of FLAG_PIXEL::ucFlagValue that the repairs test and set; a pixel may carry several at
// once, so every test masks with & rather than comparing for equality.
constexpr uint8_t kLowConfi = 0x01;
constexpr uint8_t kCorrNegative = 0x08;
constexpr uint8_t kFusionExpand = 0x10;
constexpr uint8_t kFlyPixel = 0x40;

// Layout shared by both repairs: the normalized region, the half window sizes, the size of the
// expanded copies and n, the number of neighbour offsets written to the offset table.
struct RepairGeometry {
    RECT16S roi{};
    int rW = 0, rH = 0, expW = 0, expH = 0, n = 0;
};

// Expands image and flags and builds the skip-centre list; false when nothing is to be done.
bool prepareRepair(uint16_t* img, uint16_t* expImg, FLAG_PIXEL* flag, FLAG_PIXEL* expFlag, int* off,
                   int w, int h, RECT16S roi, int radiusW, int radiusH, RepairGeometry* g) {
    // Null buffers or an empty image leave everything untouched.
    if (img == nullptr || expImg == nullptr || flag == nullptr || expFlag == nullptr ||
        off == nullptr || w < 1 || h < 1)
        return false;
    // A negative radius counts as 0 (a one-pixel window); radius 2 gives 5. The half sizes are
    // taken after limiting, so they match the window actually used.
    int winW = 2 * std::max(radiusW, 0) + 1, winH = 2 * std::max(radiusH, 0) + 1;
    IF_GetLimitedFilterWinSize(&winW, &winH, IF_FILTER_WIN_SIZE_MAX);
    g->rW = winW >> 1;
    g->rH = winH >> 1;
    // The expanded copies carry a border of rW columns and rH rows on each side: for w = 640 and
    // winW = 5, expW = 644, and image pixel (x, y) sits at (x + rW, y + rH).
    g->expW = w + winW - 1;
    g->expH = h + winH - 1;
    g->roi = IF_NormalizeROIRect(roi, w, h);
    IP_ExpandImageIn2Out(img, w, h, expImg, g->expW, g->expH);
    IP_ExpandImageIn2Out(flag, w, h, expFlag, g->expW, g->expH);
    // Fills off with index offsets of the window pixels relative to its centre in the expanded
    // image, without the centre, and sets g->n to their count.
    IF_CalcCoorShiftInFilterWin_SkipCenter(off, &g->n, g->expW, g->rW, g->rH, winW, winH);
    return true;
}

// Calls fn(image index, expanded index) for every region pixel whose (expanded) flag has a bit
// of ucMask, in row bands.
template <class PixelFn>
void forEachMarkedPixel(const RepairGeometry& g, int w, const FLAG_PIXEL* expFlag, uint8_t ucMask,
                        PixelFn&& fn) {
    // Every band reads only the expanded copies, which no band writes, and writes only its own
    // pixels, so the result does not depend on the thread count.
    IF_ForEachBand(
        g.roi.sYB - g.roi.sYT + 1, IF_GetThreadNum(), [&](int, int begin, int end) {
            for (int ry = begin; ry < end; ++ry) {
                const int y = g.roi.sYT + ry;
                // Expanded index of image pixel (0, y), so eRow + x is pixel (x, y); with y = 0,
                // rH = rW = 2 and expW = 644 this is 1290.
                const size_t eRow = static_cast<size_t>(y + g.rH) * g.expW + g.rW;
                const size_t iRow = static_cast<size_t>(y) * w;
                const FLAG_PIXEL* f = expFlag + eRow;
                for (int x = g.roi.sXL; x <= g.roi.sXR; ++x)
                    if ((f[x].ucFlagValue & ucMask) != 0)
                        fn(iRow + x, eRow + x);
            }
        });
}

}  // namespace

void IF_ImageMaxFilter16US_RepairFlyPoint(uint16_t* pusImage, uint16_t* pusExpandImg,
                                          FLAG_PIXEL* pstFlag, FLAG_PIXEL* pstExpandFlag,
                                          int* piFilterWinNearCoorShift, int iWidth, int iHeight,
                                          RECT16S rsROIRect, int iFilterRadiusW,
                                          int iFilterRadiusH) {
    RepairGeometry g;
    if (!prepareRepair(pusImage, pusExpandImg, pstFlag, pstExpandFlag, piFilterWinNearCoorShift,
                       iWidth, iHeight, rsROIRect, iFilterRadiusW, iFilterRadiusH, &g))
        return;
    const int* off = piFilterWinNearCoorShift;
    const uint8_t excluded = kFlyPixel | kFusionExpand | kCorrNegative;
    forEachMarkedPixel(g, iWidth, pstExpandFlag, kFusionExpand, [&](size_t i, size_t e) {
        // Sentinels outside the uint16 range; hi stays -1 only when no neighbour is usable.
        int lo = 65536, hi = -1;
        for (int k = 0; k < g.n; ++k) {
            if ((pstExpandFlag[e + off[k]].ucFlagValue & excluded) != 0)
                continue;
            const int v = pusExpandImg[e + off[k]];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // With no usable neighbour the pixel is marked fly instead of repaired; the mark goes to
        // pstFlag, so other pixels of this pass, which read the expanded flags, do not see it.
        if (hi < 0) {
            pstFlag[i].ucFlagValue = static_cast<uint8_t>(pstFlag[i].ucFlagValue | kFlyPixel);
            return;
        }
        const int v = pusExpandImg[e];
        // Snaps to the nearer extreme of the usable neighbours, ties going to lo: v = 100, lo =
        // 90, hi = 115 gives 90.
        pusImage[i] = static_cast<uint16_t>(std::abs(hi - v) < std::abs(v - lo) ? hi : lo);
    });
}

void IF_ImageMaxFilter16US_RepairLowConfi(uint16_t* pusImage, uint16_t* pusExpandImg,
                                          FLAG_PIXEL* pstFlag, FLAG_PIXEL* pstExpandFlag,
                                          uint8_t* pucConfidence, int* piFilterWinNearCoorShift,
                                          int iWidth, int iHeight, RECT16S rsROIRect,
                                          int iFilterRadiusW, int iFilterRadiusH,
                                          uint8_t ucThRepairLowConfidence) {
    if (pucConfidence == nullptr)
        return;
    RepairGeometry g;
    if (!prepareRepair(pusImage, pusExpandImg, pstFlag, pstExpandFlag, piFilterWinNearCoorShift,
                       iWidth, iHeight, rsROIRect, iFilterRadiusW, iFilterRadiusH, &g))
        return;
    const int* off = piFilterWinNearCoorShift;
    const uint8_t excluded = kFlyPixel | kLowConfi;
    forEachMarkedPixel(g, iWidth, pstExpandFlag, kLowConfi, [&](size_t i, size_t e) {
        // 0 is both the start and the no-neighbour marker, so a pixel whose usable neighbours are
        // all 0 is left as it is.
        uint16_t hi = 0;
        for (int k = 0; k < g.n; ++k) {
            if ((pstExpandFlag[e + off[k]].ucFlagValue & excluded) != 0)
                continue;
            hi = std::max(hi, pusExpandImg[e + off[k]]);
        }
        if (hi == 0)
            return;
        // The repaired pixel takes the largest usable neighbour and the threshold confidence; its
        // flags are not changed.
        pusImage[i] = hi;
        pucConfidence[i] = ucThRepairLowConfidence;
    });
}
