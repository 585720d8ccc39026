// Built with floating-point contraction off (CMakeLists.txt): the single- and double-precision
// sums must round after every product and every addition, in window order, so that vector and
// scalar code, any thread count and the reference computations agree bit for bit.
#include "denoise/den_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

namespace {

// A centre pixel with either bit keeps its own value at full weight, and a neighbour with either
// bit is left out of the sums.
constexpr uint8_t kSkipFlags = 0x40 | 0x10;  // flying pixel, fusion-expanded pixel

// Uses the rectangle as given, before normalisation. For example, a region 3 columns wide (sXL 0,
// sXR 2) cannot hold a 5-wide window, so the filters return without writing anything.
bool fitsROI(RECT16S r, int w, int h) {
    return r.sXR - r.sXL + 1 >= w && r.sYB - r.sYT + 1 >= h;
}

// Filters region rows y0 to y1 - 1, counted from roi.sYT. Each pixel reads the expanded copy, and
// off[k] is the k-th window offset from the centre in that copy's row stride ew.
template <bool kFlags>
void bilateralRows(const uint16_t* ex, const FLAG_PIXEL* ef, int ew, const int* off, int n,
                   const uint32_t* inten, int L, const uint32_t* dist, float invArea, uint16_t* low,
                   uint16_t* weight, int W, RECT16S roi, int rW, int rH, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const int iy = roi.sYT + y;
        // The expanded copy has rH extra rows above and rW extra columns to the left. For a 5 x 5
        // window, region pixel (x, iy) sits at row iy + 2, column x + 2, in a copy of width W + 4.
        const size_t eRow = static_cast<size_t>(iy + rH) * ew + rW;
        for (int x = roi.sXL; x <= roi.sXR; ++x) {
            const size_t e = eRow + x;
            const size_t o = static_cast<size_t>(iy) * W + x;
            const int c = ex[e];
            // A flagged centre keeps its value and gets the full weight 4096.
            if (kFlags && (ef[e].ucFlagValue & kSkipFlags)) {
                low[o] = static_cast<uint16_t>(c);
                weight[o] = static_cast<uint16_t>(kDenWeightZoom);
                continue;
            }
            uint64_t ws = 0;
            float fs = 0.0f;
            for (int k = 0; k < n; ++k) {
                const int q = ex[e + off[k]];
                const int d = q > c ? q - c : c - q;
                // d >= L would read past the intensity table, so such neighbours are skipped.
                if (d >= L || (kFlags && (ef[e + off[k]].ucFlagValue & kSkipFlags)))
                    continue;
                // Both tables hold at most 4096 (the exponent is at most 0), so the product is at
                // most 2^24 and fits in 32 bits.
                const uint32_t w = inten[d] * dist[k];
                ws += w;
                // The product is rounded to float before it is added, matching the AVX2 lanes bit
                // for bit.
                const float prod = static_cast<float>(w) * static_cast<float>(q);
                fs += prod;
            }
            // With no contributing neighbour, the pixel keeps its value and gets weight 0 rather
            // than dividing by zero.
            if (ws == 0) {
                low[o] = static_cast<uint16_t>(c);
                weight[o] = 0;
                continue;
            }
            const float v = std::floor(fs / static_cast<float>(ws));
            low[o] = static_cast<uint16_t>(v >= 65535.0f ? 65535
                                                         : (v <= 0.0f ? 0 : static_cast<int>(v)));
            // The weight is the mean weight per window pixel, shifted down by 12. For a 2 x 2
            // window where every w is 4096 * 4096, ws = 2^26, ws / 4 = 2^24, and 2^24 >> 12 =
            // 4096.
            weight[o] = static_cast<uint16_t>(static_cast<int>(static_cast<float>(ws) * invArea) >>
                                              kDenWeightShift);
        }
    }
}

}  // namespace

void IF_CalcIntensityGaussianWeightTable(uint32_t* t, int iTableLen, float fSigma) {
    if (!t || iTableLen < 1)
        return;
    const double s = static_cast<double>(fSigma);
    // The 1e-6 keeps sigma 0 from dividing by zero. Entry 0 is then 4096 and every later entry
    // rounds to 0.
    const double den = 2.0 * s * s + 1e-6;
    for (int d = 0; d < iTableLen; ++d) {
        const double dd = static_cast<double>(d);
        // floor(x + 0.5) rounds half up. For sigma 10 and d = 10: exp(-100 / 200) * 4096 ≈
        // 2484.35, giving 2484.
        t[d] = static_cast<uint32_t>(std::floor(kDenWeightZoom * std::exp(-(dd * dd) / den) + 0.5));
    }
}

