// Median networks and median filters against sorting references.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "qyaCommonImgFilter.h"
#include "qyaMedianAvx2.h"
#include "qyaMedianNetworks.h"
#include "qyaToolkitExec.h"
#include "toolkit_reference.h"

using namespace toolkit_test;

namespace {

// Rank each routine must return for n samples (after dropping sample 0 for 6, 8, 10).
int expectedRank(int n, bool lanes) {
    if (n == 2)
        return lanes ? 0 : 1;
    if (n == 4)
        return lanes ? 1 : 2;
    if (n == 6 || n == 8 || n == 10)
        return (n - 1) / 2;
    return n / 2;
}

template <class L>
typename L::type laneMedianAll(int n, const typename L::type* g) {
    typename L::type r{};
    switch (n) {
        case 2:
            r = IP_FindMedian2_SIMD<L>(g);
            break;
        case 3:
            r = IP_FindMedian3_SIMD<L>(g);
            break;
        case 4:
            r = IP_FindMedian4_SIMD<L>(g);
            break;
        case 5:
            r = IP_FindMedian5_SIMD<L>(g);
            break;
        case 6:
            r = IP_FindMedian6_SIMD<L>(g);
            break;
        case 7:
            r = IP_FindMedian7_SIMD<L>(g);
            break;
        case 8:
            r = IP_FindMedian8_SIMD<L>(g);
            break;
        case 9:
            r = IP_FindMedian9_SIMD<L>(g);
            break;
        case 10:
            r = IP_FindMedian10_SIMD<L>(g);
            break;
    }
    return r;
}

template <class L>
uint16_t laneMedian(int n, const typename L::type* g) {
    uint16_t out[8];
    L::store(out, laneMedianAll<L>(n, g));
    return out[3];  // every lane runs the same network; lane 3 is checked against the others
}

// Checks one sample set through the per-pixel network and both lane sets (in lane 3, with
// different data in the other lanes).
void checkSamples(const std::vector<uint16_t>& v) {
    const int n = static_cast<int>(v.size());
    std::vector<uint16_t> sorted(v.begin() + ((n == 6 || n == 8 || n == 10) ? 1 : 0), v.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint16_t> p = v;
    EXPECT_EQ(IP_FindMedianN(p.data(), n), sorted[expectedRank(n, false)]) << "n=" << n;
    std::vector<uint16_t> raw(8 * n);
    for (int k = 0; k < n; ++k)
        for (int lane = 0; lane < 8; ++lane)
            raw[8 * k + lane] = lane == 3 ? v[k] : static_cast<uint16_t>(65535 - v[k] * lane);
    // Zeroed: g++ for AArch64 cannot see that only the first n groups are read.
    QY_LanesU16x8_Native::type gn[10]{};
    QY_LanesU16x8_Scalar::type gs[10]{};
    for (int k = 0; k < n; ++k) {
        gn[k] = QY_LanesU16x8_Native::load(&raw[8 * k]);
        gs[k] = QY_LanesU16x8_Scalar::load(&raw[8 * k]);
    }
    EXPECT_EQ(laneMedian<QY_LanesU16x8_Native>(n, gn), sorted[expectedRank(n, true)]) << n;
    EXPECT_EQ(laneMedian<QY_LanesU16x8_Scalar>(n, gs), sorted[expectedRank(n, true)]) << n;
}

}  // namespace

// A wrong or missing compare-exchange in any network (per pixel or eight lanes) shows up on
// some 0/1 input (0-1 principle) or on a random input with large values.
TEST(MedianNetworks, EveryNetworkSelectsItsRankOnAllBinaryAndRandomInputs) {
    for (int n = 2; n <= 10; ++n) {
        for (int bits = 0; bits < (1 << n); ++bits) {
            std::vector<uint16_t> v(n);
            for (int k = 0; k < n; ++k)
                v[k] = (bits >> k) & 1 ? 65535 : 0;
            checkSamples(v);
        }
        for (int t = 0; t < 200; ++t) {
            const auto r = randomImage(n, 1, 1000u * n + t);
            checkSamples(r);
        }
    }
}

// The partial selection sort must give rank n >> 1 in every lane, also with ties, and the
// per-pixel form must keep the first minimum (stable swaps) and the array's values.
TEST(MedianNetworks, SelectionSortGivesUpperMedianPerPixelAndPerLane) {
    for (int n : {1, 11, 12, 13, 40, 441}) {
        std::vector<uint16_t> groups(8 * n), v(n);
        const auto r = randomImage(8 * n, 1, 77u + n, n > 20 ? 50 : 65535);
        std::copy(r.begin(), r.end(), groups.begin());
        std::vector<uint16_t> expect(8);
        for (int lane = 0; lane < 8; ++lane) {
            for (int k = 0; k < n; ++k)
                v[k] = groups[8 * k + lane];
            std::vector<uint16_t> s = v;
            std::sort(s.begin(), s.end());
            expect[lane] = s[n / 2];
            std::vector<uint16_t> p = v;
            IP_BubbleSort_FindMin_Half(p.data(), n);
            EXPECT_TRUE(std::equal(p.begin(), p.begin() + n / 2 + 1, s.begin())) << n;
            std::sort(p.begin(), p.end());
            EXPECT_EQ(p, s);
        }
        std::vector<uint16_t> copy = groups;
        uint16_t outN[8], outS[8];
        QY_LanesU16x8_Native::store(
            outN, IP_BubbleSort_FindMin_Half_SIMD<QY_LanesU16x8_Native>(groups.data(), n));
        QY_LanesU16x8_Scalar::store(
            outS, IP_BubbleSort_FindMin_Half_SIMD<QY_LanesU16x8_Scalar>(copy.data(), n));
        EXPECT_EQ(std::vector<uint16_t>(outN, outN + 8), expect) << n;
        EXPECT_EQ(std::vector<uint16_t>(outS, outS + 8), expect) << n;
    }
}

namespace {

struct FilterCase {
    const char* name;
    int w, h;
    RECT16S roi;
    int winW, winH;
    int fill;  // -1 random, else a constant
};

std::vector<uint16_t> caseImage(const FilterCase& c, uint32_t seed) {
    if (c.fill >= 0)
        return std::vector<uint16_t>(static_cast<size_t>(c.w) * c.h, static_cast<uint16_t>(c.fill));
    return randomImage(c.w, c.h, seed);
}

const FilterCase kCases[] = {
    {"cross3x3_whole", 37, 23, rect(0, 0, 36, 22), 3, 3, -1},
    {"roi_zero_unchanged", 37, 23, rect(0, 0, 0, 0), 3, 3, -1},
    {"roi_top_left", 37, 23, rect(0, 0, 12, 9), 5, 5, -1},
    {"roi_bottom_right", 37, 23, rect(20, 10, 36, 22), 5, 5, -1},
    {"roi_middle_real_neighbours", 37, 23, rect(6, 5, 30, 17), 5, 5, -1},
    {"roi_out_of_image_whole", 37, 23, rect(-3, 0, 50, 22), 3, 3, -1},
    {"roi_reversed_unchanged", 37, 23, rect(30, 5, 6, 17), 3, 3, -1},
    {"win_2x1_lanes_take_lower", 37, 23, rect(0, 0, 36, 22), 2, 1, -1},
    {"win_1x2", 37, 23, rect(0, 0, 36, 22), 1, 2, -1},
    {"win_2x2", 37, 23, rect(0, 0, 36, 22), 2, 2, -1},
    {"win_2x3_four_samples", 37, 23, rect(0, 0, 36, 22), 2, 3, -1},
    {"win_4x4", 37, 23, rect(0, 0, 36, 22), 4, 4, -1},
    {"win_3x1_row", 37, 23, rect(1, 1, 35, 21), 3, 1, -1},
    {"win_1x5_column", 37, 23, rect(0, 0, 36, 22), 1, 5, -1},
    {"win_5x3", 37, 23, rect(0, 0, 36, 22), 5, 3, -1},
    {"win_7x7", 37, 23, rect(0, 0, 36, 22), 7, 7, -1},
    {"win_25x25_limited_to_25x17", 40, 30, rect(0, 0, 39, 29), 25, 25, -1},
    {"win_25x25_roi_fits_only_17_rows", 40, 30, rect(0, 5, 39, 21), 25, 25, -1},
    {"win_1x1_unchanged", 37, 23, rect(0, 0, 36, 22), 1, 1, -1},
    {"image_1x1", 1, 1, rect(0, 0, 0, 0), 1, 2, -1},
    {"one_row", 41, 1, rect(0, 0, 40, 0), 3, 1, -1},
    {"one_column", 1, 41, rect(0, 0, 0, 40), 1, 3, -1},
    {"const_0", 24, 16, rect(0, 0, 23, 15), 5, 5, 0},
    {"const_65535", 24, 16, rect(0, 0, 23, 15), 5, 5, 65535},
    {"width_multiple_of_8", 32, 9, rect(0, 0, 31, 8), 3, 3, -1},
    {"vga_cross", 640, 48, rect(0, 0, 639, 47), 3, 3, -1},
};

// Readable case in test output (instead of the struct's raw bytes).
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name << ": " << c.w << " x " << c.h << " image, region ";
    printRect(*os, c.roi) << ", window " << c.winW << " x " << c.winH << ", fill " << c.fill;
}

class MedianFilterTable : public ::testing::TestWithParam<FilterCase> {};

}  // namespace

