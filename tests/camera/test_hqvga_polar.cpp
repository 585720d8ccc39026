// Vectorised HQVGA phase and amplitude: bit-identical to atan2 and sqrt in double rounded to
// float, on every lane set the machine runs (bench/hqvga_polar_proof checks the whole domain).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "devices/hqvga_device.h"
#include "devices/hqvga_polar.h"

namespace Korvane {
namespace {

constexpr PolarLanes kLaneSets[] = {PolarLanes::Scalar, PolarLanes::Native, PolarLanes::Avx2,
                                    PolarLanes::Best};

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Guards the octant reduction, the polynomial and the rounding check: every 23rd row of the
// domain (y a multiple of 16 in [-32752, 32752]) in full, plus the axes' neighbours and the
// extreme rows, where the quadrant and octant boundaries lie.
TEST(HqvgaPolar, SampledDomainMatchesDoublePrecision) {
    constexpr int kAxis = 4095;
    std::vector<int32_t> ys(kAxis), xs(kAxis);
    std::vector<float> phase(kAxis), amp(kAxis);
    for (PolarLanes lanes : kLaneSets) {
        if (!polarLanesAvailable(lanes))
            continue;
        int diffs = 0;
        for (int a = -2047; a <= 2047; ++a) {
            if (a % 23 != 0 && std::abs(a) > 1 && std::abs(a) != 2047)
                continue;
            for (int b = 0; b < kAxis; ++b) {
                ys[b] = 16 * a;
                xs[b] = 16 * (b - 2047);
            }
            hqvgaPolar(ys.data(), xs.data(), kAxis, phase.data(), amp.data(), lanes);
            for (int b = 0; b < kAxis; ++b) {
                const double y = ys[b], x = xs[b];
                const float wantPhase = static_cast<float>(std::atan2(y, x));
                const float wantAmp = static_cast<float>(0.5 * std::sqrt(y * y + x * x));
                if (!sameBits(phase[b], wantPhase) || !sameBits(amp[b], wantAmp)) {
                    if (++diffs <= 5)
                        ADD_FAILURE() << "lanes " << static_cast<int>(lanes) << " y " << ys[b]
                                      << " x " << xs[b] << ": " << phase[b] << " / " << amp[b];
                }
            }
        }
        EXPECT_EQ(diffs, 0) << "lanes " << static_cast<int>(lanes);
    }
}

// Guards the lane tails: lengths that are not multiples of any lane width give the same
// values as one pixel at a time.
TEST(HqvgaPolar, AnyLengthAndOffset) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-2047, 2047);
    std::vector<int32_t> ys(300), xs(300);
    for (size_t i = 0; i < ys.size(); ++i) {
        ys[i] = 16 * d(rng);
        xs[i] = 16 * d(rng);
    }
    for (int n : {0, 1, 3, 5, 257, 299}) {
        std::vector<float> phase(n + 1, -7.0f), amp(n + 1, -7.0f);
        hqvgaPolar(ys.data() + 1, xs.data() + 1, n, phase.data(), amp.data());
        for (int i = 0; i < n; ++i) {
            const double y = ys[i + 1], x = xs[i + 1];
            EXPECT_TRUE(sameBits(phase[i], static_cast<float>(std::atan2(y, x)))) << n << " " << i;
            EXPECT_TRUE(sameBits(amp[i], static_cast<float>(0.5 * std::sqrt(y * y + x * x))));
        }
        EXPECT_EQ(phase[n], -7.0f) << "wrote past the end, n " << n;
        EXPECT_EQ(amp[n], -7.0f);
    }
}

// Guards the device's whole conversion against the per-pixel definition, bit for bit, on
// random frames for both phase arrangements and both sample shifts.
TEST(HqvgaPolar, DeviceMatchesThePerPixelDefinition) {
    constexpr int kPix = KorvaneDeviceHQVGA::kPixels;
    std::mt19937 rng(11);
    std::vector<uint16_t> words(4 * kPix);
    for (auto& w : words)
        w = static_cast<uint16_t>(rng());
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    for (Platform platform : {PLATFORM_UNKNOWN, PLATFORM_JETSON}) {
        for (int range : {4000, 2000}) {
            KorvaneDeviceHQVGA dev(platform);
            ASSERT_EQ(dev.setControl(RANGE, range), 0);
            const uint8_t shift = dev.sampleShift();
            const float scale = 3.0e8f / (dev.modFrequencyHz() * 12.566371f);
            std::vector<float> depth(kPix), amp(kPix), conf(kPix);
            ASSERT_TRUE(dev.getPhaseImage(bytes, depth.data(), amp.data(), conf.data()));
            int diffs = 0;
            for (int i = 0; i < kPix; ++i) {
                int32_t p[4];
                for (int k = 0; k < 4; ++k)
                    p[k] = KorvaneDeviceHQVGA::decodeSample(words[i + k * kPix], shift);
                const double y = range == 2000 ? p[1] - p[3] : p[2] - p[0];
                const double x = range == 2000 ? p[2] - p[0] : p[3] - p[1];
                float phase = static_cast<float>(std::atan2(y, x));
                if (phase < 0.0f)
                    phase += 6.2831855f;
                const float wantDepth = scale * phase * 1000.0f;
                const float wantAmp = static_cast<float>(0.5 * std::sqrt(y * y + x * x));
                if (!sameBits(depth[i], wantDepth) || !sameBits(amp[i], wantAmp) ||
                    !sameBits(conf[i], wantAmp))
                    ++diffs;
            }
            EXPECT_EQ(diffs, 0) << "platform " << platform << " range " << range;
        }
    }
}

}  // namespace
}  // namespace Korvane
