// Max-based repairs against a naive neighbourhood scan.
#include <gtest/gtest.h>

#include <vector>

#include "qyaCommonImgFilter.h"
#include "qyaToolkitExec.h"
#include "toolkit_reference.h"

using namespace toolkit_test;

namespace {

// Depth, flags and confidence of one scene, each w * h values in row-major order, so one index
// addresses the same pixel in all three.
struct Images {
    int w, h;
    std::vector<uint16_t> depth;
    std::vector<FLAG_PIXEL> flag;
    std::vector<uint8_t> conf;
};

// Depth is drawn in 0..3000 from `seed` and the flags from a second generator seeded `seed + 1`,
// so the two are independent. Confidence starts at 200 everywhere. Every seventh pixel's depth is
// forced to zero.
Images randomScene(int w, int h, uint32_t seed) {
    Images s{w, h, randomImage(w, h, seed, 3000), std::vector<FLAG_PIXEL>(w * h),
             std::vector<uint8_t>(w * h, 200)};
    std::mt19937 rng(seed + 1);
    // Dense enough that some pixels have no usable neighbour at all.
    const uint8_t bits[] = {0x00, 0x00, 0x01, 0x08, 0x10, 0x10, 0x40, 0x11, 0x02};
    for (auto& f : s.flag)
        f.ucFlagValue = bits[rng() % sizeof bits];
    for (int i = 0; i < w * h; i += 7)
        s.depth[i] = 0;
    return s;
}

// Window rows/columns after limiting (2r + 1) x (2r + 1) to 441 pixels.
void repairWindow(int rW, int rH, int* winW, int* winH) {
    *winW = 2 * std::max(rW, 0) + 1;
    *winH = 2 * std::max(rH, 0) + 1;
    // Example: radii 10 and 12 give 21 x 25 = 525 > 441, so the height drops to 441 / 21 = 21,
    // which is the 21 x 21 window of the "limited_21x21" case.
    limitWindow(winW, winH);
}

// For each region pixel carrying 0x10, it takes the minimum and maximum depth of neighbours not
// flagged 0x40, 0x10 or 0x08 and writes whichever is nearer to the pixel's own depth. It reads
// only from `in`, so pixels repaired earlier never feed later ones. A pixel with no usable
// neighbour gets 0x40 added and keeps its depth.
Images referenceFlyPoint(const Images& in, RECT16S roi, int rW, int rH) {
    Images out = in;
    int winW, winH;
    repairWindow(rW, rH, &winW, &winH);
    // The window runs from -rw to winW - rw - 1. For an even width left by the 441 limit it is
    // lopsided: width 20 gives rw = 10 and dx from -10 to 9.
    const int rw = winW >> 1, rh = winH >> 1;
    const RECT16S r = effectiveRoi(roi, in.w, in.h);
    for (int y = r.sYT; y <= r.sYB; ++y)
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const int i = y * in.w + x;
            if (!(in.flag[i].ucFlagValue & 0x10))
                continue;
            // `lo` starts above any 16-bit depth and `hi` at -1, so `hi` stays negative exactly
            // when no neighbour passed the flag test.
            int lo = 1 << 20, hi = -1;
            for (int dy = -rh; dy < -rh + winH; ++dy)
                for (int dx = -rw; dx < -rw + winW; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    // Clamping replicates the border. At a corner the clamped index can land on
                    // the centre pixel itself, which is skipped anyway because it carries 0x10.
                    const int j = clampi(y + dy, 0, in.h - 1) * in.w + clampi(x + dx, 0, in.w - 1);
                    if (in.flag[j].ucFlagValue & (0x40 | 0x10 | 0x08))
                        continue;
                    lo = std::min<int>(lo, in.depth[j]);
                    hi = std::max<int>(hi, in.depth[j]);
                }
            if (hi < 0) {
                out.flag[i].ucFlagValue |= 0x40;
                continue;
            }
            const int v = in.depth[i];
            // The strict `<` sends ties to the minimum. With v = 150, lo = 100 and hi = 200, both
            // distances are 50, so the result is 100.
            out.depth[i] = static_cast<uint16_t>(std::abs(hi - v) < std::abs(v - lo) ? hi : lo);
        }
    return out;
}

