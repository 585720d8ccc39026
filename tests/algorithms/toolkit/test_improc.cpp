// Statistics, histograms, sorting, image copies and numeric helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qyaCommon.h"
#include "qyaCommonImgProc.h"
#include "toolkit_reference.h"

using namespace toolkit_test;

// A 640 x 480 image at 7000 sums beyond 32 bits; a 32-bit sum would wrap to a plausible but
// wrong mean.
TEST(Statistics, MeanOfLargeBrightImageDoesNotWrap) {
    const std::vector<uint16_t> img(640 * 480, 7000);
    EXPECT_EQ(IP_CalcMeanOfImage(img.data(), 640 * 480), 7000.0f);
    const std::vector<uint16_t> max(640 * 480, 65535);
    EXPECT_EQ(IP_CalcMeanOfImage(max.data(), 640 * 480), 65535.0f);
    EXPECT_EQ(IP_CalcMeanOfImageROI(max.data(), 640, 480, rect(0, 0, 639, 479)), 65535.0f);
    EXPECT_EQ(IP_CalcMeanOfImageROI(max.data(), 640, 480, rect(0, 0, 255, 200)), 65535.0f);
    EXPECT_EQ(IP_CalcMeanOfImage(nullptr, 10), 0.0f);
    EXPECT_EQ(IP_CalcMeanOfImage(img.data(), 0), 0.0f);
}

// Region means as given, flag 0x02 exclusions and their standard deviation, extremes.
TEST(Statistics, RegionMeansSelectionStdAndExtremes) {
    const int w = 4, h = 3;
    const std::vector<uint16_t> img = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_FLOAT_EQ(IP_CalcMeanOfImageROI(img.data(), w, h, rect(1, 1, 2, 2)),
                    (6 + 7 + 10 + 11) / 4.0f);
    EXPECT_EQ(IP_CalcMeanOfImageROI(img.data(), w, h, rect(2, 1, 1, 2)), 0.0f);         // empty
    EXPECT_FLOAT_EQ(IP_CalcMeanOfImageROI(img.data(), w, h, rect(2, 2, 9, 9)), 11.5f);  // clipped
    std::vector<FLAG_PIXEL> f(12);
    f[0].ucFlagValue = 0x02;
    f[11].ucFlagValue = 0x03;
    f[5].ucFlagValue = 0x01;  // other bits do not exclude
    EXPECT_FLOAT_EQ(IP_CalcMeanOfImageROI_Select(img.data(), f.data(), w, h, rect(0, 0, 3, 2)),
                    6.5f);
    // Values 2 .. 11: variance (n^2 - 1) / 12 for 10 consecutive integers.
    EXPECT_NEAR(IP_CalcStdOfImageROI_Select(img.data(), f.data(), w, h, rect(0, 0, 3, 2)),
                std::sqrt(99.0 / 12.0), 1e-4);
    EXPECT_NEAR(IP_CalcStdOfImageROI(img.data(), w, h, rect(-2, -1, 9, 5)), std::sqrt(143.0 / 12.0),
                1e-4);
    // The selected statistics do not normalise their region: only a region covering the image
    // means the whole image; {0, 0, 0, 0} is the single pixel (0, 0) and a region reaching
    // past the image is clipped to it.
    const std::vector<FLAG_PIXEL> none(12);
    const struct {
        RECT16S roi;
        float mean;
    } regions[] = {{rect(0, 0, 0, 0), 1.0f},  {rect(0, 0, 3, 2), 6.5f},  {rect(-1, -1, 4, 3), 6.5f},
                   {rect(2, 1, 3, 10), 9.5f}, {rect(-3, 0, 1, 0), 1.5f}, {rect(3, 1, 2, 2), 0.0f}};
    for (const auto& r : regions) {
        EXPECT_FLOAT_EQ(IP_CalcMeanOfImageROI_Select(img.data(), none.data(), w, h, r.roi), r.mean)
            << r.roi.sXL << "," << r.roi.sYT << "," << r.roi.sXR << "," << r.roi.sYB;
    }
    EXPECT_EQ(IP_CalcStdOfImageROI(img.data(), w, h, rect(0, 0, 0, 0)), 0.0f);
    EXPECT_EQ(IP_CalcStdOfImageROI_Select(img.data(), none.data(), w, h, rect(0, 0, 0, 0)), 0.0f);
    for (auto& x : f)
        x.ucFlagValue = 0x02;
    EXPECT_EQ(IP_CalcMeanOfImageROI_Select(img.data(), f.data(), w, h, rect(0, 0, 3, 2)), 0.0f);
    EXPECT_EQ(IP_FindMaxOfImage(img.data(), 12), 12);
    EXPECT_EQ(IP_FindMinOfImage(img.data(), 12), 1);
    EXPECT_EQ(IP_FindMaxOfImageROI(img.data(), w, h, rect(0, 0, 1, 1)), 6);
    EXPECT_EQ(IP_FindMinOfImageROI(img.data(), w, h, rect(1, 1, 3, 2)), 6);
    EXPECT_EQ(IP_FindMaxOfImage(nullptr, 12), 0);
}

