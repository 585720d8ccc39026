// The bilateral filter over sixteen AVX2 lanes: window sums and results. Compiled with -mavx2
// (without FMA, and with contraction off) and called only when the processor has AVX2. The
// intensity weights are gathered from the 32-bit copy of the clamped table.
#include "modules/bf/bf_lanes.h"

#include "qyaMedianAvx2.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace NAMESPACE_PP {

namespace {

// A centre or neighbour whose flag byte has either bit set is skipped.
constexpr int kSkipFlags = 0x40 | 0x10;  // flying pixel, fusion-expanded pixel

// Correctly rounded float of unsigned 32-bit values: both halves convert exactly, the sum
// rounds once.
inline __m256 toFloatU32(__m256i v) {
    // _mm256_cvtepi32_ps reads lanes as signed, so a direct conversion would turn sums at or above
    // 2^31 negative. Split into halves, 0x80000000 gives hi 32768 times 65536 = 2^31 and lo 0.
    const __m256 hi = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 16));
    const __m256 lo = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)));
    return _mm256_add_ps(_mm256_mul_ps(hi, _mm256_set1_ps(65536.0f)), lo);
}

// Eight pixels' results from their sums, as 32-bit values (low, weight): a flagged centre
// keeps its value with weight 4096, an empty window its value with weight 0.
inline void finish(__m256i ws, __m256 fs, __m256i c, __m256i skipped, __m256 invArea, __m256i* low,
                   __m256i* weight) {
    // The mean is c + floor(fs / ws), clamped to 0..65535. For example, c = 1000, ws = 8192, fs =
    // -12288 gives floor(-1.5) = -2, so 998. An empty window divides by zero, but keep replaces
    // that lane with c.
    const __m256 fws = toFloatU32(ws);
    // fs sums w (q - c): the mean's offset from the centre (see bilateralFinish).
    const __m256 v = _mm256_add_ps(_mm256_cvtepi32_ps(c), _mm256_floor_ps(_mm256_div_ps(fs, fws)));
    const __m256 vc =
        _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(65535.0f));
    const __m256i empty = _mm256_cmpeq_epi32(ws, _mm256_setzero_si256());
    const __m256i keep = _mm256_or_si256(empty, skipped);
    *low = _mm256_blendv_epi8(_mm256_cvttps_epi32(vc), c, keep);
    // The weight is ws times invArea, truncated, shifted right by 12 and kept to 16 bits. For
    // example, ws 409600 with invArea 1/25 gives 16384 >> 12 = 4.
    const __m256i w =
        _mm256_and_si256(_mm256_srai_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(fws, invArea)), 12),
                         _mm256_set1_epi32(0xFFFF));
    *weight = _mm256_blendv_epi8(_mm256_andnot_si256(empty, w), _mm256_set1_epi32(4096), skipped);
}

