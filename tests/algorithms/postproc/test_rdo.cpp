// Outlier removal against a naive reference written from the rules (window loops over a
// clamped image, sorting), bit for bit over sizes, regions, levels, units, styles, flag
// patterns, thread counts and scalar lanes; its edge cases; and the two-planes scene through
// the whole library.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/pp_alloc.h"
#include "common/pp_buffers.h"
#include "modules/rdo/rdo.h"
#include "pp_test_util.h"
#include "qyaToolkitExec.h"

using namespace pptest;
using namespace NAMESPACE_PP;

namespace {

// The level table, written out again so the reference does not read the module's copy.
const int kRadius[5] = {1, 1, 2, 2, 2};
const int kMaxMM[5] = {500, 400, 300, 250, 200};
const int kMinMM[5] = {45, 35, 25, 20, 15};
const float kDensity[5] = {0.45f, 0.35f, 0.30f, 0.20f, 0.15f};
const float kHigh[5] = {0.7f, 0.8f, 0.9f, 0.9f, 0.9f};
const float kLow[5] = {0.4f, 0.5f, 0.6f, 0.6f, 0.6f};

int levelIndex(int lvl) {
    return lvl < 2 ? 0 : lvl - 1;
}

int lsb(int mm, float unit) {
    const float u = std::fabs(unit) < 1e-6f ? 0.05f : unit;
    const float v = static_cast<float>(mm) / u;
    return v >= 65535.0f ? 65535 : static_cast<int>(v);
}

struct Frame {
    int W, H;
    std::vector<uint16_t> d;
    std::vector<uint8_t> f;
};

// The four steps as plain loops; outside the image a window reads the nearest edge pixel.
void reference(Frame& fr, RECT16S rc, float unit, int lvl, bool style) {
    const int i = levelIndex(lvl), r = kRadius[i], N = (2 * r + 1) * (2 * r + 1);
    if (rc.sXR - rc.sXL + 1 < 2 * r + 1 || rc.sYB - rc.sYT + 1 < 2 * r + 1)
        return;
    const int minL = lsb(kMinMM[i], unit), maxL = lsb(kMaxMM[i], unit);
    const int cntTh = static_cast<int>(static_cast<float>(N - 1) * kDensity[i]);
    const int hi = std::min(N - 1, static_cast<int>(static_cast<float>(N) * kHigh[i] + 0.5f));
    int lo = std::max(1, static_cast<int>(static_cast<float>(N) * kLow[i] + 0.5f));
    if (lo >= hi)
        lo = hi - 1;
    const int W = fr.W, H = fr.H;
    auto at = [&](const auto& img, int x, int y) {
        x = std::min(std::max(x, 0), W - 1);
        y = std::min(std::max(y, 0), H - 1);
        return static_cast<int>(img[static_cast<size_t>(y) * W + x]);
    };
    auto region = [&](auto fn) {
        for (int y = rc.sYT; y <= rc.sYB; ++y)
            for (int x = rc.sXL; x <= rc.sXR; ++x)
                fn(x, y, static_cast<size_t>(y) * W + x);
    };
    const std::vector<uint16_t> d = fr.d;
    // A 5 x 5 (or larger) window whose every depth lies within t of the plane through the
    // centre with the window's least-squares slopes is one surface, not a flying pixel. Exact
    // rationals: slope = s / q, so compare |q (n - c0) - sx dx - sy dy| with q t.
    auto onPlane = [&](int x, int y, int c0, int t) {
        if (r < 2 || t <= 0)
            return false;
        long long sx = 0, sy = 0, q = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                sx += dx * (at(d, x + dx, y + dy) - c0);
                sy += dy * (at(d, x + dx, y + dy) - c0);
                q += dx * dx;
            }
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (std::llabs(q * (at(d, x + dx, y + dy) - c0) - sx * dx - sy * dy) >= q * t)
                    return false;
        return true;
    };
    region([&](int x, int y, size_t p) {
        const int c0 = d[p], t = std::min(c0 >> 4, minL);
        int c = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                c += std::abs(c0 - at(d, x + dx, y + dy)) >= t;
        const bool fly = c >= cntTh && !onPlane(x, y, c0, t);
        fr.f[p] = static_cast<uint8_t>((fr.f[p] & ~0x58) | (fly ? 0x40 : 0));
    });
    if (!style) {
        const std::vector<uint8_t> wf = fr.f;
        region([&](int x, int y, size_t p) {
            if (!(wf[p] & 0x40))
                return;
            const int c0 = d[p], t = std::min(std::max(c0 >> 3, minL), maxL);
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if (!(at(wf, x + dx, y + dy) & 0x40) &&
                        std::abs(at(d, x + dx, y + dy) - c0) < t)
                        fr.f[p] = static_cast<uint8_t>(fr.f[p] & ~0x40);
        });
    }
    std::vector<uint8_t> wf = fr.f;
    region([&](int x, int y, size_t p) {
        int s = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                s += at(wf, x + dx, y + dy) >> 6;
        const bool b = wf[p] & 0x40;
        int bits = 0;
        if (b)
            bits = s <= lo ? 0x08 : (s <= hi ? 0x10 : 0x40);
        fr.f[p] = static_cast<uint8_t>((fr.f[p] & ~0x58) | bits);
    });
    wf = fr.f;
    region([&](int x, int y, size_t p) {
        if (!(wf[p] & 0x08))
            return;
        std::vector<uint16_t> near;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (!(at(wf, x + dx, y + dy) & 0x58))
                    near.push_back(static_cast<uint16_t>(at(d, x + dx, y + dy)));
        if (near.empty())
            return;
        std::sort(near.begin(), near.end());
        fr.d[p] = near[near.size() / 2];
    });
}

