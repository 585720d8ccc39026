/*
 * Computes the two phase differences over the whole input in 256-pixel chunks: d31 = phase0 -
 * phase2 and d42 = phase3 - phase1, or against a reference for two-phase frames. It builds
 * per-column edge flags from the coordinate map's block boundaries. It then applies a 3x3 box mean
 * that, at a flagged column, replaces the column across a block boundary with the centre column.
 * Every path clamps the differences to -32767..32767, and unaligned inputs are read through memcpy
 * or unaligned vector loads.
 */
#include "modules/pdp/phase_diff.h"

#include <cstring>

#include "qyaCommonImgProc.h"
#include "qyaSimdLanes.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {

inline int16_t sat16(int32_t v) {
    // The clamp is symmetric, so -32768 is never produced.
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32767 ? -32767 : v));
}

inline uint16_t loadU16(const uint16_t* p, int i) {
    uint16_t v;
    // memcpy allows inputs at odd byte addresses.
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(p) + 2 * i, sizeof v);
    return v;
}

// Eight differences x - y at once (x and y at any byte address).
#if defined(QY_LANES_SSE2)
inline void subSat8(const uint16_t* x, const uint16_t* y, int16_t* out) {
    const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i z = _mm_setzero_si128();
    // Widening with zeros makes each 32-bit difference exact (-65535..65535) before the saturating
    // pack.
    const __m128i lo = _mm_sub_epi32(_mm_unpacklo_epi16(vx, z), _mm_unpacklo_epi16(vy, z));
    const __m128i hi = _mm_sub_epi32(_mm_unpackhi_epi16(vx, z), _mm_unpackhi_epi16(vy, z));
    // The pack saturates to -32768 .. 32767; the floor is -32767.
    const __m128i r = _mm_max_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(-32767));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
}
#elif defined(QY_LANES_NEON)
inline void subSat8(const uint16_t* x, const uint16_t* y, int16_t* out) {
    const uint16x8_t vx = vreinterpretq_u16_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(x)));
    const uint16x8_t vy = vreinterpretq_u16_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(y)));
    // The widening subtraction wraps modulo 2^32, so reading it as signed gives the exact
    // difference.
    const int32x4_t lo = vreinterpretq_s32_u32(vsubl_u16(vget_low_u16(vx), vget_low_u16(vy)));
    const int32x4_t hi = vreinterpretq_s32_u32(vsubl_u16(vget_high_u16(vx), vget_high_u16(vy)));
    const int16x8_t r =
        vmaxq_s16(vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi)), vdupq_n_s16(-32767));
    vst1q_u8(reinterpret_cast<uint8_t*>(out), vreinterpretq_u8_s16(r));
}
#endif

// Pixels per chunk of the constant reference of two-phase frames without a reference image.
constexpr int kChunk = 256;

}  // namespace

void PDP_SubSat16(const uint16_t* x, const uint16_t* y, int n, int16_t* out, bool bLanes) {
    int i = 0;
#if defined(QY_LANES_SSE2) || defined(QY_LANES_NEON)
    if (bLanes) {
        // Runs in blocks of eight lanes, with the remainder done by the scalar loop; for example,
        // n = 21 gives 16 in lanes and 5 scalar.
        for (; i + 8 <= n; i += 8)
            subSat8(x + i, y + i, out + i);
    }
#else
    (void)bLanes;
#endif
    for (; i < n; ++i)
        out[i] = sat16(static_cast<int32_t>(loadU16(x, i)) - loadU16(y, i));
}