template <bool kFlags>
int sums(const DEN_BilateralLanesJob& j, size_t e0, int count, float fInvArea, uint16_t* low,
         uint16_t* weight) {
    // Only whole groups of sixteen are processed, so 37 pixels gives 32. The return value tells
    // the caller how many were written; the rest is not touched here.
    const int done = count & ~15;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i clamp = _mm256_set1_epi16(static_cast<short>(j.iInten));
    const __m256i skip = _mm256_set1_epi32(kSkipFlags);
    const __m256i skip16 = _mm256_set1_epi16(kSkipFlags);
    const __m256 invArea = _mm256_set1_ps(fInvArea);
    const uint16_t* ex = j.pusExpand;
    const int* tab = reinterpret_cast<const int*>(j.puiInten);
    for (int i = 0; i < done; i += 16) {
        const size_t e = e0 + i;
        // e indexes the expanded copy. The centre is at e and neighbour k at e + piOff[k], with
        // all sixteen pixels using the same offset.
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ex + e));
        const __m256i c0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(c));
        const __m256i c1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(c, 1));
        __m256i ws0 = zero, ws1 = zero;
        __m256 fs0 = _mm256_setzero_ps(), fs1 = _mm256_setzero_ps();
        for (int k = 0; k < j.iLen; ++k) {
            const size_t at = e + j.piOff[k];
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ex + at));
            // This is the absolute difference of unsigned 16-bit values: one saturating
            // subtraction is zero and the other is the distance.
            const __m256i d = _mm256_or_si256(_mm256_subs_epu16(q, c), _mm256_subs_epu16(c, q));
            // Clamping to iInten keeps every gather index within 0..iInten of the table.
            __m256i dc = _mm256_min_epu16(d, clamp);
            if (kFlags) {
                // A flagged neighbour reads the clamp entry, whose weight is 0: the same zero
                // weight as masking the looked-up one, with 16-bit lanes for all sixteen pixels.
                const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.pucFlag + at));
                const __m256i clear = _mm256_cmpeq_epi16(
                    _mm256_and_si256(_mm256_cvtepu8_epi16(f), skip16), zero);
                dc = _mm256_max_epu16(dc, _mm256_andnot_si256(clear, clamp));
            }
            // The values are widened to 32 bits for the gathers, eight lanes at a time; gather
            // scale 4 reads 32-bit entries.
            const __m256i i0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(dc));
            const __m256i i1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(dc, 1));
            __m256i w0 = _mm256_i32gather_epi32(tab, i0, 4);
            __m256i w1 = _mm256_i32gather_epi32(tab, i1, 4);
            const __m256i dk = _mm256_set1_epi32(static_cast<int>(j.pusDist[k]));
            // Each weight is the intensity weight times the window's distance weight for offset k;
            // mullo keeps the low 32 bits.
            w0 = _mm256_mullo_epi32(w0, dk);
            w1 = _mm256_mullo_epi32(w1, dk);
            ws0 = _mm256_add_epi32(ws0, w0);
            ws1 = _mm256_add_epi32(ws1, w1);
            // The signed offset q - c, weighted by w, is summed in float rather than q itself.
            const __m256 q0 = _mm256_cvtepi32_ps(
                _mm256_sub_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(q)), c0));
            const __m256 q1 = _mm256_cvtepi32_ps(
                _mm256_sub_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(q, 1)), c1));
            fs0 = _mm256_add_ps(fs0, _mm256_mul_ps(_mm256_cvtepi32_ps(w0), q0));
            fs1 = _mm256_add_ps(fs1, _mm256_mul_ps(_mm256_cvtepi32_ps(w1), q1));
        }
        __m256i sk0 = zero, sk1 = zero;
        if (kFlags) {
            // These are the skip masks of the sixteen centres: the low eight flag bytes feed the
            // first half, and the byte shift brings the high eight to the second.
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.pucFlag + e));
            sk0 = _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_cvtepu8_epi32(f), skip), zero);
            sk1 = _mm256_cmpgt_epi32(
                _mm256_and_si256(_mm256_cvtepu8_epi32(_mm_srli_si128(f, 8)), skip), zero);
        }
        __m256i l0, l1, w0, w1;
        finish(ws0, fs0, c0, sk0, invArea, &l0, &w0);
        finish(ws1, fs1, c1, sk1, invArea, &l1, &w1);
        // packus works within each 128-bit half, so its output interleaves the two halves' pixels.
        // Permute 0xD8 (quadwords 0, 2, 1, 3) restores pixel order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(low + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(l0, l1), 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(weight + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(w0, w1), 0xD8));
    }
    return done;
}

}  // namespace

namespace {

// floor(a / b) of uint32 lanes (b > 0) through double division: exact, as both convert exactly
// and a quotient below 2^16 lies at least 1 / b from the next integer, far beyond the
// division's rounding.
inline __m128i divFloorU32(__m256i a, __m256i b, int half) {
    // XOR with the top bit and then adding 2^31 converts unsigned to double exactly. For example,
    // 0xFFFFFFFF becomes 2147483647, and adding 2^31 gives 4294967295. Truncation equals floor for
    // these nonnegative quotients.
    const __m128i a4 = half ? _mm256_extracti128_si256(a, 1) : _mm256_castsi256_si128(a);
    const __m128i b4 = half ? _mm256_extracti128_si256(b, 1) : _mm256_castsi256_si128(b);
    const __m128i top = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m256d two31 = _mm256_set1_pd(2147483648.0);
    const __m256d ad = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(a4, top)), two31);
    const __m256d bd = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(b4, top)), two31);
    return _mm256_cvttpd_epi32(_mm256_div_pd(ad, bd));
}

}  // namespace

