// Depth fusion of slot depths against a naive reference of the wrap search, on hand-made pixels:
// the candidate range, the residual threshold, the clamps, the fused range and unit, the
// frequency guards, ties between aliases, each path's rounding and the expansion count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "modules/mff/mff_fusion.h"
#include "modules/mff/mff_pixel.h"
#include "modules/mff/mod_mff.h"

using namespace NAMESPACE_CORR;

namespace {

constexpr double kLight = 150000.0071246177;  // mm x MHz
constexpr float kInv = 3.3333334e-5f;

// Rounds halves away from zero by adding h and truncating, as each path does.
int roundBy(float x, float h) {
    return static_cast<int>(x + (x < 0.0f ? -h : h));
}

struct RefPixel {
    int depth;
    bool fail;
    int expand;
};

// The wrap search written out step by step; d and f in ascending frequency order.
RefPixel refFuse(const std::vector<float>& f, const int32_t* d, int amp, uint8_t flag2, float T,
                 int c, float thr, bool vec) {
    const float h = vec ? 0.49999997f : 0.5f;
    const int F = int(f.size());
    std::vector<float> P(static_cast<size_t>(F));
    for (int k = 0; k < F; ++k)
        P[size_t(k)] = float(d[k]) * kInv;
    const float r0 = f[1] / f[0];
    const int e = std::min(std::max(int(std::floor(T - float(d[0]) * kInv)), 0), int(T));
    float best = 1.0f;
    int mBest = 0;
    for (int n = amp > 10 ? -1 : 0; n <= e; ++n) {
        const float w = r0 * (float(n) + P[0]) - P[1];
        const int m = std::max(roundBy(w, h), 0);
        const float res = std::fabs(w - float(m));
        if (res < best - 1e-4f) {
            best = res;
            mBest = m;
        }
    }
    int m = mBest;
    float U = float(m) + P[1];
    for (int k = 2; k < F; ++k) {
        const float w = f[size_t(k)] / f[size_t(k - 1)] * U - P[size_t(k)];
        m = roundBy(w, h);
        U = float(m) + P[size_t(k)];
    }
    const float v = U * (f[0] / f[size_t(F - 1)] / float(c) * 65535.0f);
    int out = !(v < 65536.0f) ? 65536 : v < -1.0f ? -1 : roundBy(v, h);
    const bool clamped = out < 0 || out > 65535;
    out = std::clamp(out, 0, 65535);
    return {out, clamped || best > thr, m + ((flag2 >> 3) & 3)};
}

// One row of N pixels through MFF_FastMultiFreqsFusion_Depth with the module's own buffers.
struct FusionBed {
    std::vector<float> slotFreqs, sorted;
    std::vector<int32_t> sortedId;
    int N;
    std::vector<std::vector<int32_t>> depth;
    std::vector<std::vector<uint16_t>> amp;
    std::vector<std::vector<FLAG_PIXEL>> flag;
    std::vector<int32_t> out, expand;
    std::vector<uint16_t> fusedAmp;
    std::vector<FLAG_PIXEL> fusedFlag;
    std::vector<float> lut = std::vector<float>(kMffNormLutLen);
    MFF_GLBVAR vars{};
    MFF_GLB_BUFFERS block{};
    MFF_INPARAS in{};
    MFF_OUTPARAS o{};

