// Image copies, statistics, histograms, sorting and numeric helpers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"

// ---------------------------------------------------------------------------------------------
// Image copies
// ---------------------------------------------------------------------------------------------

template <typename T>
void IP_ExpandImageIn2Out(const T* pInImg, int iInWidth, int iInHeight, T* pOutImg, int iOutWidth,
                          int iOutHeight) {
    // The input must fit inside the output in both directions, and the output buffer must hold
    // iOutWidth x iOutHeight elements; otherwise the output is not touched.
    if (pInImg == nullptr || pOutImg == nullptr || iInWidth < 1 || iInHeight < 1)
        return;
    if (iOutWidth < iInWidth || iOutHeight < iInHeight)
        return;
    const size_t inW = static_cast<size_t>(iInWidth), outW = static_cast<size_t>(iOutWidth);
    // Same size: a plain copy, with no centring or padding.
    if (iOutWidth == iInWidth && iOutHeight == iInHeight) {
        std::memcpy(static_cast<void*>(pOutImg), pInImg, sizeof(T) * inW * iInHeight);
        return;
    }
    // The input is centred, and an odd margin gives the extra pixel to the left or top. For
    // example, input 7 wide in output 10 wide gives offX = (int)(1.5 + 0.5) = 2 and rightPad = 1.
    const int offX = static_cast<int>((iOutWidth - iInWidth) * 0.5f + 0.5f);
    const int offY = static_cast<int>((iOutHeight - iInHeight) * 0.5f + 0.5f);
    const int rightPad = iOutWidth - iInWidth - offX;
    // Each input row goes into its centred output row. The left margin repeats the row's first
    // pixel and the right margin repeats its last pixel.
    for (int y = 0; y < iInHeight; ++y) {
        const T* src = pInImg + y * inW;
        T* dst = pOutImg + (y + offY) * outW;
        std::fill(dst, dst + offX, src[0]);
        std::memcpy(static_cast<void*>(dst + offX), src, sizeof(T) * inW);
        std::fill(dst + offX + iInWidth, dst + offX + iInWidth + rightPad, src[iInWidth - 1]);
    }
    // The top and bottom margins copy whole finished rows, so they must run after the loop above
    // has padded the first and last input rows.
    const T* first = pOutImg + offY * outW;
    const T* last = pOutImg + (offY + iInHeight - 1) * outW;
    for (int y = 0; y < offY; ++y)
        std::memcpy(static_cast<void*>(pOutImg + y * outW), first, sizeof(T) * outW);
    for (int y = offY + iInHeight; y < iOutHeight; ++y)
        std::memcpy(static_cast<void*>(pOutImg + y * outW), last, sizeof(T) * outW);
}

// Explicit instantiations make the template usable from other files for exactly these pixel types.
template void IP_ExpandImageIn2Out<uint16_t>(const uint16_t*, int, int, uint16_t*, int, int);
template void IP_ExpandImageIn2Out<int16_t>(const int16_t*, int, int, int16_t*, int, int);
template void IP_ExpandImageIn2Out<int32_t>(const int32_t*, int, int, int32_t*, int, int);
template void IP_ExpandImageIn2Out<uint8_t>(const uint8_t*, int, int, uint8_t*, int, int);
template void IP_ExpandImageIn2Out<FLAG_PIXEL>(const FLAG_PIXEL*, int, int, FLAG_PIXEL*, int, int);

// Fills iLen bytes with ucValue. Null or non-positive lengths do nothing.
void IP_SetImageValue_UC(uint8_t* pucImage, int iLen, uint8_t ucValue) {
    if (pucImage == nullptr || iLen <= 0)
        return;
    std::memset(pucImage, ucValue, static_cast<size_t>(iLen));
}

// ---------------------------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------------------------

float IP_CalcMeanOfImage(const uint16_t* pusInImg, int iLen) {
    if (pusInImg == nullptr || iLen < 1)
        return 0.0f;
    // 64-bit: a 640 x 480 image above a mean of about 6990 overflows 32 bits.
    int64_t sum = 0;
    for (int i = 0; i < iLen; ++i)
        sum += pusInImg[i];
    // The 64-bit sum is divided in float. An empty or null image gives 0.
    return static_cast<float>(sum) / iLen;
}

