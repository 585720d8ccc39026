// The fusion's wrap search over eight AVX2 lanes. Compiled with -mavx2 (without FMA: nothing is
// contracted) and called only where the processor has AVX2 (MFF_HasWideLanes); the lane kernel
// is instantiated here for the AVX2 lane set only.
#if defined(__AVX2__)
// Before the lane headers: with AVX2 enabled they see SSE4.1 and use its instructions.
#include <immintrin.h>
#endif

#include "modules/mff/mff_pixel.h"

#if defined(__AVX2__) && MFF_HAS_LANES

namespace NAMESPACE_CORR {

namespace {

struct MffV8 {
    using f = __m256;
    using i = __m256i;
    static f splatf(float x) { return _mm256_set1_ps(x); }
    static i splat(int x) { return _mm256_set1_epi32(x); }
    static i load(const int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static i loadU16(const uint16_t* p) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static void store(int32_t* p, i a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
    static i expandBits(const uint8_t* p) {
        const __m256i b =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm256_and_si256(_mm256_srli_epi32(b, 3), _mm256_set1_epi32(3));
    }
    static f cvt(i a) { return _mm256_cvtepi32_ps(a); }
    static i cvtt(f a) { return _mm256_cvttps_epi32(a); }
    static f add(f a, f b) { return _mm256_add_ps(a, b); }
    static f sub(f a, f b) { return _mm256_sub_ps(a, b); }
    static f mul(f a, f b) { return _mm256_mul_ps(a, b); }
    static f mulSub(f a, f b, f c) { return _mm256_sub_ps(_mm256_mul_ps(a, b), c); }
    static f subMul(f c, f a, f b) { return _mm256_sub_ps(c, _mm256_mul_ps(a, b)); }
    static f absf(f a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    // Clamp to lo .. hi; NaN gives lo (max returns its second operand for NaN).
    static f clampf(f a, float lo, float hi) {
        return _mm256_min_ps(_mm256_max_ps(a, _mm256_set1_ps(lo)), _mm256_set1_ps(hi));
    }
    static i ltf(f a, f b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    static i ordf(f a) { return _mm256_castps_si256(_mm256_cmp_ps(a, a, _CMP_ORD_Q)); }
    static f self(i m, f a, f b) { return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(m)); }
    static i sel(i m, i a, i b) { return _mm256_blendv_epi8(b, a, m); }
    static i andi(i a, i b) { return _mm256_and_si256(a, b); }
    static i ori(i a, i b) { return _mm256_or_si256(a, b); }
    static f andmf(i m, f a) { return _mm256_and_ps(_mm256_castsi256_ps(m), a); }
    static i gt(i a, i b) { return _mm256_cmpgt_epi32(a, b); }
    static i addi(i a, i b) { return _mm256_add_epi32(a, b); }
    static int movemask(i m) { return _mm256_movemask_ps(_mm256_castsi256_ps(m)); }
};

}  // namespace

int MFF_FuseWide(const MFF_FusionFrame& s, int i0, int i1) {
    if (!MFF_HasWideLanes())
        return 0;
    int i = i0;
    for (; i + 8 <= i1; i += 8)
        MFF_FuseLanes<MffV8>(s, i);
    return i - i0;
}

}  // namespace NAMESPACE_CORR

#elif defined(KORVANE_CORR_AVX2)

namespace NAMESPACE_CORR {
int MFF_FuseWide(const MFF_FusionFrame&, int, int) {
    return 0;
}
}  // namespace NAMESPACE_CORR

#endif
