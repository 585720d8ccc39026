// Built with floating-point contraction off (CMakeLists.txt): the single- and double-precision
// sums must round after every product and every addition, in window order, so that vector and
// scalar code, any thread count and the reference computations agree bit for bit.
#include "modules/bf/bf_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "modules/bf/bf_lanes.h"

#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

namespace {

constexpr uint8_t kSkipFlags = 0x40 | 0x10;  // flying pixel, fusion-expanded pixel

// True when the region, whose corners are inclusive, is at least w wide and h tall; sXL 0 and sXR
// 9 give width 10, so a 21-wide window fails and the filter returns without writing anything.
bool fitsROI(RECT16S r, int w, int h) {
    return r.sXR - r.sXL + 1 >= w && r.sYB - r.sYT + 1 >= h;
}

// One pixel's result from its window sums: a flagged pixel keeps its value, an empty window
// too (weight 0). fs sums w (q - c), the neighbours relative to the centre c, so that the
// single-precision sum is exactly 0 on a flat window and small where the window is nearly
// flat: summing w q instead lost the last code to rounding (a 21 x 21 window's sums exceed
// 2^32 weight units, and the floor of 999.99997 is 999 on a flat 1,000 image).
inline void bilateralFinish(int c, bool skip, uint64_t ws, float fs, float invArea, uint16_t* low,
                            uint16_t* weight) {
    // Both early cases keep the centre value, but a flagged centre reports the full weight
    // kDenWeightZoom while an empty window reports 0.
    if (skip) {
        *low = static_cast<uint16_t>(c);
        *weight = static_cast<uint16_t>(kDenWeightZoom);
        return;
    }
    if (ws == 0) {
        *low = static_cast<uint16_t>(c);
        *weight = 0;
        return;
    }
    // fs / ws is the weighted mean offset from c, and floor rounds toward minus infinity: c =
    // 1000, fs = -5, ws = 2 gives floor(-2.5) = -3 and low 997. The result is clamped to 0..65535,
    // and the weight is ws times 1 / area in float, truncated, then shifted right by
    // kDenWeightShift.
    const float v = static_cast<float>(c) + std::floor(fs / static_cast<float>(ws));
    *low = static_cast<uint16_t>(v >= 65535.0f ? 65535 : (v <= 0.0f ? 0 : static_cast<int>(v)));
    *weight = static_cast<uint16_t>(static_cast<int>(static_cast<float>(ws) * invArea) >>
                                    kDenWeightShift);
}

#if defined(__SSE2__)
// Eight pixels at a time; the intensity weights are looked up lane by lane, the neighbour's
// flags and d >= iInten give a zero weight (adding +0 leaves a non-negative sum unchanged).
template <bool kFlags>
int bilateralSumsSse2(const DEN_BilateralLanesJob& j, size_t e0, int count, uint32_t* wsOut,
                      float* fsOut) {
    // count rounded down to a multiple of 8; count 61 gives 56, and the caller finishes the last 5
    // pixels with the one-pixel loop.
    const int done = count & ~7;
    const __m128i zero = _mm_setzero_si128();
    // Subtracting the saturated excess d - iInten from d yields min(d, iInten), so every lookup
    // stays within the iInten + 1 table entries, whose last is 0.
    const __m128i clamp = _mm_set1_epi16(static_cast<short>(j.iInten));
    const __m128i skip = _mm_set1_epi16(kSkipFlags);
    const uint16_t* ex = j.pusExpand;
    const uint16_t* tab = j.pusInten;
    for (int i = 0; i < done; i += 8) {
        const size_t e = e0 + i;
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ex + e));
        __m128i ws0 = zero, ws1 = zero;
        __m128 fs0 = _mm_setzero_ps(), fs1 = _mm_setzero_ps();
        for (int k = 0; k < j.iLen; ++k) {
            const size_t at = e + j.piOff[k];
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ex + at));
            // One of the two saturating differences is 0, so their OR is |q - c| with no signed
            // overflow on 16-bit codes.
            const __m128i d = _mm_or_si128(_mm_subs_epu16(q, c), _mm_subs_epu16(c, q));
            const __m128i dc = _mm_sub_epi16(d, _mm_subs_epu16(d, clamp));  // min(d, iInten)
            // SSE2 has no gather: each lane's index is extracted and its table entry inserted one
            // lane at a time.
            __m128i wi = _mm_cvtsi32_si128(tab[_mm_extract_epi16(dc, 0)]);
            wi = _mm_insert_epi16(wi, tab[_mm_extract_epi16(dc, 1)], 1);
            wi = _mm_insert_epi16(wi, tab[_mm_extract_epi16(dc, 2)], 2);
            wi = _mm_insert_epi16(wi, tab[_mm_extract_epi16(dc, 3)], 3);
            wi = _mm_insert_epi16(wi, tab[_mm_extract_epi16(dc, 4)], 4);
            wi = _mm_insert_epi16(wi, tab[_mm_extract_epi16(dc, 5)], 5);
            wi = _mm_insert_epi16(wi, tab[_mm_extract_epi16(dc, 6)], 6);
            wi = _mm_insert_epi16(wi, tab[_mm_extract_epi16(dc, 7)], 7);
            if (kFlags) {
                // Eight flag bytes widened to 16-bit lanes; the compare mask keeps a lane's weight
                // only where neither skip bit is set.
                const __m128i f = _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(j.pucFlag + at)), zero);
                wi = _mm_and_si128(wi, _mm_cmpeq_epi16(_mm_and_si128(f, skip), zero));
            }
            const __m128i dk = _mm_set1_epi16(static_cast<short>(j.pusDist[k]));
            // The low and high halves of each 16 x 16-bit product are interleaved into eight exact
            // 32-bit weights; the table check keeps each below 2^31, so the signed conversion to
            // float below reads the same value the scalar loop converts.
            const __m128i lo = _mm_mullo_epi16(wi, dk), hi = _mm_mulhi_epu16(wi, dk);
            const __m128i w0 = _mm_unpacklo_epi16(lo, hi), w1 = _mm_unpackhi_epi16(lo, hi);
            // 32-bit lane sums are enough because the table check keeps every window's total below
            // 2^32.
            ws0 = _mm_add_epi32(ws0, w0);
            ws1 = _mm_add_epi32(ws1, w1);
            // q - c is formed as a signed 32-bit value, like the scalar q - c, then converted,
            // multiplied and added with one rounding per step in window order.
            const __m128 q0 = _mm_cvtepi32_ps(
                _mm_sub_epi32(_mm_unpacklo_epi16(q, zero), _mm_unpacklo_epi16(c, zero)));
            const __m128 q1 = _mm_cvtepi32_ps(
                _mm_sub_epi32(_mm_unpackhi_epi16(q, zero), _mm_unpackhi_epi16(c, zero)));
            fs0 = _mm_add_ps(fs0, _mm_mul_ps(_mm_cvtepi32_ps(w0), q0));
            fs1 = _mm_add_ps(fs1, _mm_mul_ps(_mm_cvtepi32_ps(w1), q1));
        }
        // Sums land at the chunk-relative index i; the caller turns them into results with
        // bilateralFinish.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wsOut + i), ws0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wsOut + i + 4), ws1);
        _mm_storeu_ps(fsOut + i, fs0);
        _mm_storeu_ps(fsOut + i + 4, fs1);
    }
    return done;
}
#endif