    FusionBed(std::vector<float> freqs, int n, uint16_t preset, float thr, int32_t maxFreq = 480)
        : slotFreqs(std::move(freqs)), N(n) {
        const int F = int(slotFreqs.size());
        sorted = slotFreqs;
        std::sort(sorted.begin(), sorted.end());
        for (float s : sorted)
            sortedId.push_back(
                int32_t(std::find(slotFreqs.begin(), slotFreqs.end(), s) - slotFreqs.begin()));
        depth.assign(size_t(F), std::vector<int32_t>(size_t(n)));
        amp.assign(size_t(F), std::vector<uint16_t>(size_t(n), 600));
        flag.assign(size_t(F), std::vector<FLAG_PIXEL>(size_t(n)));
        out.assign(size_t(n), -7);
        expand.assign(size_t(n), -7);
        fusedAmp.assign(size_t(n), 600);
        fusedFlag.assign(size_t(n), FLAG_PIXEL{});
        vars.bEnableInitOnce = 1;
        vars.usPresetMaxDist = preset;
        vars.fFusionErrorExpandMinTsh = thr;
        block.pstGlbVars = &vars;
        block.pfDepthNormLUT = lut.data();
        block.piBaseFreqExpandTimesImg = expand.data();
        in.pThisGlbBuffer = &block;
        in.iWidth = n;
        in.iHeight = 1;
        in.ucWorkFreqsNum = uint8_t(F);
        in.iMaxFreqMHz = maxFreq;
        for (int k = 0; k < F; ++k) {
            in.piDepth[k] = depth[size_t(k)].data();
            in.pusAmp[k] = amp[size_t(k)].data();
            in.pucFlag[k] = flag[size_t(k)].data();
            in.fFreqsMHZ[k] = slotFreqs[size_t(k)];
            in.fUnitOfDepthMM[k] = float(kLight / slotFreqs[size_t(k)] / 30000.0);
        }
        in.pfSortedModFreqsRealMHz = sorted.data();
        in.piSortedModFreqsIDArray = sortedId.data();
        in.ucFusionBaseFreqID = uint8_t(sortedId.back());
        in.fFusionErrorExpandMinTsh = thr;
        MFF_InitOnce_Depth(&in);  // the one-time precalculation
    }
    // Slot depths of a true distance x mm (sorted position k).
    void setDistance(int i, double x) {
        for (size_t k = 0; k < sorted.size(); ++k) {
            const double R = kLight / sorted[k];
            double p = std::fmod(x / R, 1.0);
            if (p < 0)
                p += 1.0;
            depth[size_t(sortedId[k])][size_t(i)] = int32_t(std::lround(p * 30000.0)) % 30000;
        }
    }
    void setSorted(int i, std::initializer_list<int32_t> d) {
        size_t k = 0;
        for (int32_t v : d)
            depth[size_t(sortedId[k++])][size_t(i)] = v;
    }
    BBOOL run() {
        o = MFF_OUTPARAS{};
        o.piDepth = out.data();
        o.pusAmp = fusedAmp.data();
        o.pucFlag = fusedFlag.data();
        for (FLAG_PIXEL& f : fusedFlag)
            f.ucFlagValue = 0;
        return MFF_FastMultiFreqsFusion_Depth(&in, &o);
    }
    bool failed(int i) const { return (fusedFlag[size_t(i)].ucFlagValue & 0x20) != 0; }
    RefPixel ref(int i, bool vec) const {
        int c = 1;
        float T = 0.0f;
        MFF_CalcFusionPeriods(sorted[0], std::min(vars.fFusionMaxDistMM, float(preset())), &c, &T);
        std::vector<int32_t> d;
        for (int32_t id : sortedId)
            d.push_back(depth[size_t(id)][size_t(i)]);
        return refFuse(sorted, d.data(), fusedAmp[size_t(i)],
                       flag[size_t(sortedId[1])][size_t(i)].ucFlagValue, T, c,
                       in.fFusionErrorExpandMinTsh, vec);
    }
    uint16_t preset() const { return vars.usPresetMaxDist; }
    // Every pixel against the reference: groups of four with the four-pixel rounding, the
    // remainder with the one-by-one rounding.
    void expectMatchesReference() const {
        for (int i = 0; i < N; ++i) {
            const RefPixel r = ref(i, i < N / 4 * 4);
            ASSERT_EQ(out[size_t(i)], r.depth) << i;
            ASSERT_EQ(failed(i), r.fail) << i;
            ASSERT_EQ(expand[size_t(i)], r.expand) << i;
        }
    }
};

}  // namespace

