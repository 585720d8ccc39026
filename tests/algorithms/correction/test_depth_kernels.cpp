// Distance table and rule, phase differences, the edge-aware mean and the per-pixel pipeline
// against naive references written from the rules; every path (vector on native and scalar
// lanes, one by one, 1/2/4 threads) must give the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "modules/cd/calc_depth.h"
#include "depth_reference.h"
#include "modules/pdp/phase_diff.h"
#include "pipeline/sp_kernels.h"
#include "qyaToolkitExec.h"

using namespace NAMESPACE_CORR;

namespace {

using depth_ref::naiveAmp;
using depth_ref::naiveDist;

std::vector<int32_t> makeLut() {
    return depth_ref::lutTable();
}

template <class L>
void distAndAmp4(const int32_t* x, const int32_t* y, const int32_t* lut, int32_t* dist,
                 int32_t* amp) {
    const typename L::vi vx = L::load_i32(x), vy = L::load_i32(y);
    L::store_i32(dist, CD_CalcDistByPhaseDiff_SIMD<L>(vx, vy, lut));
    L::store_i32(amp, CD_CalcAmplitude_SIMD<L>(vx, vy));
}

// Checks pairs (x[i], y[i]) on the one-by-one path and on both lane sets.
void checkPairs(const std::vector<int32_t>& xs, const std::vector<int32_t>& ys,
                const std::vector<int32_t>& lut) {
    for (size_t i = 0; i + 4 <= xs.size(); i += 4) {
        int32_t dn[4], an[4], ds[4], as[4];
        distAndAmp4<QY_LanesV4_Native>(&xs[i], &ys[i], lut.data(), dn, an);
        distAndAmp4<QY_LanesV4_Scalar>(&xs[i], &ys[i], lut.data(), ds, as);
        for (size_t j = 0; j < 4; ++j) {
            const int32_t x = xs[i + j], y = ys[i + j];
            const int32_t d = naiveDist(x, y, lut), a = naiveAmp(x, y);
            ASSERT_EQ(CD_CalcDistByPhaseDiff(x, y, lut.data()), d) << x << "," << y;
            ASSERT_EQ(dn[j], d) << "native lanes " << x << "," << y;
            ASSERT_EQ(ds[j], d) << "scalar lanes " << x << "," << y;
            ASSERT_EQ(CD_CalcAmplitude(x, y), a) << x << "," << y;
            ASSERT_EQ(an[j], a) << "native lanes " << x << "," << y;
            ASSERT_EQ(as[j], a) << "scalar lanes " << x << "," << y;
        }
    }
}

}  // namespace

// Guards the table's scale and the octant bases (a wrong base moves whole quadrants).
TEST(DepthKernels, TableAndEdgeCases) {
    const std::vector<int32_t> lut = makeLut();
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[4095], 3750);
    struct Case {
        int32_t x, y, amp;
    } cases[] = {{0, 0, 0},         {1, 0, 1},          {-5, 0, 3}, {0, 5, 3},
                 {0, -5, 3},        {5, 5, 4},          {3, 4, 3},  {-32768, -32768, 23171},
                 {32767, 0, 16384}, {-32767, 1, 16384}, {1, -1, 1}};
    std::vector<int32_t> xs, ys;
    for (const Case& c : cases) {
        EXPECT_EQ(CD_CalcDistByPhaseDiff(c.x, c.y, lut.data()), naiveDist(c.x, c.y, lut));
        EXPECT_EQ(CD_CalcAmplitude(c.x, c.y), c.amp) << c.x << "," << c.y;
        xs.push_back(c.x);
        ys.push_back(c.y);
    }
    EXPECT_EQ(CD_CalcDistByPhaseDiff(-5, 0, lut.data()), 15000);
    EXPECT_EQ(CD_CalcDistByPhaseDiff(0, 5, lut.data()), 7500);
    EXPECT_EQ(CD_CalcDistByPhaseDiff(0, -5, lut.data()), 22500);
    EXPECT_EQ(CD_CalcDistByPhaseDiff(5, 5, lut.data()), 3750);
    while (xs.size() % 4 != 0) {
        xs.push_back(0);
        ys.push_back(0);
    }
    checkPairs(xs, ys, lut);
}