// The module with its own record and the library's working buffers for W x H.
class Rdo {
public:
    Rdo(int W, int H) {
        b_ = RDO_AllocateFixGlbBuffers();
        RDO_InitGlbVars(b_);
        RDO_AllocateDynGlbBuffers(b_, W, H);
        dyn_ = PP_AllocateWorkBuffers(W, H);
    }
    ~Rdo() {
        void* p = b_;
        RDO_ReleaseGlbBuffers(&p);
        PP_ReleaseWorkBuffers(&dyn_);
    }
    RDO_OUTPARAS run(Frame& fr, RECT16S rc, float unit, int lvl, bool style) {
        RDO_INPARAS in{b_, dyn_, static_cast<BBOOL>(style)};
        RDO_OUTPARAS out;
        out.bRepairDepthOutlierSucc = 7;
        RDO_RemoveDepthOutliers(fr.d.data(), reinterpret_cast<FLAG_PIXEL*>(fr.f.data()), &in, fr.W,
                                fr.H, rc, unit, PP_DENOISE_LEVEL(lvl), PP_DENOISE_LEVEL(lvl), 1,
                                &out, 0);
        return out;
    }
    RDO_GLB_BUFFERS* b_;
    GLB_DYN_BUFFERS* dyn_;
};

enum Pattern { kRandom, kSpiky, kZero, kFull, kSteps, kSlope, kNoisyPlane, kPlaneBumps };

Frame makeFrame(int W, int H, Pattern pat, unsigned seed) {
    std::mt19937 g(seed);
    Frame fr{W, H, std::vector<uint16_t>(W * H), std::vector<uint8_t>(W * H)};
    for (int i = 0; i < W * H; ++i) {
        switch (pat) {
            case kRandom:
                fr.d[i] = static_cast<uint16_t>(g() % 4000);
                break;
            case kSpiky:
                fr.d[i] = static_cast<uint16_t>(g() % 9 == 0 ? g() % 6000 : 2000 + g() % 12);
                break;
            case kZero:
                fr.d[i] = 0;
                break;
            case kFull:
                fr.d[i] = 65535;
                break;
            case kSteps:
                fr.d[i] = static_cast<uint16_t>(((i % W) / 3) * 700 + (i / W) % 2 * 5);
                break;
            case kSlope:  // steep, slightly curved surface with a few spikes
                fr.d[i] = static_cast<uint16_t>(1500 + 97 * (i % W) + 61 * (i / W) +
                                                (i % W) * (i % W) / 3 + (g() % 23 == 0) * 900);
                break;
            case kNoisyPlane:  // steep plane with noise about the plane test's threshold,
                               // running into the largest code
                fr.d[i] = static_cast<uint16_t>(std::min<int>(
                    65535,
                    30000 + 350 * (i % W) + 520 * (i / W) + static_cast<int>(g() % 41) - 20));
                break;
            case kPlaneBumps: {  // plane with single pixels raised or lowered by T - 1, T and
                                 // T + 1 (T = 15 at level 5 and 1 mm): the plane test's bound
                const int x = i % W, y = i / W;
                const int bump[6] = {14, -15, 16, -14, 15, -16};
                fr.d[i] = static_cast<uint16_t>(
                    3000 + 40 * x + 25 * y +
                    (x % 5 == 2 && y % 5 == 2 ? bump[(x / 5 + y / 5) % 6] : 0));
                break;
            }
        }
        // Flag bits the module must keep (0xA7) and those it owns (0x58), on some pixels.
        const unsigned k = g() % 10;
        fr.f[i] = k == 0 ? 0x40 : k == 1 ? 0x10 : k == 2 ? 0x80 : k == 3 ? 0xC5 : k == 4 ? 0x08 : 0;
    }
    return fr;
}

