// Integral-image means (cut border policy) and the 3 x 3 running box mean.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaSimdLanes.h"
#include "qyaToolkitExec.h"

namespace {

// Integral images use 32-bit sums. The whole-image sum may exceed 32 bits, but every window
// sum (at most 441 pixels) fits, and a rectangle sum taken with wrap-around arithmetic is
// exact whenever the true sum fits; unsigned arithmetic keeps the wrap defined.
using Acc = uint32_t;

// Summed-area table of (w + 1) x (h + 1) entries: entry (y + 1, x + 1) holds the sum over [0, x] x
// [0, y], and row 0 and column 0 are zero, so rect needs no bounds tests.
struct Integral {
    int w = 0, h = 0;
    std::unique_ptr<Acc[]> v;
    bool alloc(int width, int height) {
        w = width;
        h = height;
        // Allocation failure leaves v empty and alloc returns false; every caller then returns
        // without touching the image.
        v.reset(new (std::nothrow) Acc[static_cast<size_t>(w + 1) * (h + 1)]);
        // Only row 0 is zeroed here; the builders write column 0 of every later row.
        if (v)
            std::memset(v.get(), 0, sizeof(Acc) * (w + 1));
        return static_cast<bool>(v);
    }
    Acc* row(int y) { return v.get() + static_cast<size_t>(y) * (w + 1); }
    // Sum over [xl, xr] x [yt, yb], inclusive.
    int32_t rect(int xl, int yt, int xr, int yb) const {
        const size_t s = static_cast<size_t>(w + 1);
        const Acc* p = v.get();
        // Inclusion-exclusion: for one pixel (x, y) this is p[y+1][x+1] - p[y+1][x] - p[y][x+1] +
        // p[y][x]. Reading the wrapped unsigned result as int32 also gives negative sums of signed
        // pixel types whenever they fit.
        const Acc r =
            p[(yb + 1) * s + xr + 1] - p[(yb + 1) * s + xl] - p[yt * s + xr + 1] + p[yt * s + xl];
        return static_cast<int32_t>(r);
    }
};

// Float-to-int32 truncation that stays defined for values out of range.
inline int32_t truncToInt(float f) {
    // NaN fails both comparisons and maps to INT32_MIN; 2147483648.0f is exactly 2^31, so every
    // value at or above it maps to INT32_MAX.
    if (!(f > -2147483648.0f))
        return std::numeric_limits<int32_t>::min();
    if (!(f < 2147483648.0f))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

// Widens a pixel to int32: signed types keep their sign, unsigned ones are zero-extended.
template <typename T>
inline int32_t integralValue(T v) {
    return static_cast<int32_t>(v);
}

// Builds the integral of valueFn(pixel index) over the image.
template <class ValueFn>
void buildIntegral(Integral* I, ValueFn&& valueFn) {
    // Row y + 1 of the table is the running sum of image row y added to row y of the table.
    for (int y = 0; y < I->h; ++y) {
        const Acc* above = I->row(y);
        Acc* out = I->row(y + 1);
        out[0] = 0;
        Acc rowSum = 0;
        for (int x = 0; x < I->w; ++x) {
            // Negative values wrap as unsigned, consistently with the wrap-around read in rect.
            rowSum += static_cast<Acc>(valueFn(static_cast<size_t>(y) * I->w + x));
            out[x + 1] = above[x + 1] + rowSum;
        }
    }
}

struct Window {
    int winW = 0, winH = 0, rW = 0, rH = 0;
    RECT16S roi{};
};

// Rejects null, empty images and windows under 1. An even window is off centre: winW = 4 gives rW
// = 2 and the window x - 2 .. x + 1.
bool meanWindow(const void* img, int w, int h, RECT16S roi, int winW, int winH, Window* win) {
    if (img == nullptr || w < 1 || h < 1 || winW < 1 || winH < 1)
        return false;
    IF_GetLimitedFilterWinSize(&winW, &winH, IF_FILTER_WIN_SIZE_MAX);
    win->winW = winW;
    win->winH = winH;
    win->rW = winW >> 1;
    win->rH = winH >> 1;
    win->roi = IF_NormalizeROIRect(roi, w, h);
    return true;
}

// Calls fn(pixelIndex, xl, yt, xr, yb, count) with each region pixel's window clamped into the
// region (the full window, and its full area, away from the region's border).
template <class Fn>
void forEachWindow(const Window& win, int w, Fn&& fn) {
    const RECT16S& r = win.roi;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        // Windows are clamped into the region, not the image, and count is the clamped area: a 5 x
        // 5 window at the region's top-left corner covers 3 x 3 pixels and divides by 9.
        const int yt = std::max<int>(y - win.rH, r.sYT);
        const int yb = std::min<int>(y - win.rH + win.winH - 1, r.sYB);
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const int xl = std::max<int>(x - win.rW, r.sXL);
            const int xr = std::min<int>(x - win.rW + win.winW - 1, r.sXR);
            fn(static_cast<size_t>(y) * w + x, xl, yt, xr, yb, (xr - xl + 1) * (yb - yt + 1));
        }
    }
}

