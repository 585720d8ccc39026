// Exhaustive check of the vectorised HQVGA phase and amplitude: every vector (y, x) the device
// can produce (differences of two decoded samples: multiples of 16 in [-32752, 32752], 4095
// values per axis, 16.8 million pairs) on every lane set this machine runs, against
// float(std::atan2) and float(0.5 * std::sqrt) in double. Prints the number of differences
// per lane set and exits 1 if any.
//
//   hqvga_polar_proof [step]    step > 1 checks every step-th y only (a quick sample)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/hqvga_polar.h"

using Korvane::PolarLanes;

int main(int argc, char** argv) {
    const int step = argc > 1 ? std::atoi(argv[1]) : 1;
    if (step < 1) {
        std::fprintf(stderr, "usage: %s [step >= 1]\n", argv[0]);
        return 2;
    }
    constexpr int kAxis = 4095;  // -2047 .. 2047, times 16
    std::vector<int32_t> ys(kAxis), xs(kAxis);
    std::vector<float> wantPhase(kAxis), wantAmp(kAxis), phase(kAxis), amp(kAxis);
    const struct {
        PolarLanes lanes;
        const char* name;
    } sets[] = {{PolarLanes::Scalar, "scalar"},
                {PolarLanes::Native, "native (SSE2 / NEON)"},
                {PolarLanes::Avx2, "AVX2"}};
    long long total = 0;
    for (const auto& set : sets) {
        if (!Korvane::polarLanesAvailable(set.lanes)) {
            std::printf("%-22s not available on this machine\n", set.name);
            continue;
        }
        const auto t0 = std::chrono::steady_clock::now();
        long long pairs = 0, diffs = 0;
        for (int a = -2047; a <= 2047; a += step) {
            for (int b = 0; b < kAxis; ++b) {
                ys[b] = 16 * a;
                xs[b] = 16 * (b - 2047);
                const double y = ys[b], x = xs[b];
                wantPhase[b] = static_cast<float>(std::atan2(y, x));
                wantAmp[b] = static_cast<float>(0.5 * std::sqrt(y * y + x * x));
            }
            Korvane::hqvgaPolar(ys.data(), xs.data(), kAxis, phase.data(), amp.data(), set.lanes);
            for (int b = 0; b < kAxis; ++b) {
                // Bitwise: a sign or zero mismatch counts as well.
                if (std::memcmp(&phase[b], &wantPhase[b], sizeof(float)) != 0 ||
                    std::memcmp(&amp[b], &wantAmp[b], sizeof(float)) != 0) {
                    if (diffs < 10)
                        std::printf("  differs at y=%d x=%d: %.9g/%.9g against %.9g/%.9g\n", ys[b],
                                    xs[b], phase[b], amp[b], wantPhase[b], wantAmp[b]);
                    ++diffs;
                }
            }
            pairs += kAxis;
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-22s %lld pairs, %lld differences (%.1f s)\n", set.name, pairs, diffs, s);
        total += diffs;
    }
    return total == 0 ? 0 : 1;
}
