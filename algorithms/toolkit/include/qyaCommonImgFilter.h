// Image filters and window geometry of the toolkit (prefix IF_).
//
// Images are dense row-major arrays without row padding: pixel (x, y) of an image iWidth wide
// is element y * iWidth + x. Unless a routine says otherwise pixels are unsigned 16-bit.
// Filters work in place and write only inside the region of interest; every output value is
// computed from the input as it was before the call. No routine keeps state between calls, and
// every routine may be called from several threads at once on different images.
#pragma once

#include "qyaTypes.h"

// Largest window area (pixels) a filter works with: windows above it are shrunk in height.
constexpr int IF_FILTER_WIN_SIZE_MAX = 441;  // 21 x 21

// ---------------------------------------------------------------------------------------------
// Window geometry
// ---------------------------------------------------------------------------------------------

// Limits a window of *piFilterWinW x *piFilterWinH to iFilterWinSizeMax pixels: the width stays
// (1 when not positive) and the height becomes max / width; a width above the maximum is
// reduced until the height is at least 1 (25 x 25 -> 25 x 17, 500 x 1 -> 441 x 1). Windows
// within the limit are left as they are. A maximum below 1 gives 1 x 1.
void IF_GetLimitedFilterWinSize(int* piFilterWinW, int* piFilterWinH, int iFilterWinSizeMax);

// Returns the region actually processed for rsROIRect: the rectangle itself when all four
// bounds lie inside the iWidth x iHeight image and not all four are 0, else the whole image.
RECT16S IF_NormalizeROIRect(RECT16S rsROIRect, int iWidth, int iHeight);

// Window of iNearWinW x iNearWinH around (iCX, iCY): [iCX - rW, iCX - rW + W - 1] x
// [iCY - rH, iCY - rH + H - 1]. Even sizes reach one pixel further left/up than right/down.
void IF_GetNearRectByWinWH(int iCX, int iCY, int iRadiusW, int iRadiusH, int iNearWinW,
                           int iNearWinH, RECT16S* prsNearRect);
// The same window with every bound clamped into rsROIRect.
void IF_GetNearRectInROIByWinWH_Cut(int iCX, int iCY, int iRadiusW, int iRadiusH, int iNearWinW,
                                    int iNearWinH, RECT16S rsROIRect, RECT16S* prsNearRect);
// [iCX - rW, iCX + rW] x [iCY - rH, iCY + rH], unclamped / clamped into rsROIRect.
void IF_GetNearRectByWinR(int iCX, int iCY, int iRadiusW, int iRadiusH, RECT16S* prsNearRect);
void IF_GetNearRectInROIByWinR_Cut(int iCX, int iCY, int iRadiusW, int iRadiusH, RECT16S rsROIRect,
                                   RECT16S* prsNearRect);

// Centre part of rsImgRect where full windows of radius (rW, rH) fit:
// [sXL + rW, sXR - rW] x [sYT + rH, sYB - rH], each pair ordered low-to-high.
void IF_CalcFilterCenterRect16S(RECT16S rsImgRect, int iRadiusW, int iRadiusH,
                                RECT16S* prsCenterRect);
// The four border strips around that centre, in the order top, bottom, left, right
// (prsCenterRects must hold four rectangles). Radii below 1 count as 1.
void IF_CalcFilterFourBorderRects16S(RECT16S rsImgRect, int iRadiusW, int iRadiusH,
                                     RECT16S* prsCenterRects);

// One-dimensional window [iCX - r, iCX - r + w - 1] moved (not shrunk) to lie inside
// [0, iLen - 1]; a window longer than the array covers the whole array.
void IF_GetArrayNearWin_Full(int iCX, int iLen, int iWinRadius, int iWinWidth, int* piWinLeft,
                             int* piWinRight);

