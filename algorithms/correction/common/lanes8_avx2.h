// Eight 32-bit lanes on AVX2 with the operations and results of the four-lane sets of
// qyaSimdLanes.h (QY_LanesV4_*): every operation gives the bits of the scalar set lane by lane.
// Only units compiled with -mavx2 (and without -mfma, so nothing is contracted) include this;
// they run only where the processor has AVX2, chosen at run time.
#pragma once

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstdint>

struct QY_LanesV8_Avx2 {
    using vi = __m256i;
    using vf = __m256;
    static vi splat(int32_t x) { return _mm256_set1_epi32(x); }
    static vf splatf(float x) { return _mm256_set1_ps(x); }
    static vi load_i32(const int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static vi load_s16(const int16_t* p) {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    // Elements 0, 2, .. 14 of sixteen int16 at p.
    static vi load_s16_even(const int16_t* p) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
    }
    static void store_i32(int32_t* p, vi a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a);
    }
    // Lanes hold 0..65535: the unsigned pack is exact; it packs within each half, so the
    // quarters are put back in order.
    static void store_u16(uint16_t* p, vi a) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, a), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }
    static vi add(vi a, vi b) { return _mm256_add_epi32(a, b); }
    static vi sub(vi a, vi b) { return _mm256_sub_epi32(a, b); }
    static vi mullo(vi a, vi b) { return _mm256_mullo_epi32(a, b); }
    static vi sumsq_s16(vi a, vi b) {
        const __m256i xy = _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(0xFFFF)),
                                           _mm256_slli_epi32(b, 16));
        return _mm256_madd_epi16(xy, xy);
    }
    static vi and_(vi a, vi b) { return _mm256_and_si256(a, b); }
    static vi or_(vi a, vi b) { return _mm256_or_si256(a, b); }
    static vi cmpgt(vi a, vi b) { return _mm256_cmpgt_epi32(a, b); }
    static vi cmpeq(vi a, vi b) { return _mm256_cmpeq_epi32(a, b); }
    static vi select(vi mask, vi a, vi b) { return _mm256_blendv_epi8(b, a, mask); }
    static vi min(vi a, vi b) { return _mm256_min_epi32(a, b); }
    static vi max(vi a, vi b) { return _mm256_max_epi32(a, b); }
    static vi abs(vi a) {
        const __m256i s = _mm256_srai_epi32(a, 31);
        return _mm256_sub_epi32(_mm256_xor_si256(a, s), s);
    }
    template <int N>
    static vi srai(vi a) {
        return _mm256_srai_epi32(a, N);
    }
    template <int N>
    static vi slli(vi a) {
        return _mm256_slli_epi32(a, N);
    }
    static int movemask(vi m) { return _mm256_movemask_ps(_mm256_castsi256_ps(m)); }
    static vf cvt_i32_f32(vi a) { return _mm256_cvtepi32_ps(a); }
    static vi cvt_f32_i32(vf a) { return _mm256_cvttps_epi32(a); }
    static vf mulf(vf a, vf b) { return _mm256_mul_ps(a, b); }
    static vf addf(vf a, vf b) { return _mm256_add_ps(a, b); }
    static vf divf(vf a, vf b) { return _mm256_div_ps(a, b); }
    static vf minf(vf a, vf b) { return _mm256_min_ps(b, a); }
    static vf sqrtf(vf a) { return _mm256_sqrt_ps(a); }
    static vf subf(vf a, vf b) { return _mm256_sub_ps(a, b); }
    static vi cmpltf(vf a, vf b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    static vi cmpgtf(vf a, vf b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ)); }
    static vi cmpordf(vf a) { return _mm256_castps_si256(_mm256_cmp_ps(a, a, _CMP_ORD_Q)); }
    static vf selectf(vi mask, vf a, vf b) {
        return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(mask));
    }
    static vf maskf(vi mask, vf a) { return _mm256_and_ps(_mm256_castsi256_ps(mask), a); }
    static vf absf(vf a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    // max returns its second operand, lo, for NaN.
    static vf clampf(vf a, float lo, float hi) {
        return _mm256_min_ps(_mm256_max_ps(a, _mm256_set1_ps(lo)), _mm256_set1_ps(hi));
    }
    static vi andnot(vi m, vi a) { return _mm256_andnot_si256(m, a); }
    static vi load_u16(const uint16_t* p) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static vi load_u8(const uint8_t* p) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    // Exact product and sum in double, one rounding to float: the fused result, as the
    // four-lane sets without a fused unit compute it.
    static vf fmadd(vf a, vf b, vf c) {
        const __m256d lo = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)),
                                                       _mm256_cvtps_pd(_mm256_castps256_ps128(b))),
                                         _mm256_cvtps_pd(_mm256_castps256_ps128(c)));
        const __m256d hi =
            _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)),
                                        _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1))),
                          _mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)),
                                    _mm256_cvtpd_ps(hi), 1);
    }
};
#endif
