// Integral-image means and the 3 x 3 running box mean against direct window sums.
#include <gtest/gtest.h>

#include <vector>

#include "qyaCommonImgFilter.h"
#include "qyaToolkitExec.h"
#include "toolkit_reference.h"

using namespace toolkit_test;

namespace {

// Window of (x, y) clamped into the region; calls fn for each member pixel index.
template <class Fn>
int forClampedWindow(int x, int y, int w, RECT16S r, int winW, int winH, Fn&& fn) {
    const int rW = winW >> 1, rH = winH >> 1;
    int count = 0;
    for (int yy = std::max<int>(y - rH, r.sYT); yy <= std::min<int>(y - rH + winH - 1, r.sYB); ++yy)
        for (int xx = std::max<int>(x - rW, r.sXL); xx <= std::min<int>(x - rW + winW - 1, r.sXR);
             ++xx) {
            fn(yy * w + xx);
            ++count;
        }
    return count;
}

template <typename T>
std::vector<T> referenceMean(const std::vector<T>& in, int w, int h, RECT16S roi, int winW,
                             int winH) {
    std::vector<T> out = in;
    limitWindow(&winW, &winH);
    const RECT16S r = effectiveRoi(roi, w, h);
    for (int y = r.sYT; y <= r.sYB; ++y)
        for (int x = r.sXL; x <= r.sXR; ++x) {
            int64_t sum = 0;
            const int n = forClampedWindow(x, y, w, r, winW, winH,
                                           [&](int j) { sum += static_cast<int64_t>(in[j]); });
            out[y * w + x] = static_cast<T>(static_cast<float>(sum) * (1.0f / n));
        }
    return out;
}

struct MeanCase {
    const char* name;
    int w, h;
    RECT16S roi;
    int winW, winH;
};

const MeanCase kMeanCases[] = {
    {"3x3_whole", 29, 19, rect(0, 0, 28, 18), 3, 3},
    {"5x5_middle", 29, 19, rect(4, 3, 20, 15), 5, 5},
    {"4x2_even_window", 29, 19, rect(0, 0, 28, 18), 4, 2},
    {"window_larger_than_roi", 29, 19, rect(10, 10, 12, 11), 9, 9},
    {"roi_zero_whole", 29, 19, rect(0, 0, 0, 0), 3, 3},
    {"25x25_limited", 40, 30, rect(0, 0, 39, 29), 25, 25},
    {"one_row", 33, 1, rect(0, 0, 32, 0), 5, 5},
    {"one_pixel", 1, 1, rect(0, 0, 0, 0), 3, 3},
};

// Readable case in test output (instead of the struct's raw bytes).
void PrintTo(const MeanCase& c, std::ostream* os) {
    *os << c.name << ": " << c.w << " x " << c.h << " image, region ";
    printRect(*os, c.roi) << ", window " << c.winW << " x " << c.winH;
}

class MeanTable : public ::testing::TestWithParam<MeanCase> {};

}  // namespace

