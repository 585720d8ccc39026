// AVX2 lanes (four doubles) of the HQVGA phase and amplitude. Compiled with -mavx2 on x86-64
// and called only when the processor has AVX2; everything here has internal linkage so no
// AVX2 code can stand in for a function the other units share.
#include "hqvga_polar_kernel.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace Korvane {
namespace {

struct LanesF64x4 {
    using type = __m256d;
    using mask = __m256d;
    static constexpr int kWidth = 4;
    static type load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, type a) { _mm256_storeu_pd(p, a); }
    static type set(double v) { return _mm256_set1_pd(v); }
    static type add(type a, type b) { return _mm256_add_pd(a, b); }
    static type sub(type a, type b) { return _mm256_sub_pd(a, b); }
    static type mul(type a, type b) { return _mm256_mul_pd(a, b); }
    static type div(type a, type b) { return _mm256_div_pd(a, b); }
    static type min(type a, type b) { return _mm256_min_pd(a, b); }
    static type max(type a, type b) { return _mm256_max_pd(a, b); }
    static type abs(type a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static type sqrt(type a) { return _mm256_sqrt_pd(a); }
    static mask gt(type a, type b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static mask lt(type a, type b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static type sel(mask m, type a, type b) { return _mm256_blendv_pd(b, a, m); }
};

}  // namespace

void polarDoublesAvx2(const double* y, const double* x, int n, double* phase, double* half) {
    polar_detail::polarDoubles<LanesF64x4>(y, x, n, phase, half);
}

}  // namespace Korvane
#endif