// Guards the fusion's pixel cases: n = -1 is a candidate only above amplitude 10; a residual of
// 0.31 is flagged at the threshold 0.3 and any nonzero residual at 0; values past either end are
// clamped and flagged; the slot order does not matter (120 MHz in slot 0).
TEST(MffDepth, PixelCases) {
    struct Case {
        const char* name;
        uint16_t preset;
        float thr;
        uint16_t amp;
        int32_t d0, d1;  // ascending frequency order: 96 then 120 MHz
        int depth;       // -1: the reference's value
        bool fail;
    } cases[] = {
        // 0.2 mm read as 29999 by 96 MHz, 5 by 120 MHz: with n = -1 it stays near 0.
        {"n=-1 above amplitude 10", 1000, 0.3f, 11, 29999, 5, -1, false},
        {"no n=-1 at amplitude 10", 1000, 0.3f, 10, 29999, 5, -1, false},
        // T < 1 leaves n = 0 only: w = -0.31, m = 0.
        {"residual 0.31, threshold 0.3", 1000, 0.3f, 5, 0, 9300, -1, true},
        {"residual 0.31, threshold 0.32", 1000, 0.32f, 5, 0, 9300, -1, false},
        {"residual 0.31, threshold 0", 1000, 0.0f, 5, 0, 9300, -1, true},
        {"residual 0, threshold 0", 1000, 0.0f, 5, 0, 0, 0, false},
        {"above 65535", 6250, 0.3f, 600, 0, 1000000, 65535, true},
        {"below 0", 6250, 0.3f, 600, -300000, -45000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FusionBed b({120, 96}, 1, c.preset, c.thr);
        b.fusedAmp[0] = c.amp;
        b.setSorted(0, {c.d0, c.d1});
        ASSERT_EQ(b.run(), 1);
        const RefPixel r = b.ref(0, false);
        EXPECT_EQ(b.out[0], c.depth < 0 ? r.depth : c.depth);
        EXPECT_EQ(b.out[0], r.depth);
        EXPECT_EQ(b.failed(0), c.fail);
    }
    // The n = -1 pair: near 0 with it, one 120 MHz period (1250 mm) further without it.
    FusionBed b({120, 96}, 2, 1000, 0.3f);
    b.fusedAmp = {11, 10};
    b.setSorted(0, {29999, 5});
    b.setSorted(1, {29999, 5});
    ASSERT_EQ(b.run(), 1);
    EXPECT_NEAR(b.out[0] * b.o.fFusionDepthUnitMM, 0.2, 1.0);
    EXPECT_NEAR(b.out[1] * b.o.fFusionDepthUnitMM, 1250.2, 1.0);
}

// Guards the range and unit: preset 4000 mm over a 7500 mm set whose lowest frequency has a
// 1500 mm period gives T = 2.93, c = 3 and 4500/65535 mm; a pixel at 4000 mm comes back.
TEST(MffDepth, PresetLimitsPeriods) {
    const float f0 = float(kLight / 1500.0);
    int c = 0;
    float T = 0.0f;
    MFF_CalcFusionPeriods(f0, 4000.0f, &c, &T);
    EXPECT_NEAR(T, 2.9333f, 1e-3f);
    EXPECT_EQ(c, 3);
    FusionBed b({f0, 120.0f}, 1, 4000, 0.3f, 600);
    EXPECT_NEAR(b.vars.fFusionMaxDistMM, 7500.0f, 0.01f);
    b.setDistance(0, 4000.0);
    ASSERT_EQ(b.run(), 1);
    EXPECT_NEAR(b.o.fFusionDepthUnitMM, 4500.0f / 65535.0f, 1e-6f);
    EXPECT_NEAR(b.out[0] * b.o.fFusionDepthUnitMM, 4000.0, 0.1);
    EXPECT_FALSE(b.failed(0));
}

// Guards the common-frequency step: equal frequencies give that frequency; a base frequency
// that rounds a divider count to 0 or below, or a zero operand, gives 0 (no common frequency),
// and the fusion then spans one period of the lowest frequency instead of failing or dividing
// by zero.
TEST(MffDepth, CommonFrequencyGuards) {
    struct Case {
        int32_t M;
        float fL, fH, want;
    } cases[] = {
        {480, 60.0f, 60.0f, 60.0f}, {480, 96.0f, 120.0f, 24.0f}, {600, 20.0f, 120.0f, 20.0f},
        {0, 20.0f, 120.0f, 0.0f},   {40, 96.0f, 120.0f, 0.0f},   {-480, 96.0f, 120.0f, 0.0f},
        {480, 0.0f, 120.0f, 0.0f},  {480, 96.0f, 0.0f, 0.0f},    {480, 1e-7f, 120.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MFF_CalcDualFusionModFreqMHz(c.M, c.fL, c.fH), c.want)
            << c.M << " " << c.fL << " " << c.fH;
    EXPECT_EQ(MFF_CalcGcdOf2Int(12, 4), 4);
    EXPECT_EQ(MFF_CalcGcdOf2Int(5, 4), 1);
    // Three frequencies, the first pair without a common frequency: range 0, c = 1.
    FusionBed b({120, 96, 80}, 5, 9375, 0.3f, 40);
    EXPECT_EQ(b.vars.fFusionMaxDistMM, 0.0f);
    for (int i = 0; i < 5; ++i)
        b.setDistance(i, 100.0 * i);
    ASSERT_EQ(b.run(), 1);
    EXPECT_FLOAT_EQ(b.o.fFusionDepthUnitMM, float(float(kLight / 80.0) / 65535.0f));
    b.expectMatchesReference();
}

// Guards ties: at 120/20 MHz with a preset of 7500 mm, n = 0 and n = 1 are aliases for pixels
// nearer than 750 mm; the first must win, or those pixels read 7.5 m too far without a flag.
TEST(MffDepth, TiedAliasesKeepTheFirst) {
    const int N = 3000;
    FusionBed b({120, 20}, N, 7500, 0.3f, 600);
    for (int i = 0; i < N; ++i)
        b.setDistance(i, i * 0.25);
    ASSERT_EQ(b.run(), 1);
    for (int i = 0; i < N; ++i) {
        ASSERT_NEAR(b.out[size_t(i)] * b.o.fFusionDepthUnitMM, i * 0.25, 0.2) << i;
        ASSERT_FALSE(b.failed(i)) << i;
    }
    b.expectMatchesReference();
}

// Guards each path's rounding: a fused value of exactly 0.49999997 units rounds to 0 in a group
// of four and to 1 one by one; -0.49999997 stays 0 in a group and is clamped and flagged one by
// one. The frequency pair is searched so that the product lands there.
TEST(MffDepth, EachPathRoundsItsOwnWay) {
    // m = 0 and U = P1 for d0 = 0, d1 = +-d: find d and f1 with P1 * scale == 0.49999997.
    const float target = 0.49999997f, f0 = 20.0f;
    float f1 = 0.0f;
    int32_t d = 0;
    for (int32_t k = 1; k <= 64 && d == 0; ++k) {
        f1 = f0 * 65535.0f * float(k) * kInv / target * 0.9999f;
        for (int s = 0; s < 100000 && d == 0; ++s) {
            f1 = std::nextafter(f1, 1e6f);
            if (float(k) * kInv * (f0 / f1 / 1.0f * 65535.0f) == target)
                d = k;
        }
    }
    ASSERT_NE(d, 0);
    // Pixels 0-3 form a group, pixel 4 is the remainder.
    for (int32_t sign : {1, -1}) {
        SCOPED_TRACE(sign);
        FusionBed b({f0, f1}, 5, 1, 0.3f, 0);
        for (int i = 0; i < 5; ++i)
            b.setSorted(i, {0, sign * d});
        ASSERT_EQ(b.run(), 1);
        EXPECT_EQ(b.out[0], 0);
        EXPECT_FALSE(b.failed(0));
        EXPECT_EQ(b.out[4], sign > 0 ? 1 : 0);
        EXPECT_EQ(b.failed(4), sign < 0);
        b.expectMatchesReference();
    }
}

// Guards the expansion count: floor(x / period of f1) plus the two-bit period count of f1's
// slot, over 0 .. 7500 mm at 120/20 MHz (120 MHz in slot 0, so the sorted order is used).
TEST(MffDepth, ExpansionCount) {
    const int N = 7000;
    FusionBed b({120, 20}, N, 7500, 0.3f, 600);
    for (int i = 0; i < N; ++i) {
        b.setDistance(i, 10.0 + i * (7480.0 / N));
        b.flag[0][size_t(i)].ucFlagValue = uint8_t((i % 4) << 3);
    }
    ASSERT_EQ(b.run(), 1);
    for (int i = 0; i < N; ++i) {
        const double x = 10.0 + i * (7480.0 / N), q = x / 1249.99;
        if (std::fabs(q - std::round(q)) * 1250.0 < 1.0)
            continue;  // within a millimetre of a 120 MHz wrap
        ASSERT_EQ(b.expand[size_t(i)], int(std::floor(q)) + i % 4) << i;
    }
    b.expectMatchesReference();
}

// Guards both paths and two to four frequencies against the reference on random slot depths,
// including depths beyond the normalisation table and negative ones, over odd lengths.
TEST(MffDepth, RandomDepthsMatchReference) {
    std::mt19937 rng(5);
    const std::vector<std::vector<float>> sets = {
        {120, 20}, {96, 120}, {160, 120}, {120, 96, 80}, {80, 160, 96, 120}};
    for (const auto& s : sets) {
        for (int N : {1, 3, 4, 7, 1027}) {
            SCOPED_TRACE(::testing::Message() << s.size() << " " << N);
            FusionBed b(s, N, uint16_t(rng() % 12000), float(rng() % 50) / 100.0f);
            for (int i = 0; i < N; ++i) {
                for (size_t k = 0; k < s.size(); ++k) {
                    const uint32_t r = rng();
                    b.depth[k][size_t(i)] = r % 8 == 0   ? int32_t(r % 200000) - 50000
                                            : r % 8 == 1 ? int32_t(r)
                                                         : int32_t(r % 30000);
                    b.flag[k][size_t(i)].ucFlagValue = uint8_t(rng() & 0x18);
                }
                b.fusedAmp[size_t(i)] = uint16_t(rng() % 40);
            }
            ASSERT_EQ(b.run(), 1);
            b.expectMatchesReference();
        }
    }
}

// Guards the four-lane wrap search and the eight AVX2 lanes (where the processor has them)
// against the one-by-one form on the same pixels (depth, the failure flag and the expansion
// count bit for bit), including what only absurd frequencies,
// ranges and depths produce: huge, zero, negative and NaN ratios and scales, a negative range,
// the largest search, depths at the int limits.
TEST(MffDepth, LanesMatchOneByOne) {
    const float nan = std::nanf("");
    struct Case {
        float T, r0, r1, scale, thr;
        int F;
    } cases[] = {
        {1.1f, 6.0f, 1.25f, 10922.5f, 0.3f, 2},  {1.1f, 1.25f, 1.2f, 54612.5f, 0.0f, 3},
        {3.7f, 1.5f, 1.2f, 16383.75f, 0.45f, 4}, {0.3f, 6.0f, 1.25f, 10922.5f, 0.3f, 2},
        {-5.0f, 6.0f, 1.25f, 10922.5f, 0.3f, 3}, {1500.0f, 1.0001f, 2.0f, 43.7f, 0.2f, 3},
        {2.0f, 1e12f, 1e12f, 1e30f, 0.3f, 3},    {2.0f, 0.0f, -3.0f, -1e30f, 0.3f, 3},
        {2.0f, nan, nan, nan, nan, 3},           {2.0f, -6.0f, 1.25f, 0.0f, -1.0f, 4},
        {7.5f, 6.0f, 1e-7f, 65535.0f, 0.1f, 4},
    };
    std::mt19937 rng(11);
    constexpr int N = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.T << " " << c.r0 << " " << c.scale << " " << c.F);
        std::vector<std::vector<int32_t>> d(4, std::vector<int32_t>(N));
        std::vector<uint16_t> amp(N);
        std::vector<FLAG_PIXEL> flag2(N), flagA(N), flagB(N), flagC(N);
        std::vector<int32_t> outA(N, -7), outB(N, -7), expA(N, -7), expB(N, -7), outC(N, -7),
            expC(N, -7);
        for (int i = 0; i < N; ++i) {
            for (auto& dk : d) {
                const uint32_t r = rng();
                dk[size_t(i)] = r % 16 == 0   ? int32_t(r)
                                : r % 16 == 1 ? (r & 32 ? INT32_MAX : INT32_MIN)
                                : r % 16 == 2 ? int32_t(r % 200000) - 50000
                                              : int32_t(r % 30000);
            }
            amp[size_t(i)] = uint16_t(rng() % 24);
            flag2[size_t(i)].ucFlagValue = uint8_t(rng());
            flagA[size_t(i)].ucFlagValue = flagB[size_t(i)].ucFlagValue =
                flagC[size_t(i)].ucFlagValue = uint8_t(rng() & 0xDF);
        }
        MFF_FusionFrame s{};
        for (int k = 0; k < 4; ++k)
            s.d[k] = d[size_t(k)].data();
        s.amp = amp.data();
        s.flag2 = flag2.data();
        s.F = c.F;
        s.T = c.T;
        s.maxWrap = c.T >= 1024.0f ? 1024 : c.T > 0.0f ? int(c.T) : 0;
        s.r[0] = c.r0;
        s.r[1] = c.r1;
        s.r[2] = c.r1 * 0.5f;
        s.scale = c.scale;
        s.thr = c.thr;
        MFF_FusionFrame a = s, b = s, w = s;
        a.out = outA.data(), a.expand = expA.data(), a.outFlag = flagA.data();
        b.out = outB.data(), b.expand = expB.data(), b.outFlag = flagB.data();
        w.out = outC.data(), w.expand = expC.data(), w.outFlag = flagC.data();
        for (int i = 0; i < N; i += 4)
            MFF_FuseFour(a, i);
        for (int i = 0; i < N; ++i)
            MFF_FusePixel<true>(b, i);
        const bool wide = MFF_HasWideLanes();
        if (wide) {
            ASSERT_EQ(MFF_FuseWide(w, 0, N), N);
        }
        for (int i = 0; i < N; ++i) {
            ASSERT_EQ(outA[size_t(i)], outB[size_t(i)]) << i;
            ASSERT_EQ(expA[size_t(i)], expB[size_t(i)]) << i;
            ASSERT_EQ(flagA[size_t(i)].ucFlagValue, flagB[size_t(i)].ucFlagValue) << i;
            if (wide) {
                ASSERT_EQ(outC[size_t(i)], outB[size_t(i)]) << "wide " << i;
                ASSERT_EQ(expC[size_t(i)], expB[size_t(i)]) << "wide " << i;
                ASSERT_EQ(flagC[size_t(i)].ucFlagValue, flagB[size_t(i)].ucFlagValue) << i;
            }
        }
    }
}