// Bins with and without shift, a too-small histogram (counted in its last bin instead of being
// written past its end), and the position searches at both ends.
TEST(Histograms, CountsAndPositions) {
    const std::vector<uint16_t> img = {0, 1, 2, 3, 4, 5, 6, 7, 65535};
    std::vector<int> hist(8, -1);
    IP_CalcHistogramOfImage(img.data(), 8, hist.data(), 8, 0);
    EXPECT_EQ(hist, std::vector<int>(8, 1));
    IP_CalcHistogramOfImage(img.data(), 8, hist.data(), 8, 1);
    EXPECT_EQ(hist, (std::vector<int>{2, 2, 2, 2, 0, 0, 0, 0}));
    IP_CalcHistogramOfImage(img.data(), 9, hist.data(), 8, 0);
    EXPECT_EQ(hist, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2}));
    for (int shift : {16, 40}) {  // every value falls into bin 0
        IP_CalcHistogramOfImage(img.data(), 9, hist.data(), 8, shift);
        EXPECT_EQ(hist, (std::vector<int>{9, 0, 0, 0, 0, 0, 0, 0})) << shift;
    }
    IP_CalcHistogramOfImageROI(img.data(), 3, 3, rect(1, 0, 2, 1), hist.data(), 8, 0);
    EXPECT_EQ(hist, (std::vector<int>{0, 1, 1, 0, 1, 1, 0, 0}));

    const std::vector<int> zero(10, 0);
    EXPECT_EQ(IP_GetLowBeginPosOfHist(zero.data(), 10, 0), 0);
    EXPECT_EQ(IP_GetHighEndPosOfHist(zero.data(), 10, 0), 9);
    const std::vector<int> h = {0, 0, 3, 1, 0, 4, 0, 2, 0, 0};
    EXPECT_EQ(IP_GetLowBeginPosOfHist(h.data(), 10, 0), 2);
    EXPECT_EQ(IP_GetLowBeginPosOfHist(h.data(), 10, 3), 3);
    EXPECT_EQ(IP_GetLowBeginPosOfHist(h.data(), 10, 100), 0);
    EXPECT_EQ(IP_GetHighEndPosOfHist(h.data(), 10, 0), 7);
    EXPECT_EQ(IP_GetHighEndPosOfHist(h.data(), 10, 2), 5);
    EXPECT_EQ(IP_GetHighEndPosOfHist(h.data(), 10, 100), 9);
    EXPECT_EQ(IP_GetLowBeginPosOfHistWin(h.data(), 10, 3, 8, 4), 5);
    EXPECT_EQ(IP_GetLowBeginPosOfHistWin(h.data(), 10, 3, 8, 100), 3);
    EXPECT_EQ(IP_GetLowBeginPosOfHistWin(h.data(), 10, -5, 50, 0), 2);
    EXPECT_EQ(IP_GetLowBeginPosOfHistWin(h.data(), 10, 6, 4, 0), 6);
    EXPECT_EQ(IP_GetHighEndPosOfHistWin(h.data(), 10, 0, 6, 4), 3);
    EXPECT_EQ(IP_GetHighEndPosOfHistWin(h.data(), 10, 0, 6, 100), 6);
    EXPECT_EQ(IP_GetHighEndPosOfHistWin(h.data(), 10, 6, 4, 0), 4);
}

// Sorting family against std::sort / nth_element, with ties and already sorted input.
TEST(Sorting, SortsSelectAndPartialSorts) {
    auto r = randomImage(1000, 1, 4, 300);
    auto q = r;
    IP_QuickSort(q.data(), 0, static_cast<int>(q.size()) - 1);
    auto s = r;
    std::sort(s.begin(), s.end());
    EXPECT_EQ(q, s);
    // Sorted input is the last-element pivot's worst case (one element per partition).
    std::vector<uint16_t> sorted(3000);
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = static_cast<uint16_t>(i / 4);
    auto sorted2 = sorted;
    IP_QuickSort(sorted2.data(), 0, static_cast<int>(sorted2.size()) - 1);
    EXPECT_EQ(sorted2, sorted);
    for (int k : {1, 137, 500, 1000}) {
        auto a = r;
        const int idx = IP_QuickSelect_FindMedian(a.data(), 1000, k);
        ASSERT_EQ(idx, k - 1);
        EXPECT_EQ(a[idx], s[k - 1]);
    }
    EXPECT_EQ(IP_QuickSelect_FindMedian(r.data(), 1000, 0), -1);
    EXPECT_EQ(IP_QuickSelect_FindMedian(r.data(), 1000, 1001), -1);

    for (int n : {1, 2, 7, 8}) {
        std::vector<float> f(n);
        for (int i = 0; i < n; ++i)
            f[i] = static_cast<float>((i * 37) % 11) - 3.5f;
        auto fs = f;
        std::sort(fs.begin(), fs.end());
        auto full = f, mid = f;
        IP_BubbleSort_FindMax_FLOAT(full.data(), n, 0);
        EXPECT_EQ(full, fs);
        IP_BubbleSort_FindMax_FLOAT(mid.data(), n, 1);
        EXPECT_EQ(mid[n >> 1], fs[n >> 1]);
    }
}