struct Case {
    int W, H;
    RECT16S rc;
};

// Every size, region, level, unit, style and pattern gives the reference's bytes.
TEST(RdoReference, MatchesBitForBit) {
    const Case cases[] = {
        {1, 1, {0, 0, 0, 0}},     {9, 1, {0, 0, 8, 0}},     {1, 9, {0, 0, 0, 8}},
        {3, 3, {0, 0, 2, 2}},     {5, 5, {0, 0, 4, 4}},     {13, 7, {0, 0, 12, 6}},
        {19, 11, {0, 0, 18, 10}}, {19, 11, {0, 0, 6, 5}},   {19, 11, {12, 5, 18, 10}},
        {19, 11, {0, 4, 18, 7}},  {19, 11, {7, 0, 11, 10}}, {19, 11, {3, 3, 15, 7}},
        {26, 9, {2, 2, 23, 6}},   {17, 6, {1, 1, 15, 4}},
    };
    const float units[] = {1.0f, 0.25f, 0.0f, 3.7f};
    int checked = 0;
    for (const Case& c : cases)
        for (int lvl = 1; lvl <= 5; ++lvl)
            for (int style = 0; style <= 1; ++style)
                for (Pattern pat :
                     {kRandom, kSpiky, kZero, kFull, kSteps, kSlope, kNoisyPlane, kPlaneBumps}) {
                    const float unit = units[(lvl + pat) % 4];
                    const Frame in = makeFrame(c.W, c.H, pat, 11u * lvl + pat + c.W * 7u);
                    Frame want = in;
                    reference(want, c.rc, unit, lvl, style);
                    Rdo m(c.W, c.H);
                    Frame got = in;
                    const RDO_OUTPARAS out = m.run(got, c.rc, unit, lvl, style);
                    const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H) +
                                             " roi " + std::to_string(c.rc.sXL) + "," +
                                             std::to_string(c.rc.sYT) + " lvl " +
                                             std::to_string(lvl) + " style " +
                                             std::to_string(style) + " pat " + std::to_string(pat);
                    ASSERT_EQ(got.d, want.d) << what;
                    ASSERT_EQ(got.f, want.f) << what;
                    EXPECT_EQ(out.bRepairDepthOutlierSucc, 0) << what;
                    EXPECT_EQ(out.fCostTimeMS_ExpandImage, 0.0f);
                    EXPECT_EQ(out.fCostTimeMS_UpdataOutFlag, 0.0f);
                    checked += want.d != in.d || want.f != in.f;
                }
    EXPECT_GT(checked, 100);  // most cases change something, so equality means something
}

// Bands and lanes never change a byte: 1, 2, 3 and 7 threads, the eight-lane and the scalar
// lanes, on widths whose rows leave sixteen-lane, eight-lane and one-pixel parts.
TEST(RdoReference, SameBytesOnAnyThreadCountAndLanes) {
    const int H = 41;
    for (int W : {67, 59})
        for (int lvl : {1, 5})
            for (int style : {0, 1})
                for (Pattern pat : {kSpiky, kSlope, kNoisyPlane, kPlaneBumps}) {
                    const Frame in = makeFrame(W, H, pat, 5u + lvl);
                    Frame want = in;
                    reference(want, RECT16S{0, 0, int16_t(W - 1), int16_t(H - 1)}, 1.0f, lvl,
                              style);
                    for (IF_ExecOptions o :
                         {IF_ExecOptions{1, false}, IF_ExecOptions{2, false},
                          IF_ExecOptions{3, false}, IF_ExecOptions{7, false},
                          IF_ExecOptions{3, true}, IF_ExecOptions{2, false, true}}) {
                        IF_ScopedExecOptions scope(o);
                        Rdo m(W, H);
                        Frame got = in;
                        m.run(got, RECT16S{0, 0, int16_t(W - 1), int16_t(H - 1)}, 1.0f, lvl, style);
                        const std::string what = std::to_string(W) + " lvl " + std::to_string(lvl) +
                                                 " pat " + std::to_string(pat) + " threads " +
                                                 std::to_string(o.iThreadNum) + " scalar " +
                                                 std::to_string(o.bScalarLanes) + " narrow " +
                                                 std::to_string(o.bNarrowLanes);
                        EXPECT_EQ(got.d, want.d) << what;
                        EXPECT_EQ(got.f, want.f) << what;
                    }
                }
}