// Unlike the statistics below, this clamps the region edge by edge without treating an oversized
// region as the whole image.
float IP_CalcMeanOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight, RECT16S rsROIRect) {
    if (pusInImg == nullptr)
        return 0.0f;
    // The region is used as given; parts outside the image are not read.
    const int xl = std::max<int>(rsROIRect.sXL, 0), xr = std::min<int>(rsROIRect.sXR, iWidth - 1);
    const int yt = std::max<int>(rsROIRect.sYT, 0), yb = std::min<int>(rsROIRect.sYB, iHeight - 1);
    // The count is formed before the emptiness check. A region wholly outside the image makes xr <
    // xl or yb < yt, and the function returns 0.
    const int64_t count = static_cast<int64_t>(xr - xl + 1) * (yb - yt + 1);
    if (xr < xl || yb < yt || count <= 0)
        return 0.0f;
    int64_t sum = 0;
    for (int y = yt; y <= yb; ++y) {
        const uint16_t* row = pusInImg + static_cast<size_t>(y) * iWidth;
        for (int x = xl; x <= xr; ++x)
            sum += row[x];
    }
    // Small regions divide in float; from 65536 pixels up, the division runs in double before
    // rounding once to float.
    if (count < 65536)
        return static_cast<float>(sum) / static_cast<float>(count);
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

namespace {

// Running sums for mean and standard deviation: the sum of values, the sum of squares, and the
// number of pixels used.
struct SelectSums {
    double sum = 0.0, sum2 = 0.0;
    int64_t count = 0;
};

// The statistics read a region at least as large as the image as the whole image and any
// other region as given ({0, 0, 0, 0} is the pixel (0, 0), not the whole image), never reading
// outside the image.
SelectSums selectSums(const uint16_t* img, const FLAG_PIXEL* flag, int w, int h, RECT16S roi) {
    SelectSums s;
    int xl = 0, yt = 0, xr = w - 1, yb = h - 1;
    // A region spanning at least the image size is read as the whole image: for a 640 x 480 image,
    // {0, 0, 639, 479} or larger keeps the full bounds. Any smaller region is clamped edge by
    // edge.
    if (roi.sXR - roi.sXL + 1 < w || roi.sYB - roi.sYT + 1 < h) {
        xl = std::max<int>(roi.sXL, 0);
        yt = std::max<int>(roi.sYT, 0);
        xr = std::min<int>(roi.sXR, w - 1);
        yb = std::min<int>(roi.sYB, h - 1);
    }
    for (int y = yt; y <= yb; ++y) {
        for (int x = xl; x <= xr; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            // Pixels whose flag has bit 0x02 are left out of all three sums. With no flag array,
            // every pixel counts.
            if (flag != nullptr && (flag[i].ucFlagValue & 0x02) != 0)
                continue;
            const double v = img[i];
            s.sum += v;
            s.sum2 += v * v;
            ++s.count;
        }
    }
    return s;
}

// Population standard deviation from sqrt(sum2 / n - mean^2). For values 2 and 4: sum 6, sum2 20,
// n 2, mean 3, variance 10 - 9 = 1, result 1.
float stdOf(const SelectSums& s) {
    // With no pixels counted the divisor becomes 1, so mean and deviation both come out 0.
    const double n = static_cast<double>(std::max<int64_t>(s.count, 1));
    const float m = static_cast<float>(s.sum / n);
    const double var = s.sum2 / n - static_cast<double>(m) * m;
    // The mean is rounded to float before squaring, and rounding can push the variance slightly
    // below zero; it is clamped so sqrt never sees a negative.
    return static_cast<float>(std::sqrt(std::max(var, 0.0)));
}

}  // namespace

float IP_CalcMeanOfImageROI_Select(const uint16_t* pusInImg, const FLAG_PIXEL* pstFlag, int iWidth,
                                   int iHeight, RECT16S rsROIRect) {
    if (pusInImg == nullptr || pstFlag == nullptr || iWidth < 1 || iHeight < 1)
        return 0.0f;
    const SelectSums s = selectSums(pusInImg, pstFlag, iWidth, iHeight, rsROIRect);
    // The mean over unflagged pixels. If every pixel is flagged or the region holds none, the
    // result is 0.
    return static_cast<float>(s.sum / static_cast<double>(std::max<int64_t>(s.count, 1)));
}

float IP_CalcStdOfImageROI_Select(const uint16_t* pusInImg, const FLAG_PIXEL* pstFlag, int iWidth,
                                  int iHeight, RECT16S rsROIRect) {
    if (pusInImg == nullptr || pstFlag == nullptr || iWidth < 1 || iHeight < 1)
        return 0.0f;
    return stdOf(selectSums(pusInImg, pstFlag, iWidth, iHeight, rsROIRect));
}

float IP_CalcStdOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight, RECT16S rsROIRect) {
    if (pusInImg == nullptr || iWidth < 1 || iHeight < 1)
        return 0.0f;
    // Passing no flag array makes every pixel in the region count.
    return stdOf(selectSums(pusInImg, nullptr, iWidth, iHeight, rsROIRect));
}