// Pixels strictly between lowMax and highMin are selected; type 1 replaces every region pixel with
// the mean of the selected pixels in its window, type 2 only the pixels that are not selected. Any
// other type does nothing.
template <typename T>
void selectedMean(T* img, int w, int h, RECT16S roi, int winW, int winH, int lowMax, int highMin,
                  int type) {
    Window win;
    if (!meanWindow(img, w, h, roi, winW, winH, &win) || (type != 1 && type != 2))
        return;
    const auto selected = [&](T v) {
        return lowMax < static_cast<int>(v) && static_cast<int>(v) < highMin;
    };
    // Both tables are built from the original values before any write, so replacing pixels in
    // place does not change the means of later pixels.
    Integral sums, marks;
    if (!sums.alloc(w, h) || !marks.alloc(w, h))
        return;
    buildIntegral(&sums,
                  [&](size_t i) { return selected(img[i]) ? static_cast<int32_t>(img[i]) : 0; });
    buildIntegral(&marks, [&](size_t i) { return selected(img[i]) ? 1 : 0; });
    forEachWindow(win, w, [&](size_t i, int xl, int yt, int xr, int yb, int) {
        if (type == 2 && selected(img[i]))
            return;
        const int32_t count = marks.rect(xl, yt, xr, yb);
        // A window without any selected pixel leaves the pixel unchanged.
        if (count <= 0)
            return;
        // Integer division, truncating toward zero.
        img[i] = static_cast<T>(sums.rect(xl, yt, xr, yb) / count);
    });
}

}  // namespace

template <typename T>
void IF_ImageMeanFilterINT(T* pImage, int iWidth, int iHeight, RECT16S rsROIRect, int iFilterWinW,
                           int iFilterWinH) {
    Window win;
    if (!meanWindow(pImage, iWidth, iHeight, rsROIRect, iFilterWinW, iFilterWinH, &win))
        return;
    Integral I;
    if (!I.alloc(iWidth, iHeight))
        return;
    // Float pixels are truncated into integer row sums: a row 1.6, 1.6 gives running sums 1 and
    // then 2, not 3.2.
    if constexpr (std::is_floating_point<T>::value) {
        // The running row sum is truncated to an integer after every pixel.
        for (int y = 0; y < iHeight; ++y) {
            const Acc* above = I.row(y);
            Acc* out = I.row(y + 1);
            out[0] = 0;
            int32_t rowSum = 0;
            for (int x = 0; x < iWidth; ++x) {
                rowSum =
                    truncToInt(static_cast<float>(rowSum) +
                               static_cast<float>(pImage[static_cast<size_t>(y) * iWidth + x]));
                out[x + 1] = above[x + 1] + static_cast<Acc>(rowSum);
            }
        }
    } else {
        buildIntegral(&I, [&](size_t i) { return integralValue(pImage[i]); });
    }
    forEachWindow(win, iWidth, [&](size_t i, int xl, int yt, int xr, int yb, int count) {
        // Multiplies by the reciprocal instead of dividing; integer types are then truncated
        // toward zero and clamped to the int32 range before the cast to T.
        const float mean = static_cast<float>(I.rect(xl, yt, xr, yb)) * (1.0f / count);
        if constexpr (std::is_floating_point<T>::value)
            pImage[i] = static_cast<T>(mean);
        else
            pImage[i] = static_cast<T>(truncToInt(mean));
    });
}

// Only these element types are instantiated, so only they can be linked.
template void IF_ImageMeanFilterINT<char>(char*, int, int, RECT16S, int, int);
template void IF_ImageMeanFilterINT<signed char>(signed char*, int, int, RECT16S, int, int);
template void IF_ImageMeanFilterINT<unsigned char>(unsigned char*, int, int, RECT16S, int, int);
template void IF_ImageMeanFilterINT<short>(short*, int, int, RECT16S, int, int);
template void IF_ImageMeanFilterINT<unsigned short>(unsigned short*, int, int, RECT16S, int, int);
template void IF_ImageMeanFilterINT<float>(float*, int, int, RECT16S, int, int);