// ---------------------------------------------------------------------------------------------
// Neighbour-offset lists. Each entry is dy * iWidth + dx for one window pixel relative to the
// window centre, iWidth being the row length (stride) of the image the list is applied to.
// Rows run from -rH to -rH + H - 1, columns from -rW to -rW + W - 1, listed row by row, left
// to right. piCoorShift must hold W * H entries (441 after IF_GetLimitedFilterWinSize).
// ---------------------------------------------------------------------------------------------

void IF_CalcCoorShiftInFilterWin(int* piCoorShift, int* piFilterLen, int iWidth, int iRadiusW,
                                 int iRadiusH, int iFilterWinW, int iFilterWinH);
void IF_CalcCoorShiftInFilterWin_SkipCenter(int* piCoorShift, int* piFilterLen, int iWidth,
                                            int iRadiusW, int iRadiusH, int iFilterWinW,
                                            int iFilterWinH);
// Pixels with dx^2/rW^2 + dy^2/rH^2 <= 1 (single precision) when both radii are at least 1;
// the whole row (rH = 0) or column (rW = 0) when only one is; nothing when both are 0.
// 3 x 3 gives the 5-pixel cross, 5 x 5 gives 13 pixels.
void IF_CalcCoorShiftInFilterWin_Ellipse(int* piCoorShift, int* piFilterLen, int iWidth,
                                         int iRadiusW, int iRadiusH, int iFilterWinW,
                                         int iFilterWinH);
void IF_CalcCoorShiftInFilterWin_Ellipse_SkipCenter(int* piCoorShift, int* piFilterLen, int iWidth,
                                                    int iRadiusW, int iRadiusH, int iFilterWinW,
                                                    int iFilterWinH);
// For the window around (iCX, iCY): only the pixels whose position lies inside rsROIRect.
void IF_CalcCoorShiftInFilterWin_Cut(int* piCoorShift, int* piFilterLen, int iWidth, int iRadiusW,
                                     int iRadiusH, int iFilterWinW, int iFilterWinH, int iCX,
                                     int iCY, RECT16S rsROIRect);
void IF_CalcCoorShiftInFilterWin_Cut_SkipCenter(int* piCoorShift, int* piFilterLen, int iWidth,
                                                int iRadiusW, int iRadiusH, int iFilterWinW,
                                                int iFilterWinH, int iCX, int iCY,
                                                RECT16S rsROIRect);
// dy = -rH, -rH + iStepH, ... <= rH; dx = -rW, -rW + iStepW, ... <= rW (steps below 1 count
// as 1). piCoorShift must hold (2rW + 1) * (2rH + 1) entries.
void IF_CalcCoorShiftInFilterWin_Step(int* piCoorShift, int* piFilterLen, int iWidth, int iRadiusW,
                                      int iRadiusH, int iStepW, int iStepH);

// ---------------------------------------------------------------------------------------------
// Median filters (replicate border policy: outside the image a window reads the nearest edge
// pixel). The window is limited to 441 pixels; the median is taken over the ellipse inscribed
// in the window (3 x 3: the 5-pixel cross; 5 x 5: 13 pixels). Each routine leaves the image
// unchanged when the image is missing, W * H <= 0, the limited window has fewer than 2
// pixels, or the region as given is narrower or lower than the window (so {0, 0, 0, 0}, which
// otherwise means the whole image, leaves the image unchanged).
//
// Columns are processed eight at a time from sXL; for windows with an even sample count the
// eight-at-a-time part takes the lower middle value and the remaining columns of each row the
// upper one (see docs/toolkit.md).
// ---------------------------------------------------------------------------------------------

// Allocates its scratch (expanded copy, offset list, per-thread gather space) for the call and
// leaves the image unchanged if that fails.
void IF_ImageMedianFilter(uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                          int iFilterWinW, int iFilterWinH);

