#pragma once
// Phase and amplitude of the HQVGA four-phase vectors, vectorised.
//
// For every pixel the result is exactly what the per-pixel definition gives:
//   phase     = float(atan2(double(y), double(x)))            radians, in [-pi, pi]
//   amplitude = float(0.5 * sqrt(double(y)^2 + double(x)^2))  decoded sample units
// for y and x in [-32752, 32752] (differences of two decoded samples). The arctangent runs in
// double precision over vector lanes (octant reduction and a polynomial, error about 1e-14
// relative); where that value lies so close to the middle between two floats that its error
// could decide the rounding, the pixel is recomputed with std::atan2. The square root is
// correctly rounded on every lane set. tools/hqvga_polar_proof compares every (y, x) pair.
#include <cstdint>

namespace Korvane {

enum class PolarLanes {
    Best,    // the widest the machine runs: AVX2 when the processor has it, else Native
    Scalar,  // portable, one pixel at a time
    Native,  // SSE2 on x86-64, NEON on AArch64 (Scalar elsewhere)
    Avx2,    // x86-64 processors with AVX2 only (Native where not available)
};

// Whether the lane set runs on this machine (Best, Scalar and Native always do).
bool polarLanesAvailable(PolarLanes lanes);

// phase[i] and amplitude[i] of (y[i], x[i]) for i < n; any n >= 0, |y|, |x| <= 32752.
void hqvgaPolar(const int32_t* y, const int32_t* x, int n, float* phase, float* amplitude,
                PolarLanes lanes = PolarLanes::Best);

}  // namespace Korvane