void IF_ImageMeanFilter8UC_Selected(uint8_t* pucImage, int iWidth, int iHeight, RECT16S rsROIRect,
                                    int iFilterWinW, int iFilterWinH, int iThSkipLowValuesMax,
                                    int iThSkipHighValuesMin, int iFilterType) {
    selectedMean(pucImage, iWidth, iHeight, rsROIRect, iFilterWinW, iFilterWinH,
                 iThSkipLowValuesMax, iThSkipHighValuesMin, iFilterType);
}

void IF_ImageMeanFilter16US(uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                            int iFilterWinW, int iFilterWinH) {
    Window win;
    if (!meanWindow(pusImage, iWidth, iHeight, rsROIRect, iFilterWinW, iFilterWinH, &win))
        return;
    Integral I;
    if (!I.alloc(iWidth, iHeight))
        return;
    // A window sum is at most 441 x 65535, which fits, and the mean is the truncated quotient.
    buildIntegral(&I, [&](size_t i) { return static_cast<int32_t>(pusImage[i]); });
    forEachWindow(win, iWidth, [&](size_t i, int xl, int yt, int xr, int yb, int count) {
        pusImage[i] = static_cast<uint16_t>(I.rect(xl, yt, xr, yb) / count);
    });
}

void IF_ImageMeanFilter16US_Selected(uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                                     int iFilterWinW, int iFilterWinH, int iThSkipLowValuesMax,
                                     int iThSkipHighValuesMin, int iFilterType) {
    selectedMean(pusImage, iWidth, iHeight, rsROIRect, iFilterWinW, iFilterWinH,
                 iThSkipLowValuesMax, iThSkipHighValuesMin, iFilterType);
}

// ---------------------------------------------------------------------------------------------
// 3 x 3 running box mean
// ---------------------------------------------------------------------------------------------

void IF_InitColSum(uint32_t* puiEachColSum, uint16_t* const* pusRowCache, int iLen) {
    if (puiEachColSum == nullptr || pusRowCache == nullptr)
        return;
    // Column x sums the three cached rows; the caller must provide iLen columns in each of them.
    for (int x = 0; x < iLen; ++x)
        puiEachColSum[x] =
            static_cast<uint32_t>(pusRowCache[0][x]) + pusRowCache[1][x] + pusRowCache[2][x];
}

void IF_UpdataColSum(uint32_t* puiEachColSum, const uint16_t* pusLeaveRow,
                     const uint16_t* pusEnterRow, int iLen) {
    if (puiEachColSum == nullptr || pusLeaveRow == nullptr || pusEnterRow == nullptr)
        return;
    // x is shared with the scalar loop below, which finishes the iLen % 4 leftover columns, or all
    // of them when the scalar lanes are requested.
    int x = 0;
    if (!IF_GetExecOptions().bScalarLanes) {
        using L = QY_LanesV4_Native;
        auto* c = reinterpret_cast<int32_t*>(puiEachColSum);
        const L::vi low16 = L::splat(0xFFFF);
        for (; x + 4 <= iLen; x += 4) {
            // Keeping only the low 16 bits of each widened lane makes values above 32767 count as
            // unsigned, as in the scalar loop.
            const L::vi leave =
                L::and_(L::load_s16(reinterpret_cast<const int16_t*>(pusLeaveRow + x)), low16);
            const L::vi enter =
                L::and_(L::load_s16(reinterpret_cast<const int16_t*>(pusEnterRow + x)), low16);
            // int32 add and subtract wrap exactly like the uint32 arithmetic of the scalar loop,
            // so both paths store the same bits.
            L::store_i32(c + x, L::add(L::sub(L::load_i32(c + x), leave), enter));
        }
    }
    for (; x < iLen; ++x)
        puiEachColSum[x] = puiEachColSum[x] - pusLeaveRow[x] + pusEnterRow[x];
}