uint16_t IP_FindMaxOfImage(const uint16_t* pusInImg, int iLen) {
    if (pusInImg == nullptr || iLen < 1)
        return 0;
    // An empty or null image returns 0, which cannot be told apart from a real minimum or maximum
    // of 0.
    return *std::max_element(pusInImg, pusInImg + iLen);
}

uint16_t IP_FindMinOfImage(const uint16_t* pusInImg, int iLen) {
    if (pusInImg == nullptr || iLen < 1)
        return 0;
    return *std::min_element(pusInImg, pusInImg + iLen);
}

namespace {
// Scans the region returned by IF_NormalizeROIRect and keeps the value that better prefers.
template <class Better>
uint16_t extremeROI(const uint16_t* img, int w, int h, RECT16S roi, Better better) {
    if (img == nullptr || w < 1 || h < 1)
        return 0;
    const RECT16S r = IF_NormalizeROIRect(roi, w, h);
    // Seeding with the region's first pixel avoids a sentinel value. The strict comparison keeps
    // the first value found on ties.
    uint16_t best = img[static_cast<size_t>(r.sYT) * w + r.sXL];
    for (int y = r.sYT; y <= r.sYB; ++y)
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const uint16_t v = img[static_cast<size_t>(y) * w + x];
            if (better(v, best))
                best = v;
        }
    return best;
}
}  // namespace

uint16_t IP_FindMaxOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight,
                              RECT16S rsROIRect) {
    return extremeROI(pusInImg, iWidth, iHeight, rsROIRect,
                      [](uint16_t a, uint16_t b) { return a > b; });
}

uint16_t IP_FindMinOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight,
                              RECT16S rsROIRect) {
    return extremeROI(pusInImg, iWidth, iHeight, rsROIRect,
                      [](uint16_t a, uint16_t b) { return a < b; });
}

// ---------------------------------------------------------------------------------------------
// Histograms
// ---------------------------------------------------------------------------------------------

namespace {
// Adds one pixel to the histogram, using bin v >> shift. For example, shift 4 puts 4095 into bin
// 255.
inline void countValue(int* hist, int len, int shift, uint16_t v) {
    // Shifts of 16 and more empty every 16-bit value (and would be undefined from 32 on).
    int bin = shift <= 0 ? v : (shift < 16 ? v >> shift : 0);
    // A histogram sized too small for the image would otherwise be written past its end.
    if (bin >= len)
        bin = len - 1;
    // Values above the last bin are counted in it. With len 4096 and shift 0, the value 65535
    // lands in bin 4095.
    ++hist[bin];
}
}  // namespace

void IP_CalcHistogramOfImage(const uint16_t* pusInImg, int iImgLen, int* piHist, int iHistLen,
                             int iBinRightShift) {
    if (piHist == nullptr || iHistLen < 1)
        return;
    // The histogram is cleared even when there is no image, so callers always get a defined
    // result. A non-positive iImgLen also leaves it all zeros.
    std::fill(piHist, piHist + iHistLen, 0);
    if (pusInImg == nullptr)
        return;
    for (int i = 0; i < iImgLen; ++i)
        countValue(piHist, iHistLen, iBinRightShift, pusInImg[i]);
}

void IP_CalcHistogramOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight,
                                RECT16S rsROIRect, int* piHist, int iHistLen, int iBinRightShift) {
    if (piHist == nullptr || iHistLen < 1)
        return;
    std::fill(piHist, piHist + iHistLen, 0);
    if (pusInImg == nullptr || iWidth < 1 || iHeight < 1)
        return;
    // The region is normalised, so an all-zero or out-of-image region histograms the whole image.
    const RECT16S r = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    for (int y = r.sYT; y <= r.sYB; ++y)
        for (int x = r.sXL; x <= r.sXR; ++x)
            countValue(piHist, iHistLen, iBinRightShift,
                       pusInImg[static_cast<size_t>(y) * iWidth + x]);
}

// Returns the first bin at which the running count from the low end exceeds iThLowSkipNum. For {3,
// 0, 5} with skip 4, the counts run 3, 3, 8, giving 2. If the threshold is never exceeded, it
// returns 0.
int IP_GetLowBeginPosOfHist(const int* piHist, int iLen, int iThLowSkipNum) {
    if (piHist == nullptr || iLen < 1)
        return 0;
    // A 64-bit running count keeps large histograms from overflowing the sum.
    int64_t run = 0;
    for (int i = 0; i < iLen; ++i) {
        run += piHist[i];
        if (run > iThLowSkipNum)
            return i;
    }
    return 0;
}