// Which path computes window sums: the one-pixel loop, SSE2 lanes whose sums this file finishes,
// or AVX2 lanes that write finished pixels themselves.
enum class BfLanes { kScalar, kSse2, kAvx2 };

// Handles region rows y0 .. y1 - 1, counted from the region top; e indexes the expanded image and
// o the output image of row length W.
template <bool kFlags>
void bilateralRows(const uint16_t* ex, const FLAG_PIXEL* ef, int ew, const int* off, int n,
                   const uint32_t* inten, int L, const uint32_t* dist, float invArea, uint16_t* low,
                   uint16_t* weight, int W, RECT16S roi, int rW, int rH, int y0, int y1,
                   BfLanes lanes, const DEN_BilateralLanesJob& job) {
    // Lane sums are staged in 64-entry stack arrays, so each row is taken in chunks of at most 64
    // pixels.
    constexpr int kChunk = 64;
    uint32_t wsLanes[kChunk];
    float fsLanes[kChunk];
    for (int y = y0; y < y1; ++y) {
        const int iy = roi.sYT + y;
        // Region pixel (x, iy) sits at (x + rW, iy + rH) in the expanded image, where its whole
        // window exists through the replicated border.
        const size_t eRow = static_cast<size_t>(iy + rH) * ew + rW;
        int x = roi.sXL;
        // Lanes first (the expanded image needs no clamping anywhere), the rest one at a time.
        while (lanes != BfLanes::kScalar && x <= roi.sXR) {
            const int count = std::min(kChunk, roi.sXR - x + 1);
            int done = 0;
#if defined(__SSE2__)
            if (lanes == BfLanes::kSse2)
                done = bilateralSumsSse2<kFlags>(job, eRow + x, count, wsLanes, fsLanes);
#endif
            // The AVX2 path writes low and weight directly and returns a multiple of 16; a short
            // return leaves the chunk's tail to the one-pixel loop starting at the advanced x.
            if (lanes == BfLanes::kAvx2) {
                const size_t o = static_cast<size_t>(iy) * W + x;
                done = DEN_BilateralRowAvx2(job, eRow + x, count, invArea, low + o, weight + o);
                x += done;
                if (done < count)
                    break;
                continue;
            }
            for (int i = 0; i < done; ++i) {
                const size_t e = eRow + x + i;
                const size_t o = static_cast<size_t>(iy) * W + x + i;
                // The centre's own flag decides the skip case; the neighbours' flags were already
                // applied inside the lane sums.
                bilateralFinish(ex[e], kFlags && (ef[e].ucFlagValue & kSkipFlags), wsLanes[i],
                                fsLanes[i], invArea, low + o, weight + o);
            }
            x += done;
            // A partial chunk means the lanes stopped short of a full group; the remaining pixels
            // of the row go one at a time.
            if (done < count)
                break;
        }
        // The one-pixel loop: the whole row when lanes are kScalar, otherwise only the pixels the
        // lanes left.
        for (; x <= roi.sXR; ++x) {
            const size_t e = eRow + x;
            const size_t o = static_cast<size_t>(iy) * W + x;
            const int c = ex[e];
            if (kFlags && (ef[e].ucFlagValue & kSkipFlags)) {
                bilateralFinish(c, true, 0, 0.0f, invArea, low + o, weight + o);
                continue;
            }
            uint64_t ws = 0;
            float fs = 0.0f;
            for (int k = 0; k < n; ++k) {
                const int q = ex[e + off[k]];
                const int d = q > c ? q - c : c - q;
                // The intensity table has L entries, so d >= L adds nothing, as the lanes' zero
                // entry at index L does; flagged neighbours are dropped the same way.
                if (d >= L || (kFlags && (ef[e + off[k]].ucFlagValue & kSkipFlags)))
                    continue;
                // The product is formed in 32 bits and accumulated into the 64-bit weight sum.
                const uint32_t w = inten[d] * dist[k];
                ws += w;
                // w and q - c are converted separately and their product rounded before the
                // addition, the float sequence the lane paths reproduce.
                const float prod = static_cast<float>(w) * static_cast<float>(q - c);
                fs += prod;
            }
            bilateralFinish(c, false, ws, fs, invArea, low + o, weight + o);
        }
    }
}