// Each region pixel carrying 0x01 takes the maximum depth of neighbours not flagged 0x40 or 0x01,
// and its confidence is set to `th`. Flags are never changed.
Images referenceLowConfi(const Images& in, RECT16S roi, int rW, int rH, uint8_t th) {
    Images out = in;
    int winW, winH;
    repairWindow(rW, rH, &winW, &winH);
    const int rw = winW >> 1, rh = winH >> 1;
    const RECT16S r = effectiveRoi(roi, in.w, in.h);
    for (int y = r.sYT; y <= r.sYB; ++y)
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const int i = y * in.w + x;
            if (!(in.flag[i].ucFlagValue & 0x01))
                continue;
            int hi = 0;
            for (int dy = -rh; dy < -rh + winH; ++dy)
                for (int dx = -rw; dx < -rw + winW; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const int j = clampi(y + dy, 0, in.h - 1) * in.w + clampi(x + dx, 0, in.w - 1);
                    if (in.flag[j].ucFlagValue & (0x40 | 0x01))
                        continue;
                    hi = std::max<int>(hi, in.depth[j]);
                }
            // A maximum of zero, whether from no usable neighbour or from all-zero neighbours,
            // leaves both the depth and the confidence as they were.
            if (hi == 0)
                continue;
            out.depth[i] = static_cast<uint16_t>(hi);
            out.conf[i] = th;
        }
    return out;
}

struct RepairCase {
    const char* name;
    int w, h;
    RECT16S roi;
    int rW, rH;
};

// Radius 0 gives a 1 x 1 window whose only sample is the skipped centre, so no pixel has a
// neighbour. rW 0 with rH 3 gives a 1 x 7 column. In the 1 x 1 image, every clamped neighbour is
// the pixel itself.
const RepairCase kRepairCases[] = {
    {"r1_whole", 31, 17, rect(0, 0, 30, 16), 1, 1},
    {"r2_whole", 31, 17, rect(0, 0, 30, 16), 2, 2},
    {"r1_middle", 31, 17, rect(5, 4, 25, 12), 1, 1},
    {"r2_right_edge", 31, 17, rect(20, 0, 30, 16), 2, 2},
    {"r0_empty_list", 31, 17, rect(0, 0, 30, 16), 0, 0},
    {"rW0_rH3_column", 31, 17, rect(0, 0, 30, 16), 0, 3},
    {"limited_21x21", 40, 30, rect(0, 0, 39, 29), 10, 12},
    {"roi_zero_is_whole", 31, 17, rect(0, 0, 0, 0), 1, 1},
    {"one_row", 29, 1, rect(0, 0, 28, 0), 1, 1},
    {"one_pixel", 1, 1, rect(0, 0, 0, 0), 1, 1},
};

// Readable case in test output (instead of the struct's raw bytes).
void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name << ": " << c.w << " x " << c.h << " image, region ";
    printRect(*os, c.roi) << ", radii " << c.rW << ", " << c.rH;
}

class RepairTable : public ::testing::TestWithParam<RepairCase> {};

// Buffers the filter needs, sized (w + 40) by (h + 40) for the expanded image and flags. `off` has
// 441 entries, the window size at the limit.
struct Scratch {
    std::vector<uint16_t> expImg;
    std::vector<FLAG_PIXEL> expFlag;
    std::vector<int> off = std::vector<int>(441);
    Scratch(int w, int h)
        : expImg(static_cast<size_t>(w + 40) * (h + 40)),
          expFlag(static_cast<size_t>(w + 40) * (h + 40)) {}
};

}  // namespace