// Any difference from sorting the ellipse window (wrong ellipse, border, ROI handling, lane/
// tail split, even-count rank or window limit) fails here.
TEST_P(MedianFilterTable, MatchesSortingReference) {
    const FilterCase& c = GetParam();
    const auto in = caseImage(c, 42);
    const auto expect = referenceMedian(in, c.w, c.h, c.roi, c.winW, c.winH);
    auto img = in;
    IF_ImageMedianFilter(img.data(), c.w, c.h, c.roi, c.winW, c.winH);
    EXPECT_EQ(img, expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, MedianFilterTable, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Checked without the reference: a {0, 0, 0, 0} region and a 1 x 1 window leave the image
// unchanged, the whole-image region filters it, and a missing image is ignored.
TEST(MedianFilter, ZeroRoiAndTinyWindowLeaveImageUnchangedButWholeImageRoiChangesIt) {
    const auto in = randomImage(20, 10, 5);
    auto a = in, b = in, c = in;
    IF_ImageMedianFilter(a.data(), 20, 10, rect(0, 0, 0, 0), 3, 3);
    IF_ImageMedianFilter(b.data(), 20, 10, rect(0, 0, 19, 9), 1, 1);
    IF_ImageMedianFilter(c.data(), 20, 10, rect(0, 0, 19, 9), 3, 3);
    EXPECT_EQ(a, in);
    EXPECT_EQ(b, in);
    EXPECT_NE(c, in);
    IF_ImageMedianFilter(nullptr, 20, 10, rect(0, 0, 19, 9), 3, 3);  // must not crash
}

// The 3 x 3 filter uses the cross: in an X of 100s on 0 the centre keeps 100 under a 9-pixel
// median but becomes 0 under the cross.
TEST(MedianFilter, ThreeByThreeIsTheCrossNotTheSquare) {
    std::vector<uint16_t> img(25, 0);
    for (int i : {6, 8, 12, 16, 18})
        img[i] = 100;  // X shape around the centre (2, 2)
    IF_ImageMedianFilter(img.data(), 5, 5, rect(1, 1, 3, 3), 3, 3);
    EXPECT_EQ(img[12], 0);  // cross samples: 100 (centre) and four 0 neighbours
}

// Output must not depend on thread count or lane implementation (the bands split rows only).
TEST(MedianFilter, ThreadCountsAndScalarLanesGiveIdenticalResults) {
    const int w = 67, h = 45;
    const auto in = randomImage(w, h, 11);
    for (auto win : {std::pair<int, int>{2, 1}, {3, 3}, {4, 4}, {5, 5}, {7, 5}, {25, 25}}) {
        std::vector<uint16_t> base;
        for (const IF_ExecOptions& o :
             {IF_ExecOptions{1, true}, IF_ExecOptions{1, false}, IF_ExecOptions{3, false},
              IF_ExecOptions{7, true}, IF_ExecOptions{0, false}, IF_ExecOptions{1, false, true}}) {
            IF_ScopedExecOptions scope(o);
            auto img = in;
            IF_ImageMedianFilter(img.data(), w, h, rect(0, 0, w - 1, h - 1), win.first, win.second);
            if (base.empty())
                base = img;
            else
                EXPECT_EQ(img, base)
                    << win.first << "x" << win.second << " threads " << o.iThreadNum << " scalar "
                    << o.bScalarLanes << " narrow " << o.bNarrowLanes;
        }
    }
}

namespace {

// Post-processing scratch sized as the post-processing library allocates it for W x H.
struct PPScratch {
    std::vector<uint16_t> expand, temp;
    std::vector<uint8_t> conf;
    std::vector<char> cloud;
    IF_PP_SCRATCH s{};
    PPScratch(int w, int h, bool withCloud = true)
        : expand(2 * static_cast<size_t>(w + 20) * (h + 20)),
          temp(static_cast<size_t>(w) * h),
          conf(static_cast<size_t>(w) * h),
          cloud(withCloud ? 16 * static_cast<size_t>(w) * h : 0) {
        s.pusExpandImgTemp = expand.data();
        s.uiExpandImgTempBytes = static_cast<uint32_t>(expand.size() * 2);
        s.pucConfidenceTemp = conf.data();
        s.uiConfidenceTempBytes = static_cast<uint32_t>(conf.size());
        s.pcPointCloudTemp = withCloud ? cloud.data() : nullptr;
        s.uiPointCloudTempBytes = static_cast<uint32_t>(cloud.size());
        s.pusTemp = temp.data();
        s.uiTempBytes = static_cast<uint32_t>(temp.size() * 2);
    }
};

}  // namespace

// The borrowed-buffer variant must give the allocating filter's result, and refuse (leaving
// the image unchanged) rather than overrun buffers that are missing or too small.
TEST(MedianFilterPP, MatchesReferenceAndRefusesMissingOrSmallScratch) {
    const int w = 48, h = 30;
    const auto in = randomImage(w, h, 3);
    for (int win : {3, 4, 5}) {
        PPScratch sc(w, h);
        auto img = in;
        IF_ImageMedianFilter_PP(img.data(), &sc.s, w, h, rect(0, 0, w - 1, h - 1), win, win);
        EXPECT_EQ(img, referenceMedian(in, w, h, rect(0, 0, w - 1, h - 1), win, win)) << win;
    }
    auto img = in;
    IF_ImageMedianFilter_PP(img.data(), nullptr, w, h, rect(0, 0, w - 1, h - 1), 3, 3);
    EXPECT_EQ(img, in);
    PPScratch noCloud(w, h, false);
    IF_ImageMedianFilter_PP(img.data(), &noCloud.s, w, h, rect(0, 0, w - 1, h - 1), 3, 3);
    EXPECT_EQ(img, in);
    PPScratch small(w, h);  // expanded copy needs (w + 2) x (h + 2) pixels for 3 x 3
    small.s.uiExpandImgTempBytes = static_cast<uint32_t>(2 * (w + 2) * (h + 2) - 2);
    IF_ImageMedianFilter_PP(img.data(), &small.s, w, h, rect(0, 0, w - 1, h - 1), 3, 3);
    EXPECT_EQ(img, in);
}

// A gather space for one thread only still filters correctly (fewer bands, same result).
TEST(MedianFilterPP, SmallGatherSpaceReducesThreadsNotResults) {
    const int w = 40, h = 20;
    const auto in = randomImage(w, h, 8);
    PPScratch sc(w, h);
    sc.s.uiPointCloudTempBytes = 2 * 9 * 11;  // 4 x 4 window: 11 samples, one band
    IF_ScopedExecOptions scope(IF_ExecOptions{4, false});
    auto img = in;
    IF_ImageMedianFilter_PP(img.data(), &sc.s, w, h, rect(0, 0, w - 1, h - 1), 4, 4);
    EXPECT_EQ(img, referenceMedian(in, w, h, rect(0, 0, w - 1, h - 1), 4, 4));
}

// Only pixels whose median lies within the threshold change; a threshold of 0 or a missing
// flag image changes nothing.
TEST(MedianFilterSelectedNear, ReplacesOnlyPixelsNearTheirMedian) {
    const int w = 35, h = 21;
    const auto in = randomImage(w, h, 21, 2000);
    std::vector<FLAG_PIXEL> flags(static_cast<size_t>(w) * h);
    const RECT16S roi = rect(2, 1, 33, 20);
    for (int th : {1, 300, 5000}) {
        PPScratch sc(w, h);
        auto img = in;
        IF_ImageMedianFilter_SelectedNear(img.data(), flags.data(), &sc.s, w, h, roi, 4, 4, th);
        EXPECT_EQ(img, referenceMedian(in, w, h, roi, 4, 4, th)) << th;
    }
    PPScratch sc(w, h);
    auto img = in;
    IF_ImageMedianFilter_SelectedNear(img.data(), flags.data(), &sc.s, w, h, roi, 3, 3, 0);
    EXPECT_EQ(img, in);
    IF_ImageMedianFilter_SelectedNear(img.data(), nullptr, &sc.s, w, h, roi, 3, 3, 100);
    EXPECT_EQ(img, in);
}

namespace {
std::vector<int32_t> referenceInt3x3(const std::vector<int32_t>& in, int w, int h, RECT16S roi) {
    std::vector<int32_t> out = in;
    if (roi.sXR - roi.sXL < 2 || roi.sYB - roi.sYT < 2)
        return out;
    const RECT16S r = effectiveRoi(roi, w, h);
    for (int y = r.sYT; y <= r.sYB; ++y)
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const auto at = [&](int xx, int yy) {
                return in[clampi(yy, 0, h - 1) * w + clampi(xx, 0, w - 1)];
            };
            std::vector<int32_t> s = {at(x, y - 1), at(x - 1, y), at(x, y), at(x + 1, y),
                                      at(x, y + 1)};
            std::sort(s.begin(), s.end());
            out[y * w + x] = s[2];
        }
    return out;
}
}  // namespace

// Signed 32-bit cross median, including negative values and the int32 extremes, at borders,
// in the middle and with regions that are too small.
TEST(MedianFilterInt3x3, MatchesCrossReferenceAcrossLanesAndThreads) {
    const int w = 23, h = 13;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int32_t> dist(INT32_MIN, INT32_MAX);
    std::vector<int32_t> in(static_cast<size_t>(w) * h);
    for (auto& v : in)
        v = dist(rng);
    in[5] = INT32_MIN;
    in[6] = INT32_MAX;
    for (RECT16S roi : {rect(0, 0, w - 1, h - 1), rect(0, 0, 2, 2), rect(5, 3, 17, 9),
                        rect(0, 0, 0, 0), rect(3, 3, 4, 9)}) {
        const auto expect = referenceInt3x3(in, w, h, roi);
        // Scalar, four lanes only, and the default (eight AVX2 lanes where the processor has
        // them: 16 of the 23 columns, then four lanes, then one at a time).
        for (const IF_ExecOptions& o : {IF_ExecOptions{1, true}, IF_ExecOptions{1, false, true},
                                        IF_ExecOptions{3, false}}) {
            IF_ScopedExecOptions scope(o);
            auto img = in;
            IF_ImageMedianFilter_INT3X3(img.data(), w, h, roi);
            EXPECT_EQ(img, expect) << roi.sXL << "," << roi.sYT << "," << roi.sXR << "," << roi.sYB;
        }
    }
}

// Half the processors of a one-core board is zero threads; the filters must still run.
TEST(ExecOptions, DefaultThreadCountIsHalfTheProcessorsAndAtLeastOne) {
    EXPECT_EQ(IF_CalcThreadNum(0), 1);
    EXPECT_EQ(IF_CalcThreadNum(1), 1);
    EXPECT_EQ(IF_CalcThreadNum(2), 1);
    EXPECT_EQ(IF_CalcThreadNum(8), 4);
    EXPECT_GE(IF_GetThreadNum(), 1);
    IF_ScopedExecOptions scope(IF_ExecOptions{5, true});
    EXPECT_EQ(IF_GetThreadNum(), 5);
    EXPECT_TRUE(IF_GetExecOptions().bScalarLanes);
}

namespace {
template <class L, int N>
void checkForgetful(uint32_t seed) {
    for (int t = 0; t < 300; ++t) {
        // Few distinct values on half the trials, so ties are frequent.
        const auto r = randomImage(8 * N, 1, seed + t, t % 2 ? 65535 : 3);
        typename L::type g[N];
        for (int k = 0; k < N; ++k)
            g[k] = L::load(&r[8 * k]);
        uint16_t out[8];
        L::store(out, IP_FindMedianOdd_Forgetful_SIMD<L, N>(g));
        for (int lane = 0; lane < 8; ++lane) {
            std::vector<uint16_t> v(N);
            for (int k = 0; k < N; ++k)
                v[k] = r[8 * k + lane];
            std::nth_element(v.begin(), v.begin() + N / 2, v.end());
            ASSERT_EQ(out[lane], v[N / 2]) << "N=" << N << " trial " << t << " lane " << lane;
        }
    }
}
}  // namespace

// The 11- and 13-sample networks (4 x 4 and 5 x 5 windows) must select the median on every
// 0/1 input (0-1 principle: then on every input), in every lane of both lane sets.
template <class L, int N>
void checkWideNetworkBinary() {
    for (int bits = 0; bits < (1 << N); bits += 8) {
        typename L::type g[N];
        for (int k = 0; k < N; ++k) {
            uint16_t v[8];
            for (int lane = 0; lane < 8; ++lane)
                v[lane] = ((bits + lane) >> k) & 1 ? 65535 : 0;
            g[k] = L::load(v);
        }
        uint16_t out[8];
        L::store(out, N == 11 ? IP_FindMedianOf11_SIMD<L>(g) : IP_FindMedianOf13_SIMD<L>(g));
        for (int lane = 0; lane < 8; ++lane) {
            const int ones = __builtin_popcount(static_cast<unsigned>(bits + lane));
            ASSERT_EQ(out[lane], ones >= N - N / 2 ? 65535 : 0) << "N=" << N << " " << bits + lane;
        }
    }
}

TEST(MedianNetworks, ElevenAndThirteenSelectTheMedianOnAllBinaryInputs) {
    checkWideNetworkBinary<QY_LanesU16x8_Native, 11>();
    checkWideNetworkBinary<QY_LanesU16x8_Native, 13>();
    checkWideNetworkBinary<QY_LanesU16x8_Scalar, 11>();
    checkWideNetworkBinary<QY_LanesU16x8_Scalar, 13>();
}

// The sixteen-lane AVX2 networks (where the processor has AVX2) must give the eight-lane
// values for every count with a network, on every 0/1 input and on random inputs.
TEST(MedianNetworks, SixteenLaneNetworksMatchTheEightLaneOnes) {
    if (!IF_HasAvx2Lanes())
        GTEST_SKIP() << "no AVX2 on this processor or build";
    for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}) {
        const int inputs = std::min(1 << n, 4096) + 64;
        for (int base = 0; base < inputs; base += 16) {
            std::vector<uint16_t> groups16(16 * n), groups8(8 * n);
            for (int lane = 0; lane < 16; ++lane) {
                const int bits = base + lane;
                const auto r = randomImage(n, 1, 77u * bits + n);
                for (int k = 0; k < n; ++k)
                    groups16[16 * k + lane] =
                        bits < (1 << n) ? ((bits >> k) & 1 ? 65535 : 0) : r[k];
            }
            uint16_t out[16];
            ASSERT_EQ(IF_MedianLanesAvx2(groups16.data(), n, out), 16) << n;
            for (int half = 0; half < 2; ++half) {
                QY_LanesU16x8_Native::type g[13];
                for (int k = 0; k < n; ++k)
                    g[k] = QY_LanesU16x8_Native::load(&groups16[16 * k + 8 * half]);
                uint16_t want[8];
                QY_LanesU16x8_Native::store(
                    want, n == 11   ? IP_FindMedianOf11_SIMD<QY_LanesU16x8_Native>(g)
                          : n == 13 ? IP_FindMedianOf13_SIMD<QY_LanesU16x8_Native>(g)
                                    : laneMedianAll<QY_LanesU16x8_Native>(n, g));
                for (int lane = 0; lane < 8; ++lane)
                    ASSERT_EQ(out[8 * half + lane], want[lane])
                        << "n " << n << " input " << base + 8 * half + lane;
            }
        }
    }
}

// The forgetful selection must drop only values that cannot be the median, for any input.
TEST(MedianNetworks, ForgetfulSelectionGivesTheMedianOfOddCounts) {
    checkForgetful<QY_LanesU16x8_Native, 3>(1);
    checkForgetful<QY_LanesU16x8_Native, 11>(2);
    checkForgetful<QY_LanesU16x8_Native, 13>(3);
    checkForgetful<QY_LanesU16x8_Native, 25>(4);
    checkForgetful<QY_LanesU16x8_Scalar, 11>(5);
    checkForgetful<QY_LanesU16x8_Scalar, 13>(6);
}