void IF_CalcDistGaussianWeightTable(uint32_t* t, int iFilterWinW, int iFilterWinH, float fSigma) {
    if (!t || iFilterWinW < 1 || iFilterWinH < 1)
        return;
    const double s = static_cast<double>(fSigma);
    const double den = 2.0 * s * s + 1e-6;
    int k = 0;
    // For an even width the window reaches one further to the negative side. With W = 4, dx runs
    // from -2 to 1, matching a centre at column W >> 1.
    for (int dy = -(iFilterWinH >> 1); dy < iFilterWinH - (iFilterWinH >> 1); ++dy)
        for (int dx = -(iFilterWinW >> 1); dx < iFilterWinW - (iFilterWinW >> 1); ++dx) {
            const double r2 = static_cast<double>(dx * dx + dy * dy);
            t[k++] = static_cast<uint32_t>(std::floor(kDenWeightZoom * std::exp(-r2 / den) + 0.5));
        }
}

// Checks its inputs, caps the window, builds border-replicated copies of the image and flags plus
// the window offsets, then filters the region in row bands. Each band reads only the expanded
// copies and writes only its own rows of low and weight.
void IF_ImageBilteralFilter(const uint16_t* pusImage, const FLAG_PIXEL* pucFlag,
                            uint16_t* pusLowImg, uint16_t* pusWeightImg, uint16_t* pusExpandImg,
                            FLAG_PIXEL* pucExpandFlag, int* piCoorShift,
                            const uint32_t* puiIntensityGWT, int iIntensityLen,
                            const uint32_t* puiDistGWT, int iWidth, int iHeight, RECT16S rsROIRect,
                            int iFilterWinW, int iFilterWinH) {
    if (!pusImage || !pusLowImg || !pusWeightImg || !pusExpandImg || !piCoorShift ||
        !puiIntensityGWT || !puiDistGWT || (pucFlag && !pucExpandFlag) || iWidth < 1 ||
        iHeight < 1 || iIntensityLen < 1)
        return;
    // Each side is capped at kDenFilterWinSideMax before the window is limited by area.
    int fw = std::min(iFilterWinW, kDenFilterWinSideMax);
    int fh = std::min(iFilterWinH, kDenFilterWinSideMax);
    IF_GetLimitedFilterWinSize(&fw, &fh, IF_FILTER_WIN_SIZE_MAX);
    // A single-pixel window, or a region smaller than the window, leaves both outputs untouched.
    if (fw < 1 || fh < 1 || fw * fh <= 1 || !fitsROI(rsROIRect, fw, fh))
        return;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    const int rW = fw >> 1, rH = fh >> 1;
    // Padding by the window size minus 1 gives, for example, a 644 x 484 copy of a 640 x 480 image
    // under a 5 x 5 window.
    const int ew = iWidth + fw - 1, eh = iHeight + fh - 1;
    IP_ExpandImageIn2Out(pusImage, iWidth, iHeight, pusExpandImg, ew, eh);
    if (pucFlag)
        IP_ExpandImageIn2Out(pucFlag, iWidth, iHeight, pucExpandFlag, ew, eh);
    int n = 0;
    // n receives how many offsets were written, and so how many distance weights are used.
    IF_CalcCoorShiftInFilterWin(piCoorShift, &n, ew, rW, rH, fw, fh);
    const float invArea = 1.0f / static_cast<float>(fw * fh);
    // Bands cover the region's rows, and y0 and y1 are relative to its top row.
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        if (pucFlag)
            bilateralRows<true>(pusExpandImg, pucExpandFlag, ew, piCoorShift, n, puiIntensityGWT,
                                iIntensityLen, puiDistGWT, invArea, pusLowImg, pusWeightImg, iWidth,
                                roi, rW, rH, y0, y1);
        else
            bilateralRows<false>(pusExpandImg, nullptr, ew, piCoorShift, n, puiIntensityGWT,
                                 iIntensityLen, puiDistGWT, invArea, pusLowImg, pusWeightImg,
                                 iWidth, roi, rW, rH, y0, y1);
    });
}

