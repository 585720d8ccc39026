/*
 * Turns integer vectors (y, x) into float phase and amplitude. hqvgaPolar copies the input 256
 * pixels at a time into double buffers, zero-padding each pass to a multiple of four. It hands the
 * buffers to the polarDoubles kernel, instantiated with the lane set that resolve picks, or to the
 * AVX2 unit. Each phase is then rounded to float, and std::atan2 is used instead where the lane
 * result is too near a rounding boundary. The lane structs only wrap the arithmetic, compare and
 * select primitives the kernel needs.
 */
#include "hqvga_polar.h"

#include <cmath>

#include "hqvga_polar_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace Korvane {

#if defined(__x86_64__) && defined(KORVANE_HAVE_AVX2_UNIT)
// hqvga_polar_avx2.cpp
void polarDoublesAvx2(const double* y, const double* x, int n, double* phase, double* half);
#endif

namespace {

// One double per lane: the Scalar choice, and also the Native choice on machines with neither SSE2
// nor AArch64 NEON.
struct LanesF64x1 {
    using type = double;
    using mask = bool;
    static constexpr int kWidth = 1;
    static type load(const double* p) { return *p; }
    static void store(double* p, type a) { *p = a; }
    static type set(double v) { return v; }
    static type add(type a, type b) { return a + b; }
    static type sub(type a, type b) { return a - b; }
    static type mul(type a, type b) { return a * b; }
    static type div(type a, type b) { return a / b; }
    static type min(type a, type b) { return b < a ? b : a; }
    static type max(type a, type b) { return a < b ? b : a; }
    static type abs(type a) { return std::fabs(a); }
    static type sqrt(type a) { return std::sqrt(a); }
    static mask gt(type a, type b) { return a > b; }
    static mask lt(type a, type b) { return a < b; }
    static type sel(mask m, type a, type b) { return m ? a : b; }
};

#if defined(__SSE2__)
struct LanesF64x2 {
    using type = __m128d;
    using mask = __m128d;
    static constexpr int kWidth = 2;
    static type load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, type a) { _mm_storeu_pd(p, a); }
    static type set(double v) { return _mm_set1_pd(v); }
    static type add(type a, type b) { return _mm_add_pd(a, b); }
    static type sub(type a, type b) { return _mm_sub_pd(a, b); }
    static type mul(type a, type b) { return _mm_mul_pd(a, b); }
    static type div(type a, type b) { return _mm_div_pd(a, b); }
    static type min(type a, type b) { return _mm_min_pd(a, b); }
    static type max(type a, type b) { return _mm_max_pd(a, b); }
    // Clears only the sign bit: the and-not with -0.0 keeps every other bit of each lane.
    static type abs(type a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    static type sqrt(type a) { return _mm_sqrt_pd(a); }
    static mask gt(type a, type b) { return _mm_cmpgt_pd(a, b); }
    static mask lt(type a, type b) { return _mm_cmplt_pd(a, b); }
    // A compare yields all-ones or all-zeros in each lane, so this bitwise blend picks a where the
    // mask is set and b elsewhere.
    static type sel(mask m, type a, type b) {
        return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
    }
};
#elif defined(__ARM_NEON) && defined(__aarch64__)
struct LanesF64x2 {
    using type = float64x2_t;
    using mask = uint64x2_t;
    static constexpr int kWidth = 2;
    static type load(const double* p) { return vld1q_f64(p); }
    static void store(double* p, type a) { vst1q_f64(p, a); }
    static type set(double v) { return vdupq_n_f64(v); }
    static type add(type a, type b) { return vaddq_f64(a, b); }
    static type sub(type a, type b) { return vsubq_f64(a, b); }
    static type mul(type a, type b) { return vmulq_f64(a, b); }
    static type div(type a, type b) { return vdivq_f64(a, b); }
    static type min(type a, type b) { return vminq_f64(a, b); }
    static type max(type a, type b) { return vmaxq_f64(a, b); }
    static type abs(type a) { return vabsq_f64(a); }
    static type sqrt(type a) { return vsqrtq_f64(a); }
    static mask gt(type a, type b) { return vcgtq_f64(a, b); }
    static mask lt(type a, type b) { return vcltq_f64(a, b); }
    static type sel(mask m, type a, type b) { return vbslq_f64(m, a, b); }
};
#else
using LanesF64x2 = LanesF64x1;
#endif

// The static local is initialised once, on the first call, so the processor is queried only once
// per process.
bool cpuHasAvx2() {
#if defined(__x86_64__) && defined(KORVANE_HAVE_AVX2_UNIT)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Best becomes Avx2 or Native depending on the processor, and an Avx2 request without AVX2 support
// falls back to Native. Scalar and Native pass through unchanged.
PolarLanes resolve(PolarLanes lanes) {
    if (lanes == PolarLanes::Best)
        return cpuHasAvx2() ? PolarLanes::Avx2 : PolarLanes::Native;
    if (lanes == PolarLanes::Avx2 && !cpuHasAvx2())
        return PolarLanes::Native;
    return lanes;
}

// A multiple of four keeps the padded length within the buffers: with len at most 256, (len + 3) &
// ~3 is at most 256.
constexpr int kChunk = 256;  // pixels per pass; a multiple of every lane width

}  // namespace

bool polarLanesAvailable(PolarLanes lanes) {
    return lanes != PolarLanes::Avx2 || cpuHasAvx2();
}

void hqvgaPolar(const int32_t* y, const int32_t* x, int n, float* phase, float* amplitude,
                PolarLanes lanes) {
    const PolarLanes use = resolve(lanes);
    double yd[kChunk], xd[kChunk], ph[kChunk], half[kChunk];
    for (int base = 0; base < n; base += kChunk) {
        // Only the final pass can be short. For n = 240 there is a single pass with len 240; for n
        // = 300, the second pass has len 44.
        const int len = n - base < kChunk ? n - base : kChunk;
        // The lanes run over whole groups: pad the last chunk with (0, 0), whose results are
        // not kept.
        const int padded = (len + 3) & ~3;
        for (int i = 0; i < len; ++i) {
            yd[i] = y[base + i];
            xd[i] = x[base + i];
        }
        for (int i = len; i < padded; ++i)
            yd[i] = xd[i] = 0.0;
        // Native lands in default, as does Avx2 in a build without the AVX2 unit; resolve never
        // returns Best.
        switch (use) {
            case PolarLanes::Scalar:
                polar_detail::polarDoubles<LanesF64x1>(yd, xd, padded, ph, half);
                break;
#if defined(__x86_64__) && defined(KORVANE_HAVE_AVX2_UNIT)
            case PolarLanes::Avx2:
                polarDoublesAvx2(yd, xd, padded, ph, half);
                break;
#endif
            default:
                polar_detail::polarDoubles<LanesF64x2>(yd, xd, padded, ph, half);
                break;
        }
        for (int i = 0; i < len; ++i) {
            // The lane arctangent is within 3e-14 (relative) of the true value, std::atan2
            // within one unit in the last place: when both ends of the band r -/+ 2^-38 |r|
            // round to the same float, std::atan2 rounds to it as well. Otherwise (about one
            // pixel in 8000) ask std::atan2 itself.
            const double r = ph[i];
            // The band is wide enough to cover the kernel's error. For r = 1.0, e is about
            // 3.6e-12, and r is kept when both band ends cast to the same float.
            const double e = std::fabs(r) * 0x1p-38;
            float f = static_cast<float>(r);
            if (static_cast<float>(r - e) != static_cast<float>(r + e))
                f = static_cast<float>(std::atan2(yd[i], xd[i]));
            phase[base + i] = f;
            // This is a plain rounding: half comes from a correctly rounded sqrt times 0.5, and
            // scaling by a power of two does not change the value's bits beyond the exponent.
            amplitude[base + i] = static_cast<float>(half[i]);
        }
    }
}

}  // namespace Korvane