// An inner region (r pixels from every border) works in place and gives the bytes of the same
// region worked through the expanded copies (forced by a larger image around it).
TEST(RdoEdgeCases, InnerRegionInPlaceEqualsExpandedCopies) {
    const int W = 20, H = 12;
    const Frame big = makeFrame(W, H, kSpiky, 3);
    // The sub-image x 2..17, y 2..9 as an image of its own with the region at its border.
    const int sw = 16, sh = 8;
    Frame sub{sw, sh, std::vector<uint16_t>(sw * sh), std::vector<uint8_t>(sw * sh)};
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            sub.d[y * sw + x] = big.d[(y + 2) * W + x + 2];
            sub.f[y * sw + x] = big.f[(y + 2) * W + x + 2];
        }
    for (int lvl : {1, 3, 5}) {
        const int r = kRadius[levelIndex(lvl)];
        // Inner region of the small image: r from its borders, so no copy is made.
        const RECT16S inner{static_cast<int16_t>(r), static_cast<int16_t>(r),
                            static_cast<int16_t>(sw - 1 - r), static_cast<int16_t>(sh - 1 - r)};
        Frame a = sub;
        Rdo(sw, sh).run(a, inner, 1.0f, lvl, false);
        // The same pixels in the larger image, whose region now reaches beyond.
        Frame b = big;
        const RECT16S shifted{
            static_cast<int16_t>(inner.sXL + 2), static_cast<int16_t>(inner.sYT + 2),
            static_cast<int16_t>(inner.sXR + 2), static_cast<int16_t>(inner.sYB + 2)};
        Rdo(W, H).run(b, shifted, 1.0f, lvl, false);
        Frame want = sub;
        reference(want, inner, 1.0f, lvl, false);
        EXPECT_EQ(a.d, want.d) << lvl;
        EXPECT_EQ(a.f, want.f) << lvl;
        for (int y = inner.sYT; y <= inner.sYB; ++y)
            for (int x = inner.sXL; x <= inner.sXR; ++x) {
                ASSERT_EQ(a.d[y * sw + x], b.d[(y + 2) * W + x + 2]) << lvl;
                ASSERT_EQ(a.f[y * sw + x], b.f[(y + 2) * W + x + 2]) << lvl;
            }
    }
}

