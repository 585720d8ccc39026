// Faster forms of per-pixel passes (tables, lanes) against the one-by-one forms that define
// their results, on the same inputs: every byte must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "modules/cc/confidence.h"
#include "modules/mff/mff_pixel.h"
#include "modules/pdp/phase_diff.h"

using namespace NAMESPACE_CORR;

namespace {

std::vector<uint16_t> randomU16(std::mt19937& rng, int n, uint32_t mod) {
    std::vector<uint16_t> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = uint16_t(rng() % mod);
    return v;
}

}  // namespace

// Guards the confidence tables (amplitude classes, the nine flag classes, the depth factor's
// clamp at 512 and a factor at or below 0) against the per-pixel form with no depth slope, over
// every flag byte, amplitudes beyond the table and both abnormal-depth shifts.
TEST(ConfidenceTables, MatchOneByOne) {
    std::mt19937 rng(3);
    constexpr int N = 9001;  // not a whole number of groups
    for (int Bd : {307, 563, 512, 0, -40}) {
        for (int L : {1, 3}) {
            for (float mean : {5.0f, 80.0f, 400.0f}) {
                SCOPED_TRACE(::testing::Message() << Bd << " " << L << " " << mean);
                std::vector<int32_t> lut(kCcAmpLutLen);
                CC_CalcAmpCoefLUT(lut.data(), mean, uint16_t(mean * 3));
                const std::vector<uint16_t> A = randomU16(rng, N, rng() % 2 ? 700u : 65536u);
                const std::vector<uint16_t> D = randomU16(rng, N, 65536u);
                std::vector<uint8_t> Fl(static_cast<size_t>(N));
                for (int i = 0; i < N; ++i)
                    Fl[size_t(i)] = uint8_t(i < 256 ? i : rng());
                std::vector<uint8_t> want(static_cast<size_t>(N), 7), got(static_cast<size_t>(N), 9);
                CC_ConfidencePixels(D.data(), A.data(), Fl.data(), N, 0, Bd, lut.data(), L,
                                    want.data());
                CC_ConfidenceByTables(A.data(), Fl.data(), N, Bd, lut.data(), L, got.data());
                ASSERT_EQ(got, want);
            }
        }
    }
}

// Guards the phase-difference lanes: both saturation ends (-32767, not -32768), inputs at odd
// byte addresses and lengths that leave a tail.
TEST(PhaseDiffLanes, MatchOneByOne) {
    std::mt19937 rng(4);
    for (int n : {0, 1, 7, 8, 9, 1003}) {
        for (size_t off : {size_t(0), size_t(1)}) {
            std::vector<uint8_t> bx(size_t(n) * 2 + 2), by(size_t(n) * 2 + 2);
            for (auto& b : bx)
                b = uint8_t(rng() % 4 == 0 ? 0xFF : rng() % 4 == 0 ? 0 : rng());
            for (auto& b : by)
                b = uint8_t(rng() % 4 == 0 ? 0xFF : rng() % 4 == 0 ? 0 : rng());
            const auto* x = reinterpret_cast<const uint16_t*>(bx.data() + off);
            const auto* y = reinterpret_cast<const uint16_t*>(by.data() + off);
            std::vector<int16_t> want(static_cast<size_t>(n) + 1, 5), got(static_cast<size_t>(n) + 1, 5);
            PDP_SubSat16(x, y, n, want.data(), false);
            PDP_SubSat16(x, y, n, got.data(), true);
            ASSERT_EQ(got, want) << n << " " << off;
        }
    }
}

// Guards the fused amplitude (sums saturating at 65535 before each halving) and the flag OR of
// two to four slots against the one-by-one form.
TEST(FusionAmpFlagLanes, MatchOneByOne) {
    std::mt19937 rng(6);
    constexpr int N = 64;
    for (int F = 2; F <= 4; ++F) {
        std::vector<std::vector<uint16_t>> amp;
        std::vector<std::vector<uint8_t>> fl;
        const uint16_t* ap[4] = {};
        const uint8_t* fp[4] = {};
        for (int k = 0; k < F; ++k) {
            amp.push_back(randomU16(rng, N, 65536u));
            for (int i = 0; i < N; i += 5)
                amp.back()[size_t(i)] = 65535;
            fl.emplace_back(static_cast<size_t>(N));
            for (auto& f : fl.back())
                f = uint8_t(1u << (rng() % 8));
        }
        for (int k = 0; k < F; ++k) {
            ap[k] = amp[size_t(k)].data();
            fp[k] = fl[size_t(k)].data();
        }
        std::vector<uint16_t> A(static_cast<size_t>(N));
        std::vector<uint8_t> Fl(static_cast<size_t>(N));
        for (int i = 0; i < N; i += 8)
            MFF_FuseAmpEight(ap, F, i, A.data());
        for (int i = 0; i < N; i += 16)
            MFF_OrFlagsSixteen(fp, F, i, Fl.data());
        for (int i = 0; i < N; ++i) {
            ASSERT_EQ(A[size_t(i)], MFF_FuseAmpOne(ap, F, i)) << F << " " << i;
            uint8_t f = 0;
            for (int k = 0; k < F; ++k)
                f |= fl[size_t(k)][size_t(i)];
            ASSERT_EQ(Fl[size_t(i)], f) << F << " " << i;
        }
    }
}