void PDP_CalcPhaseDiff(const uint16_t* const pusPhases[4], int iPhaseNum, const uint16_t* pusRef,
                       int iLen, int16_t* psDiff31, int16_t* psDiff42) {
    if (iLen <= 0)
        return;
    // For example, 1000 pixels give 4 chunks, the last with n = 232.
    const int chunks = (iLen + kChunk - 1) / kChunk;
    IF_ForEachBand(chunks, [&](int, int cBegin, int cEnd) {
        // Each band fills its own constant reference once.
        uint16_t ref[kChunk];
        for (int i = 0; i < kChunk; ++i)
            ref[i] = kPhaseRefDefault;
        for (int ch = cBegin; ch < cEnd; ++ch) {
            const int i0 = ch * kChunk;
            const int n = iLen - i0 < kChunk ? iLen - i0 : kChunk;
            int16_t* o31 = psDiff31 + i0;
            int16_t* o42 = psDiff42 + i0;
            if (iPhaseNum == 4) {
                PDP_SubSat16(pusPhases[0] + i0, pusPhases[2] + i0, n, o31, true);
                PDP_SubSat16(pusPhases[3] + i0, pusPhases[1] + i0, n, o42, true);
            } else {
                const uint16_t* r = pusRef != nullptr ? pusRef + i0 : ref;
                PDP_SubSat16(pusPhases[0] + i0, r, n, o31, true);
                // For two-phase frames, d42 is the reference minus phase 1.
                PDP_SubSat16(r, pusPhases[1] + i0, n, o42, true);
            }
        }
    });
}

void PDP_BuildPhaseEdgeFlag(const int32_t* piRoiXMapLUT, bool bCaliBinning2x2, int iWidth,
                            int16_t* psEdgeFlag) {
    if (iWidth <= 0)
        return;
    auto block = [&](int x) {
        const int32_t m = bCaliBinning2x2 ? piRoiXMapLUT[x] * 2 : piRoiXMapLUT[x];
        // A column's block is its calibration column divided by 40, truncated toward zero. For
        // example, entries 39 and 40 fall in blocks 0 and 1, so column 39 gets bit 1 and column 40
        // gets bit 2. With 2x2 binning, entry 20 becomes 40, which is block 1.
        return m / 40;
    };
    // Both end columns get no flags; for width 1 both writes hit entry 0.
    psEdgeFlag[0] = 0;
    psEdgeFlag[iWidth - 1] = 0;
    for (int x = 1; x + 1 < iWidth; ++x) {
        const int32_t here = block(x);
        psEdgeFlag[x] =
            static_cast<int16_t>((block(x - 1) != here ? 2 : 0) | (block(x + 1) != here ? 1 : 0));
    }
}

void PDP_ImgMeanFilter(int16_t* psImage, int iWidth, int iHeight, const int16_t* psEdgeFlag,
                       int16_t* psExpand, int32_t* piColSum) {
    if (psImage == nullptr || iWidth <= 0 || iHeight <= 0)
        return;
    const int ew = iWidth + 2;
    IP_ExpandImageIn2Out(psImage, iWidth, iHeight, psExpand, ew, iHeight + 2);
    // Column sums of enlarged rows y .. y + 2, the window of output row y.
    for (int x = 0; x < ew; ++x)
        piColSum[x] = psExpand[x] + psExpand[ew + x] + psExpand[2 * ew + x];
    const float kNinth = 0.11111111f;
    for (int y = 0; y < iHeight; ++y) {
        // Slides the window by one row by adding enlarged row y + 2 and dropping row y - 1.
        if (y > 0) {
            const int16_t* out = psExpand + static_cast<size_t>(y - 1) * ew;
            const int16_t* in = psExpand + static_cast<size_t>(y + 2) * ew;
            for (int x = 0; x < ew; ++x)
                piColSum[x] += in[x] - out[x];
        }
        int16_t* row = psImage + static_cast<size_t>(y) * iWidth;
        // Image column x has its centre at enlarged column x + 1.
        for (int x = 0; x < iWidth; ++x) {
            const int32_t cl = piColSum[x], cc = piColSum[x + 1], cr = piColSum[x + 2];
            int32_t s = cl + cc + cr;
            if (psEdgeFlag != nullptr) {
                const int f = psEdgeFlag[x];
                // Bit 2 replaces the left column with the centre column, so s = 2cc + cr. Bit 1
                // replaces the right column, so s = cl + 2cc. With both bits, s = 3cc.
                if (f & 2)
                    s += cc - cl;
                if (f & 1)
                    s += cc - cr;
            }
            // Multiplying by one ninth and converting to int truncates toward zero; for example, s
            // = -10 gives -1. Writing into psImage in place is fine because the sums read only the
            // enlarged copy.
            row[x] = static_cast<int16_t>(static_cast<int32_t>(static_cast<float>(s) * kNinth));
        }
    }
}

}  // namespace NAMESPACE_CORR