// The window is clipped to the region instead of padded, so edge pixels average fewer neighbours.
void IF_ImageUnilateralFilter(const uint16_t* pusImage, const uint16_t* pusJointImage,
                              uint16_t* pusLowImg, uint16_t* pusWeightImg,
                              const uint32_t* puiIntensityGWT, int iIntensityLen, int iWidth,
                              int iHeight, RECT16S rsROIRect, int iFilterWinW, int iFilterWinH) {
    if (!pusImage || !pusLowImg || !pusWeightImg || !puiIntensityGWT || iWidth < 1 || iHeight < 1 ||
        iIntensityLen < 1)
        return;
    int fw = iFilterWinW, fh = iFilterWinH;
    IF_GetLimitedFilterWinSize(&fw, &fh, IF_FILTER_WIN_SIZE_MAX);
    if (fw < 1 || fh < 1 || fw * fh <= 1 || !fitsROI(rsROIRect, fw, fh))
        return;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    // Weights come from differences in J, while the values averaged come from pusImage.
    const uint16_t* J = pusJointImage ? pusJointImage : pusImage;
    const bool whole =
        roi.sXL == 0 && roi.sYT == 0 && roi.sXR == iWidth - 1 && roi.sYB == iHeight - 1;
    // Pixels outside the region must equal the input in the low image. When low and input are the
    // same buffer, this is already so.
    if (!whole && pusLowImg != pusImage)
        std::memcpy(pusLowImg, pusImage, static_cast<size_t>(iWidth) * iHeight * sizeof(uint16_t));
    const int rW = fw >> 1, rH = fh >> 1;
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        for (int y = roi.sYT + y0; y < roi.sYT + y1; ++y) {
            // Clip the window rows to the region. At y = sYT with rH = 2, the rows run from sYT to
            // sYT + 2.
            const int ya = std::max<int>(roi.sYT, y - rH);
            const int yb = std::min<int>(roi.sYB, y - rH + fh - 1);
            for (int x = roi.sXL; x <= roi.sXR; ++x) {
                const int xa = std::max<int>(roi.sXL, x - rW);
                const int xb = std::min<int>(roi.sXR, x - rW + fw - 1);
                const size_t o = static_cast<size_t>(y) * iWidth + x;
                const int c = J[o];
                uint32_t ws = 0;
                double fs = 0.0;
                for (int qy = ya; qy <= yb; ++qy) {
                    const size_t row = static_cast<size_t>(qy) * iWidth;
                    for (int qx = xa; qx <= xb; ++qx) {
                        const int j = J[row + qx];
                        const int d = j > c ? j - c : c - j;
                        if (d >= iIntensityLen)
                            continue;
                        const uint32_t w = puiIntensityGWT[d];
                        ws += w;
                        const double prod = static_cast<double>(w) * pusImage[row + qx];
                        fs += prod;
                    }
                }
                // Window pixels actually visited, for example 3 x 3 = 9 at a region corner under a
                // 5 x 5 window.
                const uint32_t count = static_cast<uint32_t>((yb - ya + 1) * (xb - xa + 1));
                if (ws == 0) {
                    pusLowImg[o] = pusImage[o];
                    pusWeightImg[o] = 0;
                    continue;
                }
                // v is never negative, so the cast truncates toward zero.
                const double v = fs / ws;
                pusLowImg[o] = static_cast<uint16_t>(v >= 65535.0 ? 65535 : static_cast<int>(v));
                // The mean weight per visited pixel, held to 65535.
                const uint32_t wt = ws / count;
                pusWeightImg[o] = static_cast<uint16_t>(wt > 65535u ? 65535u : wt);
            }
        }
    });
}