// Cut-border windows, divisors, the window limit and the integer conversions of every element
// type; constant images at the type's extremes catch overflow of the 32-bit integral image.
TEST_P(MeanTable, MeanFilterINTMatchesDirectSums) {
    const MeanCase& c = GetParam();
    const size_t n = static_cast<size_t>(c.w) * c.h;
    const auto r16 = randomImage(c.w, c.h, 5);
    std::vector<short> s(n), sMax(n, 32767), sMin(n, -32768);
    std::vector<char> ch(n);
    std::vector<float> f(n);
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<short>(r16[i] - 32768);
        ch[i] = static_cast<char>(r16[i] % 100);
        f[i] = static_cast<float>(r16[i] % 5000);  // whole numbers: no truncation effects
    }
    for (auto* img : {&s, &sMax, &sMin}) {
        const auto expect = referenceMean(*img, c.w, c.h, c.roi, c.winW, c.winH);
        IF_ImageMeanFilterINT(img->data(), c.w, c.h, c.roi, c.winW, c.winH);
        EXPECT_EQ(*img, expect);
    }
    const auto expectC = referenceMean(ch, c.w, c.h, c.roi, c.winW, c.winH);
    IF_ImageMeanFilterINT(ch.data(), c.w, c.h, c.roi, c.winW, c.winH);
    EXPECT_EQ(ch, expectC);
    const auto expectF = referenceMean(f, c.w, c.h, c.roi, c.winW, c.winH);
    IF_ImageMeanFilterINT(f.data(), c.w, c.h, c.roi, c.winW, c.winH);
    EXPECT_EQ(f, expectF);
    // 16-bit: integer division by the count, 65535 everywhere must not overflow.
    for (auto img : {r16, std::vector<uint16_t>(n, 65535)}) {
        std::vector<uint16_t> expect = img;
        int winW = c.winW, winH = c.winH;
        limitWindow(&winW, &winH);
        const RECT16S r = effectiveRoi(c.roi, c.w, c.h);
        for (int y = r.sYT; y <= r.sYB; ++y)
            for (int x = r.sXL; x <= r.sXR; ++x) {
                int64_t sum = 0;
                const int cnt =
                    forClampedWindow(x, y, c.w, r, winW, winH, [&](int j) { sum += img[j]; });
                expect[y * c.w + x] = static_cast<uint16_t>(sum / cnt);
            }
        IF_ImageMeanFilter16US(img.data(), c.w, c.h, c.roi, c.winW, c.winH);
        EXPECT_EQ(img, expect);
    }
}