// Output x is the mean of column sums x .. x + 2, so iOutLen + 2 sums are read.
void IF_UpdataRowMean(uint16_t* pusOut, const uint32_t* puiEachColSum, int iOutLen) {
    if (pusOut == nullptr || puiEachColSum == nullptr || iOutLen < 1)
        return;
    if (!IF_GetExecOptions().bScalarLanes && iOutLen >= 4) {
        // Four outputs at a time from their three column sums (the running sum below holds the
        // same exact integers).
        using L = QY_LanesV4_Native;
        const auto* c = reinterpret_cast<const int32_t*>(puiEachColSum);
        // Both paths multiply the exact window sum by this constant and truncate; the scalar tail
        // handles the iOutLen % 4 outputs left over.
        const L::vf ninth = L::splatf(0.11111111f);
        int x = 0;
        for (; x + 4 <= iOutLen; x += 4) {
            const L::vi sum =
                L::add(L::add(L::load_i32(c + x), L::load_i32(c + x + 1)), L::load_i32(c + x + 2));
            L::store_u16(pusOut + x, L::cvt_f32_i32(L::mulf(L::cvt_i32_f32(sum), ninth)));
        }
        for (; x < iOutLen; ++x) {
            const uint32_t sum = puiEachColSum[x] + puiEachColSum[x + 1] + puiEachColSum[x + 2];
            pusOut[x] = static_cast<uint16_t>(static_cast<float>(sum) * 0.11111111f);
        }
        return;
    }
    // Running window: each step adds column x + 3 and drops column x, so sums c0..c3 give c0 + c1
    // + c2, then c1 + c2 + c3.
    uint32_t sum = puiEachColSum[0] + puiEachColSum[1] + puiEachColSum[2];
    for (int x = 0;; ++x) {
        // The largest sum, 9 x 65535, is exact in single precision.
        pusOut[x] = static_cast<uint16_t>(static_cast<float>(sum) * 0.11111111f);
        // Breaks before the update so that no sum beyond index iOutLen + 1 is read.
        if (x + 1 >= iOutLen)
            break;
        sum = sum + puiEachColSum[x + 3] - puiEachColSum[x];
    }
}

void IF_SubImgMeanFilter(uint16_t* pusImage, uint16_t* pusExpandImg, uint16_t** pusRowCache,
                         uint32_t* puiEachColSum, int iWidth, int iHeight, RECT16S rsROIRect,
                         uint32_t* puiSuccFlag) {
    // Failure is reported first, so every early return leaves IF_FAIL_INVALID_INPUT.
    if (puiSuccFlag != nullptr)
        *puiSuccFlag = IF_FAIL_INVALID_INPUT;
    if (pusImage == nullptr || pusExpandImg == nullptr || pusRowCache == nullptr ||
        puiEachColSum == nullptr || iWidth < 1 || iHeight < 1)
        return;
    // The raw region must span at least 3 x 3 pixels, checked before normalization.
    if (rsROIRect.sXR - rsROIRect.sXL < 2 || rsROIRect.sYB - rsROIRect.sYT < 2)
        return;
    const RECT16S r = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    // One border pixel on each side, giving every pixel a full 3 x 3 window.
    const int expW = iWidth + 2, expH = iHeight + 2;
    IP_ExpandImageIn2Out(pusImage, iWidth, iHeight, pusExpandImg, expW, expH);
    // Image row y is expanded row y + 1; the window of row y covers expanded rows y .. y + 2
    // and the window of column x expanded columns x .. x + 2.
    const auto expRow = [&](int ey) { return pusExpandImg + static_cast<size_t>(ey) * expW; };
    // The window of image row sYT covers expanded rows sYT .. sYT + 2.
    for (int k = 0; k < 3; ++k)
        pusRowCache[k] = expRow(r.sYT + k);
    // Sums are kept over the whole expanded width, so columns sXL .. sXR + 2 are all ready for the
    // row means.
    IF_InitColSum(puiEachColSum, pusRowCache, expW);
    const int width = r.sXR - r.sXL + 1;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        // Results go straight into pusImage; all reads come from the expanded copy, so writing in
        // place is harmless.
        IF_UpdataRowMean(pusImage + static_cast<size_t>(y) * iWidth + r.sXL, puiEachColSum + r.sXL,
                         width);
        // The last row stops here; otherwise y + 3 would reach expanded row expH, one past the
        // end.
        if (y == r.sYB)
            break;
        // Drops the top row and adds expanded row y + 3, which gives the window of image row y + 1
        // (rows y + 1 .. y + 3).
        IF_UpdataColSum(puiEachColSum, pusRowCache[0], expRow(y + 3), expW);
        pusRowCache[0] = pusRowCache[1];
        pusRowCache[1] = pusRowCache[2];
        pusRowCache[2] = expRow(y + 3);
    }
    // Success is reported only after every region row has been written.
    if (puiSuccFlag != nullptr)
        *puiSuccFlag = IF_SUCCESS;
}