// Replicated borders at the centring offsets, equal sizes copy, smaller outputs do nothing.
TEST(ExpandImage, ReplicatesEdgesAroundCentredCopy) {
    const std::vector<uint16_t> in = {1, 2, 3, 4, 5, 6};  // 3 x 2
    for (auto size : {std::pair<int, int>{3, 2}, {6, 5}, {4, 3}, {3, 7}}) {
        const int ow = size.first, oh = size.second;
        const int ox = static_cast<int>((ow - 3) * 0.5f + 0.5f),
                  oy = static_cast<int>((oh - 2) * 0.5f + 0.5f);
        std::vector<uint16_t> out(ow * oh, 0), expect(ow * oh);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x)
                expect[y * ow + x] = in[clampi(y - oy, 0, 1) * 3 + clampi(x - ox, 0, 2)];
        IP_ExpandImageIn2Out(in.data(), 3, 2, out.data(), ow, oh);
        EXPECT_EQ(out, expect) << ow << "x" << oh;
    }
    std::vector<uint16_t> small(4, 9);
    IP_ExpandImageIn2Out(in.data(), 3, 2, small.data(), 2, 2);
    EXPECT_EQ(small, std::vector<uint16_t>(4, 9));
}

// Slope and intercept, the equal-x guard (slope (y2 - y1) / 1e-6), the integer variant.
TEST(Numeric, LinearEquation) {
    float k = 0, b = 0;
    IP_SolveLinearEquation_32F(24000.f, 1.0f, 30000.f, 0.7f, &k, &b);
    EXPECT_FLOAT_EQ(k, -0.3f / 6000.f);
    EXPECT_NEAR(b, 1.0f - k * 24000.f, 1e-6);
    IP_SolveLinearEquation_32F(5.f, 1.f, 5.f, 3.f, &k, &b);
    EXPECT_FLOAT_EQ(k, 2.0f / 1e-6f);
    IP_SolveLinearEquation_32F(1.f, 1.f, 2.f, 3.f, nullptr, &b);  // must not crash
    IP_SolveLinearEquation_32I(3, 1, 3, 5, &k, &b);
    EXPECT_EQ(k, 4.0f);
    IP_SolveLinearEquation_32I(0, 1, 2, 5, &k, &b);
    EXPECT_EQ(k, 2.0f);
    EXPECT_EQ(b, 1.0f);
}

// The gray-mapping table anchors (0 -> 0, 1024 -> 4096), monotony, and refusal of a gamma of 0.
TEST(Numeric, GammaTable) {
    std::vector<uint32_t> t(5000, 7);
    IP_CalcGammaLUT16US(t.data(), 5000, 2.2f, 1024, 4096);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1024], 4096u);
    EXPECT_EQ(t[512],
              static_cast<uint32_t>(std::floor(4096.0 * std::pow(0.5f, 1.0f / 2.2f) + 0.5)));
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    std::vector<uint32_t> u(4, 7);
    IP_CalcGammaLUT16US(u.data(), 4, 0.0f, 1024, 4096);
    EXPECT_EQ(u, std::vector<uint32_t>(4, 7));
}

// Centre-outward column order for odd and even widths, the byte fill's bounds, and the build
// date formats (four- and two-digit year, day with a leading blank, time only).
TEST(Numeric, ColumnOrderFillAndCompileTime) {
    std::vector<uint16_t> c(6);
    IP_ReorderColCoors_Center2End(c.data(), 5);
    EXPECT_EQ(std::vector<uint16_t>(c.begin(), c.begin() + 5),
              (std::vector<uint16_t>{2, 1, 0, 3, 4}));
    IP_ReorderColCoors_Center2End(c.data(), 6);
    EXPECT_EQ(c, (std::vector<uint16_t>{3, 2, 1, 0, 4, 5}));
    std::vector<uint8_t> b(5, 1);
    IP_SetImageValue_UC(b.data(), 4, 9);
    EXPECT_EQ(b, (std::vector<uint8_t>{9, 9, 9, 9, 1}));

    char out[16];
    GLB_FormatCompileTime(out, "Dec  5 2026", "09:08:07", DATE_TYPE_YYYYMMDD, TIME_TYPE_HHMMSS);
    EXPECT_STREQ(out, "20261205_090807");
    GLB_FormatCompileTime(out, "Mar 15 2027", "23:59:01", DATE_TYPE_YYMMDD, TIME_TYPE_NONE);
    EXPECT_STREQ(out, "270315");
    GLB_FormatCompileTime(out, "Mar 15 2027", "23:59:01", DATE_TYPE_NONE, TIME_TYPE_HHMMSS);
    EXPECT_STREQ(out, "235901");
    GLB_GetCompileTime(out, DATE_TYPE_YYMMDD, TIME_TYPE_NONE);
    EXPECT_EQ(std::string(out).size(), 6u);
}