TEST(RdoEdgeCases, SingleSpikeIsRepairedAndNarrowRegionsAreLeftAlone) {
    Frame fr{7, 7, std::vector<uint16_t>(49, 2000), std::vector<uint8_t>(49, 0)};
    fr.d[3 * 7 + 3] = 3000;
    Rdo m(7, 7);
    Frame spike = fr;
    m.run(spike, RECT16S{0, 0, 6, 6}, 1.0f, 1, false);
    EXPECT_EQ(spike.d[24], 2000);
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(spike.f[i], i == 24 ? 0x08 : 0) << i;

    // Regions of 2r pixels in either direction change nothing, owned bits included.
    Frame flagged = fr;
    std::fill(flagged.f.begin(), flagged.f.end(), 0x58);
    for (RECT16S rc : {RECT16S{0, 0, 3, 6}, RECT16S{0, 0, 6, 3}}) {
        Frame t = flagged;
        m.run(t, rc, 1.0f, 3, false);
        EXPECT_EQ(t.d, flagged.d);
        EXPECT_EQ(t.f, flagged.f);
    }
    // A bit-3 pixel whose window holds no usable neighbour keeps its depth.
    std::vector<uint16_t> d(9, 2000);
    d[4] = 3000;
    std::vector<FLAG_PIXEL> wf(9), f(9);
    for (FLAG_PIXEL& e : wf)
        e.ucFlagValue = 0x10;
    wf[4].ucFlagValue = 0x08;
    RDO_WORK_IMAGES im{d.data(), f.data(), 3, 3, d.data(), wf.data(), 3, 3, 0, RECT16S{1, 1, 1, 1}};
    const RDO_LEVEL_PARAS lv = RDO_CalcLevelParas(*m.b_->pstGlbVars, 0, 1.0f);
    im.rsWorkROI = RECT16S{0, 0, 2, 2};
    RDO_RepairDepthOutliers(im, m.b_, lv);
    EXPECT_EQ(d[4], 3000);
    wf[0].ucFlagValue = 0x80;  // one usable neighbour (bit 7 does not exclude it)
    d[0] = 1234;
    RDO_RepairDepthOutliers(im, m.b_, lv);
    EXPECT_EQ(d[4], 1234);

    // The same at radius 2 on rows long enough for the lanes, under every lane set: a region
    // of bit-3 pixels in a ring of flying pixels keeps its depths; with every third column of
    // the top row usable, the first region row takes the upper median of its one or two.
    for (IF_ExecOptions o :
         {IF_ExecOptions{1, false}, IF_ExecOptions{1, false, true}, IF_ExecOptions{1, true}}) {
        IF_ScopedExecOptions scope(o);
        const int W = 21, H = 9;
        std::vector<uint16_t> d5(W * H, 2000);
        std::vector<FLAG_PIXEL> wf5(W * H), f5(W * H);
        for (int i = 0; i < W * H; ++i) {
            const int x = i % W, y = i / W;
            const bool region = x >= 2 && x < W - 2 && y >= 2 && y < H - 2;
            wf5[i].ucFlagValue = region ? 0x08 : 0x40;
            d5[i] = static_cast<uint16_t>(region ? 3000 + i : 2000);
        }
        RDO_WORK_IMAGES im5{d5.data(),  f5.data(), W, H, d5.data(),
                            wf5.data(), W,         H, 0, RECT16S{2, 2, W - 3, H - 3}};
        const RDO_LEVEL_PARAS lv5 = RDO_CalcLevelParas(*m.b_->pstGlbVars, 2, 1.0f);
        ASSERT_EQ(lv5.iThFPDepthBoxRadius, 2);
        const std::vector<uint16_t> before = d5;
        RDO_RepairDepthOutliers(im5, m.b_, lv5);
        EXPECT_EQ(d5, before) << o.bScalarLanes << o.bNarrowLanes;
        for (int x = 0; x < W; x += 3) {
            wf5[x].ucFlagValue = 0;
            d5[x] = static_cast<uint16_t>(100 + x);
        }
        std::vector<uint16_t> want = d5;
        for (int x = 2; x < W - 2; ++x) {  // the largest multiple of 3 in [x - 2, x + 2]
            int best = -1;
            for (int c = x - 2; c <= x + 2; ++c)
                if (c % 3 == 0)
                    best = c;
            want[2 * W + x] = static_cast<uint16_t>(100 + best);
        }
        RDO_RepairDepthOutliers(im5, m.b_, lv5);
        EXPECT_EQ(d5, want) << o.bScalarLanes << o.bNarrowLanes;
    }
}

TEST(RdoEdgeCases, LevelQuantitiesAndSaturatedThresholds) {
    RDO_GLB_BUFFERS* b = RDO_AllocateFixGlbBuffers();
    RDO_InitGlbVars(b);
    const int want[5][4] = {
        {1, 3, 6, 4}, {1, 2, 7, 5}, {2, 7, 23, 15}, {2, 4, 23, 15}, {2, 3, 23, 15}};
    for (int lvl = 1; lvl <= 5; ++lvl) {
        const RDO_LEVEL_PARAS p = RDO_CalcLevelParas(*b->pstGlbVars, RDO_LevelIndex(lvl), 1.0f);
        EXPECT_EQ(p.iThFPDepthBoxRadius, want[lvl - 1][0]) << lvl;
        EXPECT_EQ(p.s3DBoxCntTsh, want[lvl - 1][1]) << lvl;
        EXPECT_EQ(p.iNearFlyPixNumTsh, want[lvl - 1][2]) << lvl;
        EXPECT_EQ(p.iNearSingleFPNumTsh, want[lvl - 1][3]) << lvl;
    }
    // 500 mm at a tiny unit is far beyond 16 bits: the threshold holds at 65535, never wraps.
    const RDO_LEVEL_PARAS tiny = RDO_CalcLevelParas(*b->pstGlbVars, 0, 1e-5f);
    EXPECT_EQ(tiny.usThDepthBoxRadiusMaxLSB, 65535);
    EXPECT_EQ(tiny.usThDepthBoxRadiusMinLSB, 65535);
    EXPECT_EQ(RDO_CalcLevelParas(*b->pstGlbVars, 0, 0.0f).usThDepthBoxRadiusMinLSB, 900);
    void* p = b;
    RDO_ReleaseGlbBuffers(&p);
}

