// Built with floating-point contraction off (CMakeLists.txt): the double-precision weights and
// the enhancement's products must round after every product and every addition, so that vector
// and scalar code, any thread count and the reference computations agree bit for bit.
#include "common/den_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaSimdLanes.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

void IF_CalcIntensityGaussianWeightTable(uint32_t* t, int iTableLen, float fSigma) {
    if (!t || iTableLen < 1)
        return;
    const double s = static_cast<double>(fSigma);
    const double den = 2.0 * s * s + 1e-6;
    for (int d = 0; d < iTableLen; ++d) {
        const double dd = static_cast<double>(d);
        t[d] = static_cast<uint32_t>(std::floor(kDenWeightZoom * std::exp(-(dd * dd) / den) + 0.5));
    }
}

void IF_CalcDistGaussianWeightTable(uint32_t* t, int iFilterWinW, int iFilterWinH, float fSigma) {
    if (!t || iFilterWinW < 1 || iFilterWinH < 1)
        return;
    const double s = static_cast<double>(fSigma);
    const double den = 2.0 * s * s + 1e-6;
    int k = 0;
    for (int dy = -(iFilterWinH >> 1); dy < iFilterWinH - (iFilterWinH >> 1); ++dy)
        for (int dx = -(iFilterWinW >> 1); dx < iFilterWinW - (iFilterWinW >> 1); ++dx) {
            const double r2 = static_cast<double>(dx * dx + dy * dy);
            t[k++] = static_cast<uint32_t>(std::floor(kDenWeightZoom * std::exp(-r2 / den) + 0.5));
        }
}

void IF_AdjustWeightImage(uint16_t* pusWeightImg, int iWidth, int iHeight, RECT16S rsROIRect,
                          int iWeightShiftLeft) {
    if (!pusWeightImg || iWidth < 1 || iHeight < 1 || iWeightShiftLeft < 1 ||
        iWeightShiftLeft > kDenWeightShift)
        return;
    const int Z = 1 << iWeightShiftLeft;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    // Z + 1 bins; weights above Z land in the last bin.
    int hist[kDenWeightZoom + 1];
    IP_CalcHistogramOfImageROI(pusWeightImg, iWidth, iHeight, roi, hist, Z + 1, 0);
    const int b = IP_GetLowBeginPosOfHist(hist, Z + 1, 0);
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
    const int lowCount = static_cast<int>(0.3 * hist[m]);
    int m2 = m;
    for (int i = m; i >= b; --i)
        if (hist[i] < lowCount) {
            m2 = i;
            break;
        }
    const int p = IP_GetLowBeginPosOfHistWin(
        hist, Z + 1, b, Z, static_cast<int>(0.3 * static_cast<double>(iWidth) * iHeight));
    const int c = std::min(
        {std::max(m2, b + 500), std::max(p, b + 500), static_cast<int>(0.98 * (m - b) + b)});
    float k = 0.0f, q = 0.0f;
    IP_SolveLinearEquation_32F(static_cast<float>(b), 0.0f, static_cast<float>(c),
                               static_cast<float>(Z), &k, &q);
    uint16_t map[kDenWeightZoom + 1];
    const float fz = static_cast<float>(Z);
    for (int i = 0; i <= Z; ++i) {
        if (i < b) {
            map[i] = 0;
        } else if (i < c) {
            const float kiq = k * static_cast<float>(i);
            const float y = std::max(kiq + q, 0.0f);
            const float v = fz * std::sqrt(y / fz) + 0.5f;
            map[i] = static_cast<uint16_t>(v >= 65535.0f ? 65535 : static_cast<int>(v));
        } else {
            map[i] = static_cast<uint16_t>(Z);
        }
    }
    for (int y = roi.sYT; y <= roi.sYB; ++y) {
        uint16_t* row = pusWeightImg + static_cast<size_t>(y) * iWidth;
        for (int x = roi.sXL; x <= roi.sXR; ++x)
            row[x] = map[std::min<int>(row[x], Z)];
    }
}