// The lane paths' narrowed tables, on the caller's stack (no allocation per frame): room for
// the intensity tables the module builds (at most 3000 entries) and the largest window.
struct BilateralLanesTables {
    static constexpr int kIntenMax = 3000;
    uint16_t inten16[kIntenMax + 1];
    uint32_t inten32[kIntenMax + 1];
    uint16_t dist16[IF_FILTER_WIN_SIZE_MAX];
};

// Fills the narrowed tables when every weight fits 16 bits, every product 31 bits and every
// window's weight sum 32 bits, and the intensity table fits the room; false otherwise (the
// one-pixel loop then runs).
bool bilateralLanesTables(const uint32_t* inten, int L, const uint32_t* dist, int n,
                          BilateralLanesTables* t, int* clampIndex) {
    // Tables too large for the stack room: false, and the one-pixel loop runs.
    if (L > BilateralLanesTables::kIntenMax || n > IF_FILTER_WIN_SIZE_MAX)
        return false;
    // Entry L is 0 and stands for every d >= L after the lanes' min(d, L): L = 100 copies entries
    // 0 .. 99 and sets entry 100 to 0.
    const int ci = L;
    uint64_t maxI = 0, maxD = 0;
    for (int i = 0; i <= ci; ++i) {
        const uint32_t v = i < L ? inten[i] : 0u;
        maxI = std::max<uint64_t>(maxI, v);
        // The 16-bit copies may truncate, but then the range checks below return false and the
        // narrowed tables are never used.
        t->inten16[i] = static_cast<uint16_t>(v);
        t->inten32[i] = v;
    }
    for (int k = 0; k < n; ++k) {
        maxD = std::max<uint64_t>(maxD, dist[k]);
        t->dist16[k] = static_cast<uint16_t>(dist[k]);
    }
    *clampIndex = ci;
    // Example: with n = 441, maxI x maxD must stay below 2^32 / 441, about 9.74 million; maxI
    // 65535 with maxD 32768 already fails the 2^31 product test.
    return maxI <= 65535 && maxD <= 65535 && maxI * maxD < (uint64_t{1} << 31) &&
           maxI * maxD * static_cast<uint64_t>(n) < (uint64_t{1} << 32);
}

}  // namespace