// The mirror of the low search: it counts down from the top bin and returns iLen - 1 when the
// threshold is never exceeded.
int IP_GetHighEndPosOfHist(const int* piHist, int iLen, int iThHighSkipNum) {
    if (piHist == nullptr || iLen < 1)
        return iLen - 1;
    int64_t run = 0;
    for (int i = iLen - 1; i >= 0; --i) {
        run += piHist[i];
        if (run > iThHighSkipNum)
            return i;
    }
    return iLen - 1;
}

int IP_GetLowBeginPosOfHistWin(const int* piHist, int iLen, int iBeginId, int iEndId,
                               int iThLowSkipNum) {
    // Both window ends are clamped into [0, iLen - 1]. A reversed window returns the clamped
    // begin.
    const int begin = std::min(std::max(iBeginId, 0), std::max(iLen - 1, 0));
    const int end = std::min(std::max(iEndId, 0), std::max(iLen - 1, 0));
    if (piHist == nullptr || iLen < 1 || end < begin)
        return begin;
    int64_t run = 0;
    for (int i = begin; i <= end; ++i) {
        run += piHist[i];
        if (run > iThLowSkipNum)
            return i;
    }
    return begin;
}

int IP_GetHighEndPosOfHistWin(const int* piHist, int iLen, int iBeginId, int iEndId,
                              int iThHighSkipNum) {
    // Same clamping as above. A reversed window, or a threshold never exceeded, returns the
    // clamped end.
    const int begin = std::min(std::max(iBeginId, 0), std::max(iLen - 1, 0));
    const int end = std::min(std::max(iEndId, 0), std::max(iLen - 1, 0));
    if (piHist == nullptr || iLen < 1 || end < begin)
        return end;
    int64_t run = 0;
    for (int i = end; i >= begin; --i) {
        run += piHist[i];
        if (run > iThHighSkipNum)
            return i;
    }
    return end;
}

// ---------------------------------------------------------------------------------------------
// Sorting and selection
// ---------------------------------------------------------------------------------------------

template <typename T>
void IP_BubbleSort_FindMin_Half(T* pArray, int iLen) {
    if (pArray == nullptr || iLen < 1)
        return;
    // Selects the minimum into positions 0 .. half only. For iLen = 5, positions 0 to 2 hold the
    // three smallest values in ascending order, so pArray[2] is the median; the rest stay
    // unordered.
    const int half = iLen >> 1;
    for (int k = 0; k <= half && k < iLen; ++k) {
        int minPos = k;
        for (int j = k + 1; j < iLen; ++j)
            if (pArray[j] < pArray[minPos])
                minPos = j;
        std::swap(pArray[k], pArray[minPos]);
    }
}

template void IP_BubbleSort_FindMin_Half<uint16_t>(uint16_t*, int);
template void IP_BubbleSort_FindMin_Half<int16_t>(int16_t*, int);
template void IP_BubbleSort_FindMin_Half<int32_t>(int32_t*, int);
template void IP_BubbleSort_FindMin_Half<float>(float*, int);

void IP_BubbleSort_FindMax_FLOAT(float* pfArray, int iLen, uint8_t ucIsMidStop) {
    if (pfArray == nullptr || iLen < 2)
        return;
    // Each pass moves the largest remaining value to the end. With ucIsMidStop == 1, only (iLen >>
    // 1) + 1 passes run, leaving the upper half sorted (for iLen = 5, pfArray[2] is the median);
    // otherwise the whole array is sorted ascending.
    const int passes = ucIsMidStop == 1 ? (iLen >> 1) + 1 : iLen - 1;
    int done = 0;
    for (int e = iLen - 1; e >= 1 && done < passes; --e, ++done) {
        int maxPos = 0;
        for (int j = 1; j <= e; ++j)
            if (pfArray[j] > pfArray[maxPos])
                maxPos = j;
        std::swap(pfArray[e], pfArray[maxPos]);
    }
}

// Partitions around the last element as pivot: values below it move left, the pivot lands at the
// returned index, and values not below it lie to its right. Indices must be valid with iLeft <=
// iRight.
int IP_ArrayPartition(uint16_t* pusArray, int iLeft, int iRight) {
    const uint16_t pivot = pusArray[iRight];
    int store = iLeft;
    for (int j = iLeft; j < iRight; ++j) {
        if (pusArray[j] < pivot)
            std::swap(pusArray[store++], pusArray[j]);
    }
    std::swap(pusArray[store], pusArray[iRight]);
    return store;
}