class RdoLog : public TempDirTest {};

TEST_F(RdoLog, RefusedInputsOnlyWriteTheirLines) {
    RDO_OUTPARAS out;
    out.bRepairDepthOutlierSucc = 9;
    uint16_t d = 5;
    RDO_RemoveDepthOutliers(nullptr, nullptr, nullptr, 4, 4, RECT16S{0, 0, 3, 3}, 1.0f,
                            PP_DENOISE_LEVEL_3, PP_DENOISE_LEVEL_3, 0, &out, 1);
    RDO_RemoveDepthOutliers(&d, nullptr, nullptr, 0, 4, RECT16S{0, 0, 3, 3}, 1.0f,
                            PP_DENOISE_LEVEL_3, PP_DENOISE_LEVEL_3, 0, &out, 1);
    EXPECT_EQ(out.bRepairDepthOutlierSucc, 9);  // untouched on refused input
    EXPECT_EQ(
        readFile("zuzeda_tofpostproc_run_log.txt"),
        "\n------ Remove Depth Outliers Fail!\n       Error: input pusDepth == NULL!\n"
        "\n------ Remove Depth Outliers Fail!\n       Error: input iWidthh = 0, iHeight = 4\n");
}

// Two planes at 1000 and 3000 mm (noise +-5 mm) split by a band of mixed depths, one and two
// pixels wide, through the whole library with denoising off: no band pixel keeps a mixed depth
// with confidence above 0, no plane pixel beyond the window radius is changed or loses all
// confidence.
class RdoTwoPlanes : public TempDirTest {};

TEST_F(RdoTwoPlanes, BandIsRemovedAndPlanesKept) {
    const int W = 48, H = 24;
    for (int band = 1; band <= 2; ++band)
        for (int lvl = 1; lvl <= 5; ++lvl)
            for (int style = 0; style <= 1; ++style) {
                std::mt19937 g(lvl * 10 + band + style);
                std::vector<uint16_t> d0(W * H);
                const int b0 = W / 2;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        int v = x < b0 ? 1000 : x >= b0 + band ? 3000 : 1300 + g() % 1400;
                        v += static_cast<int>(g() % 11) - 5;
                        d0[y * W + x] = static_cast<uint16_t>(v);
                    }
                uint32_t succ = 0, abn = 0;
                void* h = qytppInit(&succ, W, H, 0, 0);
                ASSERT_NE(h, nullptr);
                PP_DYNPARA p = quietParas(W, H);
                p.eRDOLvl = PP_DENOISE_LEVEL(lvl);
                p.ucEnableDeFlyPixelStyle = static_cast<uint8_t>(style);
                p.ucThRepairLowConfidence = 120;
                p.usValidDistMaxMM = 4500;
                qytppSetDynamicConfig(h, &p, W, H, &succ, &abn, 0);
                Image depth = depthImage(W, H, 1.0f, 0);
                depth.img.stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYR;
                std::copy(d0.begin(), d0.end(), depth.u16());
                Image conf(OIMG_NAME_CONFIDENCE, OIMG_DTYPE_UINT8, W, H, 1);
                PP_DATAS io{};
                io.pstDepth = &depth.img;
                io.pstConfidence = &conf.img;
                qytppRunPostProcess(h, &io, &succ, &abn, 0);
                EXPECT_EQ(succ, 0u);
                const int r = kRadius[levelIndex(lvl)];
                int mixedKept = 0, planeHurt = 0;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const int i = y * W + x, v = depth.u16()[i];
                        if (x >= b0 && x < b0 + band) {
                            const bool mixed = std::abs(v - 1000) > 20 && std::abs(v - 3000) > 20;
                            mixedKept += mixed && conf.u8()[i] > 0;
                        } else if (x < b0 - r || x >= b0 + band + r) {
                            planeHurt += v != d0[i] || conf.u8()[i] == 0;
                        }
                    }
                EXPECT_EQ(mixedKept, 0) << "band " << band << " lvl " << lvl << " style " << style;
                EXPECT_EQ(planeHurt, 0) << "band " << band << " lvl " << lvl << " style " << style;
                qytppRelease(&h, 0);
            }
}