#if !defined(QY_POSTPROC_AVX2)
// Builds without the AVX2 unit: the eight-lane or one-pixel paths run.
int DEN_BilateralRowAvx2(const DEN_BilateralLanesJob&, size_t, int, float, uint16_t*, uint16_t*) {
    // Without the AVX2 unit the row calls do no pixels, and DEN_HasAvx2Bilateral returning false
    // keeps kAvx2 from being chosen at all.
    return 0;
}
int DEN_UnilateralRowAvx2(const DEN_UnilateralLanesJob&, size_t, int, uint16_t*, uint16_t*) {
    return 0;
}
bool DEN_HasAvx2Bilateral() {
    return false;
}
#endif

void IF_ImageBilteralFilter(const uint16_t* pusImage, const FLAG_PIXEL* pucFlag,
                            uint16_t* pusLowImg, uint16_t* pusWeightImg, uint16_t* pusExpandImg,
                            FLAG_PIXEL* pucExpandFlag, int* piCoorShift,
                            const uint32_t* puiIntensityGWT, int iIntensityLen,
                            const uint32_t* puiDistGWT, int iWidth, int iHeight, RECT16S rsROIRect,
                            int iFilterWinW, int iFilterWinH) {
    // A null required pointer or a non-positive size returns with no output written; flags are
    // optional but need an expanded flag buffer when given.
    if (!pusImage || !pusLowImg || !pusWeightImg || !pusExpandImg || !piCoorShift ||
        !puiIntensityGWT || !puiDistGWT || (pucFlag && !pucExpandFlag) || iWidth < 1 ||
        iHeight < 1 || iIntensityLen < 1)
        return;
    // Each side is capped at kDenFilterWinSideMax first, then IF_GetLimitedFilterWinSize limits
    // the area to IF_FILTER_WIN_SIZE_MAX.
    int fw = std::min(iFilterWinW, kDenFilterWinSideMax);
    int fh = std::min(iFilterWinH, kDenFilterWinSideMax);
    IF_GetLimitedFilterWinSize(&fw, &fh, IF_FILTER_WIN_SIZE_MAX);
    // A one-pixel window or a region smaller than the window returns with the outputs untouched.
    if (fw < 1 || fh < 1 || fw * fh <= 1 || !fitsROI(rsROIRect, fw, fh))
        return;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    const int rW = fw >> 1, rH = fh >> 1;
    // The expanded image adds the window minus one on each axis: 640 x 480 with a 5 x 5 window
    // gives 644 x 484, two replicated pixels on every side.
    const int ew = iWidth + fw - 1, eh = iHeight + fh - 1;
    IP_ExpandImageIn2Out(pusImage, iWidth, iHeight, pusExpandImg, ew, eh);
    if (pucFlag)
        IP_ExpandImageIn2Out(pucFlag, iWidth, iHeight, pucExpandFlag, ew, eh);
    int n = 0;
    // Offsets are in expanded-image units (row length ew), and n receives the window pixel count.
    IF_CalcCoorShiftInFilterWin(piCoorShift, &n, ew, rW, rH, fw, fh);
    // One over the window area after capping, e.g. 1 / 25 for 5 x 5.
    const float invArea = 1.0f / static_cast<float>(fw * fh);
    BfLanes lanes = BfLanes::kScalar;
    BilateralLanesTables tables;
    // The table pointers stay null and iInten 0 until the lane check passes; bilateralLanesTables
    // writes the clamp index straight into job.iInten.
    DEN_BilateralLanesJob job{pusExpandImg,
                              reinterpret_cast<const uint8_t*>(pucExpandFlag),
                              piCoorShift,
                              n,
                              nullptr,
                              nullptr,
                              0,
                              nullptr};
    const IF_ExecOptions opt = IF_GetExecOptions();
    // bScalarLanes forces the one-pixel loop; so does a failed table check.
    if (!opt.bScalarLanes &&
        bilateralLanesTables(puiIntensityGWT, iIntensityLen, puiDistGWT, n, &tables, &job.iInten)) {
        job.pusInten = tables.inten16;
        job.puiInten = tables.inten32;
        job.pusDist = tables.dist16;
#if defined(__SSE2__)
        lanes = BfLanes::kSse2;
#endif
        // bNarrowLanes keeps the SSE2 lanes even when the AVX2 unit is present and runs.
        if (!opt.bNarrowLanes && DEN_HasAvx2Bilateral())
            lanes = BfLanes::kAvx2;
    }
    // pucExpandFlag may be non-null without input flags; clearing job.pucFlag makes the lane paths
    // treat every pixel as unflagged, matching bilateralRows<false>.
    if (!pucFlag)
        job.pucFlag = nullptr;
    // Each band writes only its own output rows and reads only the expanded copies, so bands do
    // not depend on each other.
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        if (pucFlag)
            bilateralRows<true>(pusExpandImg, pucExpandFlag, ew, piCoorShift, n, puiIntensityGWT,
                                iIntensityLen, puiDistGWT, invArea, pusLowImg, pusWeightImg, iWidth,
                                roi, rW, rH, y0, y1, lanes, job);
        else
            bilateralRows<false>(pusExpandImg, nullptr, ew, piCoorShift, n, puiIntensityGWT,
                                 iIntensityLen, puiDistGWT, invArea, pusLowImg, pusWeightImg,
                                 iWidth, roi, rW, rH, y0, y1, lanes, job);
    });
}