// Weights come from differences in the joint image and values from pusImage, summed in 32-bit
// integers. It handles sixteen pixels per step, with the same remainder rule as the bilateral
// path.
int DEN_UnilateralRowAvx2(const DEN_UnilateralLanesJob& j, size_t o0, int iCount, uint16_t* pusLow,
                          uint16_t* pusWeight) {
    const int done = iCount & ~15;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lim = _mm256_set1_epi32(j.iInten), last = _mm256_set1_epi32(j.iInten - 1);
    const __m256i count = _mm256_set1_epi32(j.iLen);
    const int* tab = reinterpret_cast<const int*>(j.puiInten);
    for (int i = 0; i < done; i += 16) {
        const size_t o = o0 + i;
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.pusJoint + o));
        __m256i ws0 = zero, ws1 = zero, fs0 = zero, fs1 = zero;
        for (int k = 0; k < j.iLen; ++k) {
            const size_t at = o + j.piOff[k];
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.pusJoint + at));
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.pusImage + at));
            const __m256i d = _mm256_or_si256(_mm256_subs_epu16(q, c), _mm256_subs_epu16(c, q));
            const __m256i d0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(d));
            const __m256i d1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(d, 1));
            // Differences at or above iInten get weight 0. The gather index is capped at iInten -
            // 1 to stay inside the table, and the compare mask zeroes the lane. With iInten 300, d
            // = 450 reads entry 299 and is masked to 0.
            const __m256i w0 =
                _mm256_and_si256(_mm256_i32gather_epi32(tab, _mm256_min_epi32(d0, last), 4),
                                 _mm256_cmpgt_epi32(lim, d0));
            const __m256i w1 =
                _mm256_and_si256(_mm256_i32gather_epi32(tab, _mm256_min_epi32(d1, last), 4),
                                 _mm256_cmpgt_epi32(lim, d1));
            ws0 = _mm256_add_epi32(ws0, w0);
            ws1 = _mm256_add_epi32(ws1, w1);
            fs0 = _mm256_add_epi32(
                fs0, _mm256_mullo_epi32(w0, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v))));
            fs1 = _mm256_add_epi32(
                fs1, _mm256_mullo_epi32(w1, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1))));
        }
        const __m256i self = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.pusImage + o));
        __m256i low[2], wt[2];
        const __m256i ws[2] = {ws0, ws1}, fs[2] = {fs0, fs1};
        for (int h = 0; h < 2; ++h) {
            const __m256i empty = _mm256_cmpeq_epi32(ws[h], zero);
            // An empty window divides by iLen instead of 0, and that lane's quotient is then
            // replaced by the pixel's own value.
            const __m256i safe = _mm256_or_si256(ws[h], _mm256_and_si256(empty, count));  // no 0
            const __m256i q =
                _mm256_setr_m128i(divFloorU32(fs[h], safe, 0), divFloorU32(fs[h], safe, 1));
            const __m256i mine = _mm256_cvtepu16_epi32(h ? _mm256_extracti128_si256(self, 1)
                                                         : _mm256_castsi256_si128(self));
            low[h] = _mm256_blendv_epi8(q, mine, empty);
            // The weight is the mean per-neighbour weight, capped at 65535. For example, ws 10000
            // over iLen 25 gives 400.
            const __m256i w =
                _mm256_setr_m128i(divFloorU32(ws[h], count, 0), divFloorU32(ws[h], count, 1));
            wt[h] = _mm256_min_epi32(w, _mm256_set1_epi32(65535));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pusLow + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(low[0], low[1]), 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pusWeight + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(wt[0], wt[1]), 0xD8));
    }
    return done;
}

int DEN_BilateralRowAvx2(const DEN_BilateralLanesJob& job, size_t e0, int iCount, float fInvArea,
                         uint16_t* pusLow, uint16_t* pusWeight) {
    // The flagged variant is chosen only when the job carries flags, so the unflagged path reads
    // no flag bytes.
    return job.pucFlag ? sums<true>(job, e0, iCount, fInvArea, pusLow, pusWeight)
                       : sums<false>(job, e0, iCount, fInvArea, pusLow, pusWeight);
}

// Processor support is reported through the shared IF_HasAvx2Lanes check.
bool DEN_HasAvx2Bilateral() {
    return IF_HasAvx2Lanes();
}

}  // namespace NAMESPACE_PP

#endif
