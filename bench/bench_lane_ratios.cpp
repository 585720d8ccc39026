// Vector lanes against the portable scalar lanes on the same machine, one thread, 640 x 480:
// the toolkit's 3 x 3, 4 x 4 and 5 x 5 medians and the HQVGA phase and amplitude. A plain
// program (no Google Benchmark), so that it also runs in the AArch64 cross build under
// qemu-user, where only the ratio means anything:
//   build/aarch64/bench_lane_ratios        (scripts/test-aarch64.sh builds it)
//   build/release/bench/bench_lane_ratios
// "Lanes" are what the product runs (NEON on AArch64; SSE2, or AVX2 where the processor has it,
// on x86-64). Each case alternates the two and keeps the fastest of the repetitions of each.
// Columns: milliseconds per image (per HQVGA frame for the conversion) and lanes / scalar.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "devices/hqvga_device.h"
#include "devices/hqvga_polar.h"
#include "qyaCommonImgFilter.h"
#include "qyaToolkitExec.h"

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Fastest time of fn(true) (vector lanes) and of fn(false) (scalar lanes) over reps runs each.
template <class Fn>
void report(const char* name, int reps, Fn&& fn) {
    double lanes = 1e300, scalar = 1e300;
    for (int r = 0; r < reps; ++r) {
        for (bool vector : {true, false}) {
            const double t0 = nowMs();
            fn(vector);
            const double t = nowMs() - t0;
            double& best = vector ? lanes : scalar;
            best = t < best ? t : best;
        }
    }
    std::printf("%-24s %10.3f %10.3f %8.3f\n", name, lanes, scalar, lanes / scalar);
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::atoi(argv[1]) : 5;
    if (reps < 1) {
        std::fprintf(stderr, "usage: %s [repetitions >= 1]\n", argv[0]);
        return 2;
    }
    std::printf("native lanes: %s\n", IF_HasNativeLanes() ? "yes" : "no (scalar fallback)");
    std::printf("%-24s %10s %10s %8s\n", "case", "lanes_ms", "scalar_ms", "ratio");

    constexpr int w = 640, h = 480;
    std::mt19937 rng(1);
    std::vector<uint16_t> original(static_cast<size_t>(w) * h), img;
    for (auto& v : original)
        v = static_cast<uint16_t>(500 + rng() % 3000);
    const RECT16S roi{0, 0, w - 1, h - 1};
    for (int k : {3, 4, 5}) {
        char name[32];
        std::snprintf(name, sizeof name, "median %dx%d 640x480", k, k);
        report(name, reps, [&](bool vector) {
            IF_ScopedExecOptions scope(IF_ExecOptions{1, !vector});
            img = original;
            IF_ImageMedianFilter(img.data(), w, h, roi, k, k);
        });
    }

    constexpr int pix = Korvane::KorvaneDeviceHQVGA::kPixels;
    std::uniform_int_distribution<int> d(-2047, 2047);
    std::vector<int32_t> y(pix), x(pix);
    for (int i = 0; i < pix; ++i) {
        y[i] = 16 * d(rng);
        x[i] = 16 * d(rng);
    }
    std::vector<float> phase(pix), amp(pix);
    report("hqvga phase+amplitude", reps, [&](bool vector) {
        Korvane::hqvgaPolar(y.data(), x.data(), pix, phase.data(), amp.data(),
                            vector ? Korvane::PolarLanes::Best : Korvane::PolarLanes::Scalar);
    });
    return 0;
}