void IF_ImageUnilateralFilter(const uint16_t* pusImage, const uint16_t* pusJointImage,
                              uint16_t* pusLowImg, uint16_t* pusWeightImg,
                              const uint32_t* puiIntensityGWT, int iIntensityLen, int iWidth,
                              int iHeight, RECT16S rsROIRect, int iFilterWinW, int iFilterWinH) {
    // pusJointImage is optional; the image itself supplies the weights when it is null.
    if (!pusImage || !pusLowImg || !pusWeightImg || !puiIntensityGWT || iWidth < 1 || iHeight < 1 ||
        iIntensityLen < 1)
        return;
    // Unlike the bilateral filter there is no per-side cap; only the area limit applies.
    int fw = iFilterWinW, fh = iFilterWinH;
    IF_GetLimitedFilterWinSize(&fw, &fh, IF_FILTER_WIN_SIZE_MAX);
    if (fw < 1 || fh < 1 || fw * fh <= 1 || !fitsROI(rsROIRect, fw, fh))
        return;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    const uint16_t* J = pusJointImage ? pusJointImage : pusImage;
    const bool whole =
        roi.sXL == 0 && roi.sYT == 0 && roi.sXR == iWidth - 1 && roi.sYB == iHeight - 1;
    // Pixels outside a partial region keep the input values in the low image; the weight image
    // outside the region is not written.
    if (!whole && pusLowImg != pusImage)
        std::memcpy(pusLowImg, pusImage, static_cast<size_t>(iWidth) * iHeight * sizeof(uint16_t));
    const int rW = fw >> 1, rH = fh >> 1;
    // The one-pixel rule (the reference of the fast paths): the window cut to the region, the
    // sums in double.
    auto onePixel = [&](int x, int y) {
        // The window is clipped to the region: at y = sYT with fh = 5 and rH = 2, rows sYT .. sYT
        // + 2 remain, three rows.
        const int ya = std::max<int>(roi.sYT, y - rH);
        const int yb = std::min<int>(roi.sYB, y - rH + fh - 1);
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
        // The clipped pixel count, so a border pixel's weight divides by fewer pixels than the
        // full window.
        const uint32_t count = static_cast<uint32_t>((yb - ya + 1) * (xb - xa + 1));
        if (ws == 0) {
            pusLowImg[o] = pusImage[o];
            pusWeightImg[o] = 0;
            return;
        }
        // v is non-negative, so truncation equals floor; values from 65535 up saturate.
        const double v = fs / ws;
        pusLowImg[o] = static_cast<uint16_t>(v >= 65535.0 ? 65535 : static_cast<int>(v));
        const uint32_t wt = ws / count;
        pusWeightImg[o] = static_cast<uint16_t>(wt > 65535u ? 65535u : wt);
    };
    // Pixels whose whole window lies in the region: the window offsets once, the sums in exact
    // integers (the double sums above hold integers below 2^53, and the floor of their quotient
    // is the integer quotient). Sixteen AVX2 lanes where the 32-bit sums cannot overflow, one
    // pixel at a time otherwise.
    const int n = fw * fh;
    int off[IF_FILTER_WIN_SIZE_MAX];
    // Offsets in image row length, row by row; they hold only for pixels whose full window lies
    // inside the region.
    for (int k = 0, dy = -rH; dy < fh - rH; ++dy)
        for (int dx = -rW; dx < fw - rW; ++dx)
            off[k++] = dy * iWidth + dx;
    // Largest weight, for the AVX2 overflow test: maxW 100 with n 441 gives 100 x 65535 x 441 =
    // 2,890,093,500, below 2^32, so AVX2 may run.
    uint32_t maxW = 0;
    for (int d = 0; d < iIntensityLen; ++d)
        maxW = std::max(maxW, puiIntensityGWT[d]);
    const IF_ExecOptions opt = IF_GetExecOptions();
    const bool fast = !opt.bScalarLanes;
    const bool avx2 =
        fast && !opt.bNarrowLanes && DEN_HasAvx2Bilateral() &&
        static_cast<uint64_t>(maxW) * 65535u * static_cast<uint64_t>(n) < (uint64_t{1} << 32);
    const DEN_UnilateralLanesJob job{pusImage, J, off, n, puiIntensityGWT, iIntensityLen};
    // Example: sYT 0, sYB 479, fh 5, rH 2 give interior rows 2 .. 477.
    const int yi0 = roi.sYT + rH, yi1 = roi.sYB - (fh - rH - 1);  // rows with whole windows
    const int xi0 = roi.sXL + rW, xi1 = roi.sXR - (fw - rW - 1);
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        for (int y = roi.sYT + y0; y < roi.sYT + y1; ++y) {
            // Rows without whole windows, a region narrower than the window, or fast paths off:
            // the clipped one-pixel rule for the whole row.
            if (!fast || y < yi0 || y > yi1 || xi0 > xi1) {
                for (int x = roi.sXL; x <= roi.sXR; ++x)
                    onePixel(x, y);
                continue;
            }
            // Left border pixels with clipped windows.
            for (int x = roi.sXL; x < xi0; ++x)
                onePixel(x, y);
            const size_t row = static_cast<size_t>(y) * iWidth;
            int x = xi0;
            // AVX2 handles a multiple of 16 interior pixels; the integer loop below finishes the
            // rest.
            if (avx2)
                x += DEN_UnilateralRowAvx2(job, row + x, xi1 - x + 1, pusLowImg + row + x,
                                           pusWeightImg + row + x);
            for (; x <= xi1; ++x) {
                const size_t o = row + x;
                const int c = J[o];
                uint32_t ws = 0;
                // The weighted sum is an exact 64-bit integer, so the integer quotient matches the
                // floor the double path takes.
                uint64_t fs = 0;
                for (int k = 0; k < n; ++k) {
                    const int j = J[o + off[k]];
                    const int d = j > c ? j - c : c - j;
                    // d beyond the table weighs 0, the same as the one-pixel rule skipping it.
                    const uint32_t w = d < iIntensityLen ? puiIntensityGWT[d] : 0u;
                    ws += w;
                    fs += static_cast<uint64_t>(w) * pusImage[o + off[k]];
                }
                if (ws == 0) {
                    pusLowImg[o] = pusImage[o];
                    pusWeightImg[o] = 0;
                    continue;
                }
                const uint64_t v = fs / ws;
                pusLowImg[o] = static_cast<uint16_t>(v >= 65535u ? 65535u : v);
                // Every interior window has all n pixels, so n is the divisor here.
                const uint32_t wt = ws / static_cast<uint32_t>(n);
                pusWeightImg[o] = static_cast<uint16_t>(wt > 65535u ? 65535u : wt);
            }
            // Right border pixels with clipped windows.
            for (x = xi1 + 1; x <= roi.sXR; ++x)
                onePixel(x, y);
        }
    });
}

}  // namespace NAMESPACE_PP