// Scratch buffers the post-processing library lends to the filters that do not allocate.
// Each pointer comes with its size in bytes; a filter whose needs exceed a buffer leaves the
// image unchanged.
typedef struct IF_PostProcScratch {
    uint16_t* pusExpandImgTemp;  // expanded image copy: (W + W' - 1) x (H + H' - 1) uint16
    uint32_t uiExpandImgTempBytes;
    uint8_t* pucConfidenceTemp;  // _PP: neighbour-offset list (int32, up to 441 entries)
    uint32_t uiConfidenceTempBytes;
    char* pcPointCloudTemp;  // _PP: gather space, 18 bytes per window sample per thread
    uint32_t uiPointCloudTempBytes;
    uint16_t* pusTemp;  // _SelectedNear: offset list followed by the gather space
    uint32_t uiTempBytes;
} IF_PP_SCRATCH;

// As IF_ImageMedianFilter with the expanded copy in pusExpandImgTemp, the offset list in
// pucConfidenceTemp and the gather space in pcPointCloudTemp; unchanged when pGlbDynBufffer or
// one of these is missing or too small. The thread count is reduced to what the gather space
// holds.
void IF_ImageMedianFilter_PP(uint16_t* pusImage, const IF_PP_SCRATCH* pGlbDynBufffer, int iWidth,
                             int iHeight, RECT16S rsROIRect, int iFilterWinW, int iFilterWinH);

// As _PP with offset list and gather space in pusTemp. A pixel takes the median only where
// |input - median| <= iThSelected, else keeps its value. Needs pucFlag (not read otherwise)
// and iThSelected >= 1; unchanged otherwise.
void IF_ImageMedianFilter_SelectedNear(uint16_t* pusImage, const FLAG_PIXEL* pucFlag,
                                       const IF_PP_SCRATCH* pGlbDynBufffer, int iWidth, int iHeight,
                                       RECT16S rsROIRect, int iFilterWinW, int iFilterWinH,
                                       int iThSelected);

// 3 x 3 (5-pixel cross) median of an int32 image. Needs sXR - sXL >= 2 and sYB - sYT >= 2 on
// the region as given; allocates its expanded copy. False, the image unchanged, when that
// allocation fails; true otherwise (also when the arguments leave nothing to filter).
bool IF_ImageMedianFilter_INT3X3(int32_t* piImage, int iWidth, int iHeight, RECT16S rsROIRect);

// ---------------------------------------------------------------------------------------------
// Max-based repairs. Window (2 rW + 1) x (2 rH + 1), limited to 441 pixels, without its
// centre. pusExpandImg and pstExpandFlag receive replicate-expanded copies of the image and
// the flags and must hold (W + 2 rW) x (H + 2 rH) elements; piFilterWinNearCoorShift must hold
// 441 entries. Negative radii count as 0. Pixel, flag and confidence are written at the
// region pixel's own position; neighbours are read as they were before the call.
// ---------------------------------------------------------------------------------------------

// Every region pixel whose flag has 0x10 takes whichever of the minimum and the maximum of its
// usable neighbours (flags without 0x40, 0x10 and 0x08) is nearer to its own value (the
// minimum on a tie). Without usable neighbours it keeps its value and its flag gains 0x40.
void IF_ImageMaxFilter16US_RepairFlyPoint(uint16_t* pusImage, uint16_t* pusExpandImg,
                                          FLAG_PIXEL* pstFlag, FLAG_PIXEL* pstExpandFlag,
                                          int* piFilterWinNearCoorShift, int iWidth, int iHeight,
                                          RECT16S rsROIRect, int iFilterRadiusW,
                                          int iFilterRadiusH);

// Every region pixel whose flag has 0x01 takes the maximum of its neighbours whose flags have
// neither 0x40 nor 0x01 when that maximum is not 0, and its confidence (one byte per pixel)
// becomes ucThRepairLowConfidence; otherwise pixel and confidence stay.
void IF_ImageMaxFilter16US_RepairLowConfi(uint16_t* pusImage, uint16_t* pusExpandImg,
                                          FLAG_PIXEL* pstFlag, FLAG_PIXEL* pstExpandFlag,
                                          uint8_t* pucConfidence, int* piFilterWinNearCoorShift,
                                          int iWidth, int iHeight, RECT16S rsROIRect,
                                          int iFilterRadiusW, int iFilterRadiusH,
                                          uint8_t ucThRepairLowConfidence);