namespace {

// The enhancement of n pixels four at a time with the lanes L (shift 12); returns the pixels
// done.
template <class L>
int enhanceLanes(uint16_t* img, const uint16_t* low, const uint16_t* wgt, int n, int Z, float fd) {
    const int done = n & ~3;
    const typename L::vi mask = L::splat(0xFFFF), vz = L::splat(Z), zero = L::splat(0);
    const typename L::vi top = L::splat(65535);
    const typename L::vf vfd = L::splatf(fd);
    auto u16 = [&](const uint16_t* p) {
        return L::and_(L::load_s16(reinterpret_cast<const int16_t*>(p)), mask);
    };
    for (int i = 0; i < done; i += 4) {
        const typename L::vi h = u16(low + i), l = u16(img + i), w = u16(wgt + i);
        const typename L::vi gain = L::cvt_f32_i32(L::mulf(L::cvt_i32_f32(L::sub(vz, w)), vfd));
        const typename L::vi v = L::template srai<kDenWeightShift>(
            L::add(L::template slli<kDenWeightShift>(h), L::mullo(gain, L::sub(l, h))));
        L::store_u16(img + i, L::min(L::max(v, zero), top));
    }
    return done;
}

}  // namespace

void IF_ImageEnhance(uint16_t* pusImage, const uint16_t* pusLowImg, uint16_t* pusWeightImg,
                     int iWeightShiftLeft, int iWidth, int iHeight, RECT16S rsROIRect,
                     float fDetailWeight) {
    if (!pusImage || !pusLowImg || !pusWeightImg || iWidth < 1 || iHeight < 1 ||
        iWeightShiftLeft < 1 || iWeightShiftLeft > kDenWeightShift)
        return;
    IF_AdjustWeightImage(pusWeightImg, iWidth, iHeight, rsROIRect, iWeightShiftLeft);
    const int Z = 1 << iWeightShiftLeft;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    // Four 32-bit lanes where every term fits: the shift the filters use, a finite detail
    // weight whose gains stay within 28000 (the remapped weights lie in 0 .. Z), so that
    // h << 12 plus gain x (l - h) stays within int32. Equal values and full weights need no
    // test there: both give a gain term of 0.
    const bool lanes = !IF_GetExecOptions().bScalarLanes && iWeightShiftLeft == kDenWeightShift &&
                       std::isfinite(fDetailWeight) &&
                       static_cast<float>(Z) * std::fabs(fDetailWeight) <= 28000.0f;
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        for (int y = roi.sYT + y0; y < roi.sYT + y1; ++y) {
            const size_t row = static_cast<size_t>(y) * iWidth;
            int x0 = roi.sXL;
            if (lanes)
                x0 += enhanceLanes<QY_LanesV4_Native>(pusImage + row + x0, pusLowImg + row + x0,
                                                      pusWeightImg + row + x0, roi.sXR - x0 + 1, Z,
                                                      fDetailWeight);
            for (int x = x0; x <= roi.sXR; ++x) {
                const int h = pusLowImg[row + x], l = pusImage[row + x];
                const int w = pusWeightImg[row + x];
                if (l == h || w == Z) {
                    pusImage[row + x] = static_cast<uint16_t>(h);
                    continue;
                }
                const int gain = static_cast<int>(static_cast<float>(Z - w) * fDetailWeight);
                const int64_t v = ((static_cast<int64_t>(h) << iWeightShiftLeft) +
                                   static_cast<int64_t>(gain) * (l - h)) >>
                                  iWeightShiftLeft;
                pusImage[row + x] = static_cast<uint16_t>(v < 1 ? 0 : (v > 65535 ? 65535 : v));
            }
        }
    });
}

void DEN_CopyROI(uint16_t* pusImage, const uint16_t* pusLowImg, int iWidth, RECT16S r) {
    const size_t n = static_cast<size_t>(r.sXR - r.sXL + 1) * sizeof(uint16_t);
    for (int y = r.sYT; y <= r.sYB; ++y) {
        const size_t o = static_cast<size_t>(y) * iWidth + r.sXL;
        std::memcpy(pusImage + o, pusLowImg + o, n);
    }
}

}  // namespace NAMESPACE_PP