void IF_AdjustWeightImage(uint16_t* pusWeightImg, int iWidth, int iHeight, RECT16S rsROIRect,
                          int iWeightShiftLeft) {
    if (!pusWeightImg || iWidth < 1 || iHeight < 1 || iWeightShiftLeft < 1 ||
        iWeightShiftLeft > kDenWeightShift)
        return;
    // Shift 12 gives Z = 4096 and a histogram of 4097 bins.
    const int Z = 1 << iWeightShiftLeft;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    // Z + 1 bins; weights above Z land in the last bin.
    int hist[kDenWeightZoom + 1];
    IP_CalcHistogramOfImageROI(pusWeightImg, iWidth, iHeight, roi, hist, Z + 1, 0);
    const int b = IP_GetLowBeginPosOfHist(hist, Z + 1, 0);
    // Finds the tallest bin from `from` to Z. Because of >=, ties go to the later bin: if bins 3
    // and 7 tie, 7 wins.
    auto peak = [&](int from) {
        int m = from;
        for (int i = from; i <= Z; ++i)
            if (hist[i] >= hist[m])
                m = i;
        return m;
    };
    int m = peak(b);
    // A peak within 500 of the lowest weight is searched again above it; when nothing lies
    // above (the lowest weight beyond Z - 500, as in flat regions) the first peak stays.
    if (m - b <= 499 && b + 500 <= Z)
        m = peak(b + 500);
    // Scans down from the peak for the first bin under 30% of its count. If none is found by b, m2
    // stays at the peak.
    const int lowCount = static_cast<int>(0.3 * hist[m]);
    int m2 = m;
    for (int i = m; i >= b; --i)
        if (hist[i] < lowCount) {
            m2 = i;
            break;
        }
    // The pixel threshold is 30% of the whole image, not of the region.
    const int p = IP_GetLowBeginPosOfHistWin(
        hist, Z + 1, b, Z, static_cast<int>(0.3 * static_cast<double>(iWidth) * iHeight));
    // The cut is the smallest of three candidates. For b = 100, m = 2100, m2 = 1500 and p = 1800,
    // the choices are 1500, 1800 and 2060, so c = 1500.
    const int c = std::min(
        {std::max(m2, b + 500), std::max(p, b + 500), static_cast<int>(0.98 * (m - b) + b)});
    float k = 0.0f, q = 0.0f;
    IP_SolveLinearEquation_32F(static_cast<float>(b), 0.0f, static_cast<float>(c),
                               static_cast<float>(Z), &k, &q);
    uint16_t map[kDenWeightZoom + 1];
    const float fz = static_cast<float>(Z);
    // Weights below b map to 0, weights from c up map to Z, and weights in between follow Z *
    // sqrt((k i + q) / Z). For Z = 4096, a line value of 1024 maps to 2048.
    for (int i = 0; i <= Z; ++i) {
        if (i < b) {
            map[i] = 0;
        } else if (i < c) {
            const float kiq = k * static_cast<float>(i);
            // Clamping the line at 0 keeps sqrt from getting a negative argument.
            const float y = std::max(kiq + q, 0.0f);
            const float v = fz * std::sqrt(y / fz) + 0.5f;
            map[i] = static_cast<uint16_t>(v >= 65535.0f ? 65535 : static_cast<int>(v));
        } else {
            map[i] = static_cast<uint16_t>(Z);
        }
    }
    // Applies the map to the region only, reading any weight above Z as Z.
    for (int y = roi.sYT; y <= roi.sYB; ++y) {
        uint16_t* row = pusWeightImg + static_cast<size_t>(y) * iWidth;
        for (int x = roi.sXL; x <= roi.sXR; ++x)
            row[x] = map[std::min<int>(row[x], Z)];
    }
}

void IF_ImageEnhance(uint16_t* pusImage, const uint16_t* pusLowImg, uint16_t* pusWeightImg,
                     int iWeightShiftLeft, int iWidth, int iHeight, RECT16S rsROIRect,
                     float fDetailWeight) {
    if (!pusImage || !pusLowImg || !pusWeightImg || iWidth < 1 || iHeight < 1 ||
        iWeightShiftLeft < 1 || iWeightShiftLeft > kDenWeightShift)
        return;
    // The weight image is remapped in place before it is used, so the caller's weights change.
    IF_AdjustWeightImage(pusWeightImg, iWidth, iHeight, rsROIRect, iWeightShiftLeft);
    const int Z = 1 << iWeightShiftLeft;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        for (int y = roi.sYT + y0; y < roi.sYT + y1; ++y) {
            const size_t row = static_cast<size_t>(y) * iWidth;
            for (int x = roi.sXL; x <= roi.sXR; ++x) {
                const int h = pusLowImg[row + x], l = pusImage[row + x];
                const int w = pusWeightImg[row + x];
                if (l == h || w == Z) {
                    pusImage[row + x] = static_cast<uint16_t>(h);
                    continue;
                }
                // Blends the low value back toward the input in proportion to Z - w. For Z = 4096,
                // w = 2048, fDetailWeight = 1, h = 1000 and l = 1100: gain = 2048, and v =
                // (4096000 + 204800) >> 12 = 1050.
                const int gain = static_cast<int>(static_cast<float>(Z - w) * fDetailWeight);
                // The sum is formed in 64 bits, so h << shift plus gain * (l - h) is not limited
                // to int.
                const int64_t v = ((static_cast<int64_t>(h) << iWeightShiftLeft) +
                                   static_cast<int64_t>(gain) * (l - h)) >>
                                  iWeightShiftLeft;
                pusImage[row + x] = static_cast<uint16_t>(v < 1 ? 0 : (v > 65535 ? 65535 : v));
            }
        }
    });
}

void DEN_CopyROI(uint16_t* pusImage, const uint16_t* pusLowImg, int iWidth, RECT16S r) {
    // The rectangle is used without normalisation, so it must already lie inside the image.
    const size_t n = static_cast<size_t>(r.sXR - r.sXL + 1) * sizeof(uint16_t);
    for (int y = r.sYT; y <= r.sYB; ++y) {
        const size_t o = static_cast<size_t>(y) * iWidth + r.sXL;
        std::memcpy(pusImage + o, pusLowImg + o, n);
    }
}

}  // namespace NAMESPACE_PP