// The whole +-4095 square on all paths against the integer rule, plus saturated differences
// (where the single-precision quotient alone would be off by one), and the error against a
// double-precision atan2.
TEST(DepthKernels, SweepMatchesIntegerRuleAndAtan2) {
    const std::vector<int32_t> lut = makeLut();
    std::vector<int32_t> xs, ys;
    double sumErr = 0.0, maxErr = 0.0;
    long count = 0;
    for (int32_t y = -4095; y <= 4095; y += 1) {
        xs.clear();
        ys.clear();
        for (int32_t x = -4095; x <= 4096; ++x) {
            xs.push_back(x);
            ys.push_back(y);
        }
        checkPairs(xs, ys, lut);
        if (y % 7 != 0)
            continue;
        for (int32_t x = -4095; x <= 4095; x += 3) {
            if (x == 0 && y == 0)
                continue;
            double a = std::atan2(static_cast<double>(y), static_cast<double>(x));
            if (a < 0)
                a += 2 * M_PI;
            const double want = a * 30000.0 / (2 * M_PI);
            double err = CD_CalcDistByPhaseDiff(x, y, lut.data()) - want;
            if (err > 15000)
                err -= 30000;  // 30000 and 0 are the same phase
            sumErr += err;
            maxErr = std::max(maxErr, std::fabs(err));
            ++count;
        }
    }
    EXPECT_LT(maxErr, 2.0);
    RecordProperty("mean_bias_units", std::to_string(sumErr / count));
    std::printf("distance vs atan2: max |error| %.3f units, mean bias %.4f units\n", maxErr,
                sumErr / count);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(-32768, 32767);
    xs.clear();
    ys.clear();
    for (int i = 0; i < 400000; ++i) {
        xs.push_back(any(rng));
        ys.push_back(any(rng));
    }
    const int32_t ext[] = {-32768, -32767, -32766, -1, 0, 1, 32766, 32767};
    for (int32_t x : ext)
        for (int32_t y : ext) {
            xs.push_back(x);
            ys.push_back(y);
        }
    checkPairs(xs, ys, lut);
}

// The wiggling index must be the fused result on every lane set: a plain product then sum
// rounds twice and moves some distances to the neighbouring table entry.
TEST(DepthKernels, WigIndexIsFusedOverWholeRange) {
    const float units[] = {1250.0f / 30000.0f, 2500.0f / 30000.0f, 0.0123f, 1.0f / 3.0f, 1.0f};
    for (float u : units) {
        for (int32_t d = 0; d <= 30000; d += 4) {
            alignas(16) int32_t dd[4] = {d, d + 1, d + 2, d + 3};
            alignas(16) float fn[4], fs[4];
            QY_LanesV4_Native::vf n = QY_LanesV4_Native::fmadd(
                QY_LanesV4_Native::cvt_i32_f32(QY_LanesV4_Native::load_i32(dd)),
                QY_LanesV4_Native::splatf(u), QY_LanesV4_Native::splatf(0.5f));
            std::memcpy(fn, &n, sizeof fn);
            QY_LanesV4_Scalar::vf s = QY_LanesV4_Scalar::fmadd(
                QY_LanesV4_Scalar::cvt_i32_f32(QY_LanesV4_Scalar::load_i32(dd)),
                QY_LanesV4_Scalar::splatf(u), QY_LanesV4_Scalar::splatf(0.5f));
            std::memcpy(fs, &s, sizeof fs);
            for (int j = 0; j < 4; ++j) {
                const float want = std::fma(static_cast<float>(dd[j]), u, 0.5f);
                ASSERT_EQ(fn[j], want) << u << " " << dd[j];
                ASSERT_EQ(fs[j], want) << u << " " << dd[j];
                ASSERT_EQ(SP_CalcWigIndex(dd[j], u, 0, 1 << 30), static_cast<int32_t>(want));
            }
        }
    }
}

TEST(DepthKernels, ManualOffsetRounding) {
    struct Case {
        float o, u;
        int32_t m;
    } cases[] = {{2.4f, 1.0f, 2}, {2.6f, 1.0f, 3}, {-2.6f, 1.0f, -2},
                 {0.0f, 1.0f, 0}, {5.0f, 0.0f, 0}, {10.0f, 1250.0f / 30000.0f, 240}};
    for (const Case& c : cases)
        EXPECT_EQ(SP_CalcManualOffsetLSB(c.o, c.u), c.m) << c.o << " / " << c.u;
}

// Negative corrected depth gains whole periods; the count lands in bits 3-4 only.
TEST(DepthKernels, NegativeWrapAndFlags) {
    struct Case {
        int32_t in, out;
        uint8_t flagIn, flagOut;
    } cases[] = {{-1, 29999, 0, 0x08},      {-30000, 30000, 0, 0x10}, {-100000, 20000, 0xE0, 0xF8},
                 {0, 0, 0x21, 0x21},        {30500, 30500, 0, 0},     {-29999, 1, 0x01, 0x09},
                 {INT32_MIN, 6352, 0, 0x18}};
    for (const Case& c : cases) {
        int32_t d = c.in;
        FLAG_PIXEL f;
        f.ucFlagValue = c.flagIn;
        CRR_LimitDepthValue_32I(&d, 1, &f);
        EXPECT_EQ(d, c.out) << c.in;
        EXPECT_EQ(f.ucFlagValue, c.flagOut) << c.in;
    }
}
