// Flying-pixel detection over sixteen AVX2 lanes (see rdo_lanes.h). Compiled with -mavx2 and
// called only when the processor has AVX2. The 32-bit halves of a vector hold the pixels
// {0-3, 8-11} and {4-7, 12-15} (the in-lane order of the unpacks); packing them back restores
// pixel order.
#include "modules/rdo/rdo_lanes.h"

#include "qyaMedianAvx2.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>

namespace NAMESPACE_PP {

namespace {

constexpr int kClassBits = 0x08 | 0x10 | 0x40;
constexpr int kBit6 = 0x40;

struct RdoLanesAvx2 {
    static constexpr int kLanes = 16;
    using u16 = __m256i;
    using i32 = __m256i;
    static u16 load(const uint16_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static u16 set1(uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
    static u16 zero() { return _mm256_setzero_si256(); }
    static i32 zero32() { return _mm256_setzero_si256(); }
    static u16 thresh(u16 d, u16 cap) { return _mm256_min_epu16(_mm256_srli_epi16(d, 4), cap); }
    static u16 absdiff(u16 a, u16 b) {
        return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
    }
    static u16 countAtLeast(u16 c, u16 ad, u16 t) {
        // ad >= t exactly when max(ad, t) is ad.
        return _mm256_sub_epi16(c, _mm256_cmpeq_epi16(_mm256_max_epu16(ad, t), ad));
    }
    static u16 atLeast(u16 c, int th) {
        return th <= 0 ? _mm256_set1_epi16(-1)
                       : _mm256_cmpgt_epi16(
                             c, _mm256_set1_epi16(static_cast<short>(std::min(th, 32767) - 1)));
    }
    static bool any(u16 m) { return !_mm256_testz_si256(m, m); }
    static u16 andNot(u16 a, u16 b) { return _mm256_andnot_si256(a, b); }
    // *lo, *hi += 2 (a2 - b2) + (a1 - b1) as 32-bit lanes: the pairs interleaved and multiplied
    // by (2, -2) and (1, -1). Flipping the top bit makes the lanes signed 16-bit values shifted
    // by -32768, which cancels in a difference.
    static void addTerm(i32* lo, i32* hi, u16 a2, u16 b2, u16 a1, u16 b1) {
        const __m256i f = _mm256_set1_epi16(static_cast<short>(0x8000));
        const __m256i c2 = _mm256_set1_epi32(0xFFFE0002), c1 = _mm256_set1_epi32(0xFFFF0001);
        a2 = _mm256_xor_si256(a2, f);
        b2 = _mm256_xor_si256(b2, f);
        a1 = _mm256_xor_si256(a1, f);
        b1 = _mm256_xor_si256(b1, f);
        *lo = _mm256_add_epi32(
            *lo, _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a2, b2), c2),
                                  _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), c1)));
        *hi = _mm256_add_epi32(
            *hi, _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a2, b2), c2),
                                  _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), c1)));
    }
    using q = __m256i;
    // The multiplier through an empty asm, so that the compiler keeps one multiply instead of
    // a chain of shifts and adds.
    static q makeQ() {
        __m256i v = _mm256_set1_epi16(kRdoPlaneQ);
        __asm__("" : "+x"(v));
        return v;
    }
    static void mulQ(u16 a, q qv, i32* lo, i32* hi) {
        const __m256i l = _mm256_mullo_epi16(a, qv), h = _mm256_mulhi_epu16(a, qv);
        *lo = _mm256_unpacklo_epi16(l, h);
        *hi = _mm256_unpackhi_epi16(l, h);
    }
    static i32 add(i32 a, i32 b) { return _mm256_add_epi32(a, b); }
    static i32 sub(i32 a, i32 b) { return _mm256_sub_epi32(a, b); }
    static i32 limMinus1(i32) { return _mm256_setzero_si256(); }
    static i32 oneMinusLim(i32) { return _mm256_setzero_si256(); }
    // The largest |n - b| so far.
    static i32 accum(i32 acc, i32 n, i32 b, i32, i32) {
        return _mm256_max_epi32(acc, _mm256_abs_epi32(_mm256_sub_epi32(n, b)));
    }
    static u16 within(i32 accL, i32 accH, i32 limL, i32 limH) {
        return _mm256_packs_epi32(_mm256_cmpgt_epi32(limL, accL), _mm256_cmpgt_epi32(limH, accH));
    }
    static void writeFlags(uint8_t* f, u16 fly) {
        const __m128i b =
            _mm_packs_epi16(_mm256_castsi256_si128(fly), _mm256_extracti128_si256(fly, 1));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
        const __m128i v =
            _mm_or_si128(_mm_and_si128(old, _mm_set1_epi8(static_cast<char>(~kClassBits))),
                         _mm_and_si128(b, _mm_set1_epi8(static_cast<char>(kBit6))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(f), v);
    }
    // Repair: masks of lanes whose flag has one of the bits of m (flagHas) or none (flagFree).
    static u16 flagFree(const uint8_t* f, int m) {
        const __m128i b =
            _mm_cmpeq_epi8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f)),
                                         _mm_set1_epi8(static_cast<char>(m))),
                           _mm_setzero_si128());
        return _mm256_cvtepi8_epi16(b);
    }
    static u16 flagHas(const uint8_t* f, int m) {
        return _mm256_xor_si256(flagFree(f, m), _mm256_set1_epi16(-1));
    }
    static u16 select(u16 m, u16 a, u16 b) { return _mm256_blendv_epi8(b, a, m); }
    static u16 xorNot(u16 a, u16 m) {
        return _mm256_xor_si256(a, _mm256_xor_si256(m, _mm256_set1_epi16(-1)));
    }
    static u16 sub16(u16 a, u16 b) { return _mm256_sub_epi16(a, b); }
    static u16 and16(u16 a, u16 b) { return _mm256_and_si256(a, b); }
    static u16 eq16(u16 a, u16 b) { return _mm256_cmpeq_epi16(a, b); }
    static u16 min(u16 a, u16 b) { return _mm256_min_epu16(a, b); }
    static u16 max(u16 a, u16 b) { return _mm256_max_epu16(a, b); }
    static void store(uint16_t* p, u16 a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
    static unsigned laneBits(u16 m) {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_packs_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1))));
    }
};

}  // namespace

int RDO_DetectRowAvx2(const RDO_DetectLanesJob& j, int iCount, uint8_t* pucFlag) {
    return RDO_DetectLanes<RdoLanesAvx2>(j, iCount, pucFlag);
}

int RDO_RepairRowAvx2(const uint16_t* pusDepth, const uint8_t* pucFlag, ptrdiff_t iStride,
                      int iCount, uint16_t* pusOut) {
    return RDO_RepairLanes5<RdoLanesAvx2>(pusDepth, pucFlag, iStride, iCount, pusOut);
}

bool RDO_HasAvx2Lanes() {
    return IF_HasAvx2Lanes();
}

}  // namespace NAMESPACE_PP

#endif