// Wrong exclusion bits, nearest-of-min/max tie rule, missing 0x40 marking, border replication
// or reading already-repaired neighbours all make the result differ from the naive scan.
TEST_P(RepairTable, FlyPointMatchesReference) {
    const RepairCase& c = GetParam();
    const Images in = randomScene(c.w, c.h, 17);
    const Images expect = referenceFlyPoint(in, c.roi, c.rW, c.rH);
    // Each case runs under two execution settings, and each run must match the same reference.
    for (const IF_ExecOptions& o : {IF_ExecOptions{1, false}, IF_ExecOptions{3, false}}) {
        IF_ScopedExecOptions scope(o);
        Images got = in;
        // New scratch for every run, so nothing left by one run can carry into the next.
        Scratch s(c.w, c.h);
        IF_ImageMaxFilter16US_RepairFlyPoint(got.depth.data(), s.expImg.data(), got.flag.data(),
                                             s.expFlag.data(), s.off.data(), c.w, c.h, c.roi, c.rW,
                                             c.rH);
        EXPECT_EQ(got.depth, expect.depth);
        // ASSERT stops at the first differing flag and prints its index instead of flooding the
        // output.
        for (size_t i = 0; i < got.flag.size(); ++i)
            ASSERT_EQ(got.flag[i].ucFlagValue, expect.flag[i].ucFlagValue) << i;
    }
}

// Same for the low-confidence repair, including the confidence written with the depth.
TEST_P(RepairTable, LowConfiMatchesReference) {
    const RepairCase& c = GetParam();
    const Images in = randomScene(c.w, c.h, 23);
    const Images expect = referenceLowConfi(in, c.roi, c.rW, c.rH, 77);
    for (const IF_ExecOptions& o : {IF_ExecOptions{1, false}, IF_ExecOptions{4, false}}) {
        IF_ScopedExecOptions scope(o);
        Images got = in;
        Scratch s(c.w, c.h);
        IF_ImageMaxFilter16US_RepairLowConfi(got.depth.data(), s.expImg.data(), got.flag.data(),
                                             s.expFlag.data(), got.conf.data(), s.off.data(), c.w,
                                             c.h, c.roi, c.rW, c.rH, 77);
        EXPECT_EQ(got.depth, expect.depth);
        EXPECT_EQ(got.conf, expect.conf);
        for (size_t i = 0; i < got.flag.size(); ++i)
            ASSERT_EQ(got.flag[i].ucFlagValue, in.flag[i].ucFlagValue) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairTable, ::testing::ValuesIn(kRepairCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The hand-made cases: the tie goes to the minimum, and a pixel among excluded neighbours is
// marked as a flying pixel and keeps its depth.
TEST(RepairFlyPoint, TieTakesMinimumAndIsolatedPixelIsMarked) {
    // 3 x 3 image whose centre, 150, lies 50 from both the neighbour minimum 100 and the maximum
    // 200.
    std::vector<uint16_t> d = {100, 100, 100, 100, 150, 200, 200, 200, 200};
    std::vector<FLAG_PIXEL> f(9);
    f[4].ucFlagValue = 0x10;
    Scratch s(3, 3);
    IF_ImageMaxFilter16US_RepairFlyPoint(d.data(), s.expImg.data(), f.data(), s.expFlag.data(),
                                         s.off.data(), 3, 3, rect(1, 1, 1, 1), 1, 1);
    // The tie goes to the minimum, and the 0x10 flag itself is left alone.
    EXPECT_EQ(d[4], 100);
    EXPECT_EQ(f[4].ucFlagValue, 0x10);
    for (int i = 0; i < 9; ++i)
        if (i != 4)
            f[i].ucFlagValue = 0x08;
    // Restores the centre, since the first call changed it to 100.
    d[4] = 150;
    IF_ImageMaxFilter16US_RepairFlyPoint(d.data(), s.expImg.data(), f.data(), s.expFlag.data(),
                                         s.off.data(), 3, 3, rect(1, 1, 1, 1), 1, 1);
    EXPECT_EQ(d[4], 150);
    // 0x10 | 0x40: the isolated pixel is marked, and its depth stays 150.
    EXPECT_EQ(f[4].ucFlagValue, 0x50);
}