// Sorts the inclusive range [iLeft, iRight] in ascending order. A range with iLeft >= iRight is
// left as it is.
void IP_QuickSort(uint16_t* pusArray, int iLeft, int iRight) {
    if (pusArray == nullptr)
        return;
    // Recurse into the smaller part and loop over the larger one, so the stack stays
    // logarithmic even for sorted input (where the last-element pivot is worst).
    while (iLeft < iRight) {
        const int p = IP_ArrayPartition(pusArray, iLeft, iRight);
        if (p - iLeft < iRight - p) {
            IP_QuickSort(pusArray, iLeft, p - 1);
            iLeft = p + 1;
        } else {
            IP_QuickSort(pusArray, p + 1, iRight);
            iRight = p - 1;
        }
    }
}

int IP_Partition(uint16_t* pusArray, int iLeft, int iRight) {
    return IP_ArrayPartition(pusArray, iLeft, iRight);
}

// Reorders the array until index k - 1 holds the k-th smallest value (1-based k), with no larger
// value before it and no smaller one after it. Returns that index, not the value; k outside 1 ..
// iLen returns -1. For iLen = 5 and k = 3, the target is index 2.
int IP_QuickSelect_FindMedian(uint16_t* pusArray, int iLen, int k) {
    if (pusArray == nullptr || k < 1 || k > iLen)
        return -1;
    int left = 0, right = iLen - 1;
    const int target = k - 1;
    while (left <= right) {
        const int p = IP_Partition(pusArray, left, right);
        if (p == target)
            return p;
        if (p < target)
            left = p + 1;
        else
            right = p - 1;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Numeric helpers
// ---------------------------------------------------------------------------------------------

void IP_SolveLinearEquation_32F(float fX1, float fY1, float fX2, float fY2, float* pfK,
                                float* pfB) {
    if (pfK == nullptr || pfB == nullptr)
        return;
    float den = fX2 - fX1;
    // A denominator near zero is shifted by 1e-6, so identical x values give a huge slope instead
    // of a division by zero. For example, den 0 becomes 1e-6.
    if (std::fabs(den) < 1e-6f)
        den = den + 1e-6f;
    const float k = (fY2 - fY1) / den;
    *pfK = k;
    *pfB = std::fmaf(-k, fX1, fY1);
}

void IP_SolveLinearEquation_32I(int iX1, int iY1, int iX2, int iY2, float* pfK, float* pfB) {
    if (pfK == nullptr || pfB == nullptr)
        return;
    // Equal x values use the y difference itself as the slope, as though the x difference were 1.
    // For (1, 3) and (3, 7), k = 2 and b = 3 - 2 * 1 = 1; fmaf computes y1 - k * x1 with a single
    // rounding.
    const float k = iX1 == iX2 ? static_cast<float>(iY2 - iY1)
                               : static_cast<float>(iY2 - iY1) / static_cast<float>(iX2 - iX1);
    *pfK = k;
    *pfB = std::fmaf(-k, static_cast<float>(iX1), static_cast<float>(iY1));
}

// Entry i = round(iYIntZoom * (i / iXIntZoom)^(1 / fGamma)), clamped to the uint32 range. With
// gamma 0.5, X zoom 100 and Y zoom 1000, entry 50 is 0.25 * 1000 = 250.
void IP_CalcGammaLUT16US(uint32_t* puiWeightTable, int iTableLen, float fGamma, int iXIntZoom,
                         int iYIntZoom) {
    // The !(fGamma > 0) test also rejects NaN.
    if (puiWeightTable == nullptr || iTableLen < 1 || !(fGamma > 0.0f) || iXIntZoom <= 0)
        return;
    const float invX = 1.0f / static_cast<float>(iXIntZoom);
    const float invGamma = 1.0f / fGamma;
    for (int i = 0; i < iTableLen; ++i) {
        const float p = std::pow(static_cast<float>(i) * invX, invGamma);
        const double v = std::floor(static_cast<double>(iYIntZoom) * p + 0.5);
        puiWeightTable[i] =
            v <= 0.0 ? 0u : (v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v));
    }
}

// Writes all iWidth column indices, from the centre outward to the left and then rightward to the
// end. For iWidth = 5 the order is 2, 1, 0, 3, 4.
void IP_ReorderColCoors_Center2End(uint16_t* pusXCoorSort, int iWidth) {
    if (pusXCoorSort == nullptr || iWidth < 1)
        return;
    const int half = iWidth >> 1;
    int n = 0;
    for (int x = half; x >= 0; --x)
        pusXCoorSort[n++] = static_cast<uint16_t>(x);
    for (int x = half + 1; x < iWidth; ++x)
        pusXCoorSort[n++] = static_cast<uint16_t>(x);
}