// Selection range, both filter types and pixels with no selected neighbour.
TEST_P(MeanTable, SelectedMeanMatchesDirectSums) {
    const MeanCase& c = GetParam();
    const auto r = randomImage(c.w, c.h, 9, 255);
    for (int type : {1, 2}) {
        std::vector<uint8_t> img(r.size());
        for (size_t i = 0; i < r.size(); ++i)
            img[i] = static_cast<uint8_t>(r[i] % 4 == 0 ? 0 : r[i]);
        std::vector<uint8_t> expect = img;
        int winW = c.winW, winH = c.winH;
        limitWindow(&winW, &winH);
        const RECT16S roi = effectiveRoi(c.roi, c.w, c.h);
        const auto sel = [](int v) { return 10 < v && v < 200; };
        for (int y = roi.sYT; y <= roi.sYB; ++y)
            for (int x = roi.sXL; x <= roi.sXR; ++x) {
                if (type == 2 && sel(img[y * c.w + x]))
                    continue;
                int sum = 0, cnt = 0;
                forClampedWindow(x, y, c.w, roi, winW, winH, [&](int j) {
                    if (sel(img[j]))
                        sum += img[j], ++cnt;
                });
                if (cnt > 0)
                    expect[y * c.w + x] = static_cast<uint8_t>(sum / cnt);
            }
        IF_ImageMeanFilter8UC_Selected(img.data(), c.w, c.h, c.roi, c.winW, c.winH, 10, 200, type);
        EXPECT_EQ(img, expect) << "type " << type;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MeanTable, ::testing::ValuesIn(kMeanCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The callers' use (3 x 3, 0 and 256, type 1): a hole becomes the mean of the non-zero values
// around it, a zero region stays zero.
TEST(MeanFilter8UCSelected, FillsIsolatedZeroAndKeepsZeroRegion) {
    std::vector<uint8_t> img = {10, 20, 30, 0, 0,  //
                                40, 0,  60, 0, 0,  //
                                70, 80, 90, 0, 0};
    IF_ImageMeanFilter8UC_Selected(img.data(), 5, 3, rect(0, 0, 4, 2), 3, 3, 0, 256, 1);
    EXPECT_EQ(img[6], (10 + 20 + 30 + 40 + 60 + 70 + 80 + 90) / 8);
    EXPECT_EQ(img[4], 0);
    EXPECT_EQ(img[14], 0);
}

// Float images average the integer parts of the running row sums: fractions below one per
// step vanish.
TEST(MeanFilterINT, FloatRowSumIsTruncatedAtEveryStep) {
    std::vector<float> img = {0.6f, 0.6f, 0.6f, 2.5f, 2.5f, 2.5f};
    IF_ImageMeanFilterINT(img.data(), 3, 2, rect(0, 0, 2, 1), 3, 1);
    EXPECT_EQ(img[1], 0.0f);            // 0.6 per step never reaches 1
    EXPECT_EQ(img[4], 6 * (1.0f / 3));  // row prefix 2, 4, 6 (not 2.5, 5, 7.5)
}

// Fractional float images (FPPN error images): the window sum is built from the truncated
// running row sums, for random values of both signs at the region's borders and inside.
TEST(MeanFilterINT, FloatImagesFollowTruncatedRowPrefixes) {
    const int w = 23, h = 11;
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> dist(-40.0f, 40.0f);
    std::vector<float> in(static_cast<size_t>(w) * h);
    for (auto& v : in)
        v = dist(rng);
    std::vector<int32_t> prefix(static_cast<size_t>(w + 1) * h, 0);  // prefix[y][x + 1]
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            prefix[y * (w + 1) + x + 1] =
                static_cast<int32_t>(static_cast<float>(prefix[y * (w + 1) + x]) + in[y * w + x]);
    for (RECT16S roi : {rect(0, 0, w - 1, h - 1), rect(3, 2, 17, 9)}) {
        std::vector<float> expect = in;
        for (int y = roi.sYT; y <= roi.sYB; ++y)
            for (int x = roi.sXL; x <= roi.sXR; ++x) {
                const int xl = std::max<int>(x - 2, roi.sXL), xr = std::min<int>(x + 2, roi.sXR);
                const int yt = std::max<int>(y - 1, roi.sYT), yb = std::min<int>(y + 1, roi.sYB);
                int32_t sum = 0;
                for (int yy = yt; yy <= yb; ++yy)
                    sum += prefix[yy * (w + 1) + xr + 1] - prefix[yy * (w + 1) + xl];
                expect[y * w + x] =
                    static_cast<float>(sum) * (1.0f / ((xr - xl + 1) * (yb - yt + 1)));
            }
        auto img = in;
        IF_ImageMeanFilterINT(img.data(), w, h, roi, 5, 3);
        EXPECT_EQ(img, expect);
    }
}

// Running 3 x 3 mean: replicated borders, floor(sum * 0.11111111f), region bounds, and the
// refusal of regions under 3 x 3 reported through the success word.
TEST(SubImgMeanFilter, MatchesDirectSumsAndReportsSmallRegions) {
    const int w = 26, h = 15;
    for (auto roi :
         {rect(0, 0, w - 1, h - 1), rect(3, 2, 20, 12), rect(23, 12, 25, 14), rect(0, 0, 0, 0)}) {
        for (int fill : {-1, 65535}) {
            const auto in = fill < 0 ? randomImage(w, h, 31)
                                     : std::vector<uint16_t>(w * h, static_cast<uint16_t>(fill));
            std::vector<uint16_t> expect = in;
            const bool refused = roi.sXR - roi.sXL < 2 || roi.sYB - roi.sYT < 2;
            const RECT16S r = effectiveRoi(roi, w, h);
            if (!refused)
                for (int y = r.sYT; y <= r.sYB; ++y)
                    for (int x = r.sXL; x <= r.sXR; ++x) {
                        uint32_t sum = 0;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                sum += in[clampi(y + dy, 0, h - 1) * w + clampi(x + dx, 0, w - 1)];
                        expect[y * w + x] =
                            static_cast<uint16_t>(static_cast<float>(sum) * 0.11111111f);
                    }
            for (bool scalar : {false, true}) {  // vector lanes and the scalar reference
                IF_ScopedExecOptions lanes(IF_ExecOptions{1, scalar});
                auto img = in;
                std::vector<uint16_t> exp((w + 2) * (h + 2));
                std::vector<uint32_t> colSum(w + 2);
                uint16_t* rows[3];
                uint32_t succ = 99;
                IF_SubImgMeanFilter(img.data(), exp.data(), rows, colSum.data(), w, h, roi, &succ);
                EXPECT_EQ(img, expect) << "scalar " << scalar;
                EXPECT_EQ(succ, refused ? IF_FAIL_INVALID_INPUT : IF_SUCCESS);
            }
        }
    }
}