// A floor ahead of the camera, noise-free, Z from 4.4 m (top row) to 0.3 m (bottom row) over 480
// rows as the 528-pixel lens sees it, through the whole library with depth denoising level 3 of
// method 1 in time and space and the outlier settings the SDK uses: the algorithm file's
// defaults (level 3, edge confirmation, holes filled) and the C interface's (level 5, fly style
// 1, no hole filling, valid up to 4.5 m). Every floor pixel beyond 1.5 m keeps a confidence
// above 0 and every kept pixel its depth within 2 % of the truth. Neighbouring rows 2 m away
// differ by more than the outlier filter's 15 or 25 mm; the rows still make one plane, so they
// must not be taken for flying pixels.
void checkFloorKept(PP_DENOISE_LEVEL rdo, uint8_t flyStyle, uint8_t deHoles, uint16_t validMaxMM) {
    const int W = 64, H = 480;
    const float unit = 7500.0f / 65535.0f;  // the double-frequency 120/20 MHz output unit
    // Z = k / (y - y0): 4400 mm at row 0, 300 mm at row H - 1.
    const double k = (H - 1) / (1.0 / 300.0 - 1.0 / 4400.0), y0 = -k / 4400.0;
    std::vector<double> zOf(H);
    for (int y = 0; y < H; ++y)
        zOf[y] = k / (y - y0);
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, W, H, 0, 0);
    ASSERT_NE(h, nullptr);
    PP_DYNPARA p{};
    p.sXR = W - 1;
    p.sYB = H - 1;
    p.eTDenoiseLvl_Depth = p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = rdo;
    p.ucEnableDeFlyPixelStyle = flyStyle;
    p.ucEnableDeHoles = deHoles;
    p.ucThRepairLowConfidence = 120;
    p.usValidDistMaxMM = validMaxMM;
    qytppSetDynamicConfig(h, &p, W, H, &succ, &abn, 0);
    ASSERT_EQ(succ, 0u);
    Image depth = depthImage(W, H, unit, 0);
    Image conf(OIMG_NAME_CONFIDENCE, OIMG_DTYPE_UINT8, W, H, 1);
    PP_DATAS io{};
    io.pstDepth = &depth.img;
    io.pstConfidence = &conf.img;
    for (int frame = 0; frame < 3; ++frame) {  // the temporal filter settles on a still scene
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                depth.u16()[y * W + x] = static_cast<uint16_t>(zOf[y] / unit + 0.5);
        qytppRunPostProcess(h, &io, &succ, &abn, 0);
        ASSERT_EQ(succ, 0u);
    }
    // Rows 2 .. H - 3 (the outermost rows see the replicated border, not the plane).
    int farRows = 0, farKept = 0, off = 0;
    for (int y = 2; y < H - 2; ++y)
        for (int x = 0; x < W; ++x) {
            const int i = y * W + x;
            const double mm = depth.u16()[i] * double(unit);
            const bool kept = conf.u8()[i] > 0;
            if (zOf[y] > 1500.0 && zOf[y] < validMaxMM) {
                ++farRows;
                farKept += kept;
            }
            off += kept && std::fabs(mm - zOf[y]) > 0.02 * zOf[y];
        }
    EXPECT_EQ(farKept, farRows) << "floor pixels beyond 1.5 m kept";
    EXPECT_EQ(off, 0);
    qytppRelease(&h, 0);
}

class RdoSteepFloor : public TempDirTest {};

TEST_F(RdoSteepFloor, FarFloorIsKept) {
    const struct {
        PP_DENOISE_LEVEL rdo;
        uint8_t flyStyle, deHoles;
        uint16_t validMaxMM;
    } settings[] = {{PP_DENOISE_LEVEL_3, 0, 1, 7000}, {PP_DENOISE_LEVEL_5, 1, 0, 4500}};
    for (const auto& st : settings) {
        SCOPED_TRACE(testing::Message() << "outlier level " << int(st.rdo));
        checkFloorKept(st.rdo, st.flyStyle, st.deHoles, st.validMaxMM);
    }
}

}  // namespace
