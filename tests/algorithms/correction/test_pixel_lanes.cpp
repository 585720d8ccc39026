// Faster forms of per-pixel passes (tables, lanes) against the one-by-one forms that define
// their results, on the same inputs: every byte must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "modules/cc/confidence.h"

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