// ---------------------------------------------------------------------------------------------
// Integral-image means (cut border policy: near the region's border a window is clamped into
// the region and the divisor is the clamped pixel count). The window is limited to 441 pixels
// and the region normalised. Each allocates a (W + 1) x (H + 1) integral image per call and
// leaves the image unchanged if that fails.
// ---------------------------------------------------------------------------------------------

// Mean = sum * (1.0f / count), converted to T (toward zero for the integer types). For float
// images each pixel is added to an int32 running row sum truncated at every step, so the
// result is the mean of the integer parts. Instantiated for char, signed char, unsigned char,
// short, unsigned short and float.
template <typename T>
void IF_ImageMeanFilterINT(T* pImage, int iWidth, int iHeight, RECT16S rsROIRect, int iFilterWinW,
                           int iFilterWinH);

// A pixel is selected when iThSkipLowValuesMax < value < iThSkipHighValuesMin. iFilterType 1:
// every region pixel whose window holds a selected pixel becomes (sum of selected) /
// (number selected), integer division; others keep their value. iFilterType 2: only pixels
// outside the selected range are replaced so. Other types leave the image unchanged.
void IF_ImageMeanFilter8UC_Selected(uint8_t* pucImage, int iWidth, int iHeight, RECT16S rsROIRect,
                                    int iFilterWinW, int iFilterWinH, int iThSkipLowValuesMax,
                                    int iThSkipHighValuesMin, int iFilterType);
// Integer mean (sum / count) of 16-bit images.
void IF_ImageMeanFilter16US(uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                            int iFilterWinW, int iFilterWinH);
void IF_ImageMeanFilter16US_Selected(uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                                     int iFilterWinW, int iFilterWinH, int iThSkipLowValuesMax,
                                     int iThSkipHighValuesMin, int iFilterType);

// ---------------------------------------------------------------------------------------------
// 3 x 3 running box mean with replicated borders: each region pixel becomes
// floor(sum * 0.11111111f). Needs sXR - sXL >= 2 and sYB - sYT >= 2 (region as given, then
// normalised). Caller buffers: pusExpandImg (W + 2) x (H + 2) uint16, pusRowCache three row
// pointers, puiEachColSum W + 2 uint32. *puiSuccFlag (when given) becomes IF_SUCCESS or
// IF_FAIL_INVALID_INPUT.
// ---------------------------------------------------------------------------------------------
constexpr uint32_t IF_SUCCESS = 0;
constexpr uint32_t IF_FAIL_INVALID_INPUT = 1;

void IF_SubImgMeanFilter(uint16_t* pusImage, uint16_t* pusExpandImg, uint16_t** pusRowCache,
                         uint32_t* puiEachColSum, int iWidth, int iHeight, RECT16S rsROIRect,
                         uint32_t* puiSuccFlag);
// Column sums over the three rows of pusRowCache, for iLen columns.
void IF_InitColSum(uint32_t* puiEachColSum, uint16_t* const* pusRowCache, int iLen);
// Moves the column sums down one row: subtract pusLeaveRow, add pusEnterRow.
void IF_UpdataColSum(uint32_t* puiEachColSum, const uint16_t* pusLeaveRow,
                     const uint16_t* pusEnterRow, int iLen);
// Slides the 3-column window sum along one row: pusOut[x] = floor(S(x) * 0.11111111f) with
// S(x) = colSum[x] + colSum[x + 1] + colSum[x + 2], for x = 0 .. iOutLen - 1.
void IF_UpdataRowMean(uint16_t* pusOut, const uint32_t* puiEachColSum, int iOutLen);
