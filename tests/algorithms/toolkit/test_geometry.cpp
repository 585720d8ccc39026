// Window geometry, region normalisation and neighbour-offset lists.
#include <gtest/gtest.h>

#include <vector>

#include "qyaCommonImgFilter.h"
#include "toolkit_reference.h"

using namespace toolkit_test;

namespace {
std::vector<int> rectVec(const RECT16S& r) {
    return {r.sXL, r.sYT, r.sXR, r.sYB};
}
}  // namespace

// The limit keeps the width and shrinks the height; degenerate sizes must not loop forever or
// divide by zero.
TEST(WindowGeometry, LimitedWindowSize) {
    struct {
        int w, h, max, ew, eh;
    } cases[] = {{25, 25, 441, 25, 17}, {21, 21, 441, 21, 21}, {500, 1, 441, 441, 1},
                 {500, 3, 441, 441, 1}, {0, 500, 441, 0, 500}, {-1, -500, 441, 1, 441},
                 {3, 3, 441, 3, 3},     {30, 30, 0, 1, 1},     {4, 4, 5, 4, 1}};
    for (const auto& c : cases) {
        int w = c.w, h = c.h;
        IF_GetLimitedFilterWinSize(&w, &h, c.max);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

// Regions outside the image, or all zero, become the whole image; valid ones stay as given
// (even when reversed: the filters' own fit test rejects those).
TEST(WindowGeometry, RoiNormalisation) {
    EXPECT_EQ(rectVec(IF_NormalizeROIRect(rect(0, 0, 0, 0), 10, 8)), rectVec(rect(0, 0, 9, 7)));
    EXPECT_EQ(rectVec(IF_NormalizeROIRect(rect(-1, 0, 5, 5), 10, 8)), rectVec(rect(0, 0, 9, 7)));
    EXPECT_EQ(rectVec(IF_NormalizeROIRect(rect(0, 0, 10, 5), 10, 8)), rectVec(rect(0, 0, 9, 7)));
    EXPECT_EQ(rectVec(IF_NormalizeROIRect(rect(0, 0, 9, 8), 10, 8)), rectVec(rect(0, 0, 9, 7)));
    EXPECT_EQ(rectVec(IF_NormalizeROIRect(rect(2, 3, 4, 5), 10, 8)), rectVec(rect(2, 3, 4, 5)));
    EXPECT_EQ(rectVec(IF_NormalizeROIRect(rect(5, 5, 2, 2), 10, 8)), rectVec(rect(5, 5, 2, 2)));
}

// Even windows reach further left/up; the cut variants clamp every bound into the region.
TEST(WindowGeometry, NearRectangles) {
    RECT16S r;
    IF_GetNearRectByWinWH(5, 5, 2, 2, 4, 4, &r);
    EXPECT_EQ(rectVec(r), rectVec(rect(3, 3, 6, 6)));
    IF_GetNearRectInROIByWinWH_Cut(1, 8, 2, 2, 5, 5, rect(0, 0, 9, 9), &r);
    EXPECT_EQ(rectVec(r), rectVec(rect(0, 6, 3, 9)));
    IF_GetNearRectByWinR(0, 0, 1, 2, &r);
    EXPECT_EQ(rectVec(r), rectVec(rect(-1, -2, 1, 2)));
    IF_GetNearRectInROIByWinR_Cut(0, 0, 1, 2, rect(0, 0, 9, 9), &r);
    EXPECT_EQ(rectVec(r), rectVec(rect(0, 0, 1, 2)));
}

// Centre and the four strips cover the region exactly once for ordinary radii; radius 0
// still gives one-pixel strips.
TEST(WindowGeometry, CentreAndBorderStrips) {
    RECT16S c, b[4];
    IF_CalcFilterCenterRect16S(rect(0, 0, 9, 7), 2, 1, &c);
    EXPECT_EQ(rectVec(c), rectVec(rect(2, 1, 7, 6)));
    IF_CalcFilterFourBorderRects16S(rect(0, 0, 9, 7), 2, 1, b);
    EXPECT_EQ(rectVec(b[0]), rectVec(rect(0, 0, 9, 0)));
    EXPECT_EQ(rectVec(b[1]), rectVec(rect(0, 7, 9, 7)));
    EXPECT_EQ(rectVec(b[2]), rectVec(rect(0, 1, 1, 6)));
    EXPECT_EQ(rectVec(b[3]), rectVec(rect(8, 1, 9, 6)));
    std::vector<int> cover(80, 0);
    for (const RECT16S& q : {c, b[0], b[1], b[2], b[3]})
        for (int y = q.sYT; y <= q.sYB; ++y)
            for (int x = q.sXL; x <= q.sXR; ++x)
                ++cover[y * 10 + x];
    EXPECT_EQ(cover, std::vector<int>(80, 1));
    IF_CalcFilterFourBorderRects16S(rect(0, 0, 9, 7), 0, 0, b);
    EXPECT_EQ(rectVec(b[0]), rectVec(rect(0, 0, 9, 0)));
    EXPECT_EQ(rectVec(b[2]), rectVec(rect(0, 1, 0, 6)));
    IF_CalcFilterCenterRect16S(rect(0, 0, 2, 2), 3, 3, &c);  // too small: ordered pairs
    EXPECT_EQ(rectVec(c), rectVec(rect(-1, -1, 3, 3)));
}

// The one-dimensional window is moved, not shrunk, at both ends, and never exceeds the array.
TEST(WindowGeometry, ArrayWindowFull) {
    struct {
        int cx, len, r, w, left, right;
    } cases[] = {{0, 10, 4, 8, 0, 7},
                 {9, 10, 4, 8, 2, 9},
                 {5, 10, 4, 8, 1, 8},
                 {2, 5, 4, 8, 0, 4},
                 {4, 5, 0, 8, 0, 4}};
    for (const auto& c : cases) {
        int l = -1, r = -1;
        IF_GetArrayNearWin_Full(c.cx, c.len, c.r, c.w, &l, &r);
        EXPECT_EQ(l, c.left) << c.cx << "/" << c.len;
        EXPECT_EQ(r, c.right) << c.cx << "/" << c.len;
    }
}

// Offset lists: order, ellipse membership (cross for 3 x 3, 13 for 5 x 5, rows and columns),
// skipped centres, region cuts and steps.
TEST(OffsetLists, MembersAndOrder) {
    int off[441], n = -1;
    IF_CalcCoorShiftInFilterWin_Ellipse(off, &n, 10, 1, 1, 3, 3);
    EXPECT_EQ(std::vector<int>(off, off + n), (std::vector<int>{-10, -1, 0, 1, 10}));
    IF_CalcCoorShiftInFilterWin_Ellipse_SkipCenter(off, &n, 10, 1, 1, 3, 3);
    EXPECT_EQ(std::vector<int>(off, off + n), (std::vector<int>{-10, -1, 1, 10}));
    IF_CalcCoorShiftInFilterWin_Ellipse(off, &n, 100, 2, 2, 5, 5);
    EXPECT_EQ(n, 13);
    IF_CalcCoorShiftInFilterWin_Ellipse(off, &n, 100, 2, 0, 5, 1);
    EXPECT_EQ(std::vector<int>(off, off + n), (std::vector<int>{-2, -1, 0, 1, 2}));
    IF_CalcCoorShiftInFilterWin_Ellipse(off, &n, 100, 0, 1, 1, 3);
    EXPECT_EQ(std::vector<int>(off, off + n), (std::vector<int>{-100, 0, 100}));
    IF_CalcCoorShiftInFilterWin_Ellipse(off, &n, 100, 0, 0, 1, 1);
    EXPECT_EQ(n, 0);
    IF_CalcCoorShiftInFilterWin(off, &n, 10, 1, 1, 2, 2);
    EXPECT_EQ(std::vector<int>(off, off + n), (std::vector<int>{-11, -10, -1, 0}));
    IF_CalcCoorShiftInFilterWin_SkipCenter(off, &n, 10, 1, 1, 3, 3);
    EXPECT_EQ(n, 8);
    IF_CalcCoorShiftInFilterWin_Cut(off, &n, 10, 1, 1, 3, 3, 0, 0, rect(0, 0, 9, 9));
    EXPECT_EQ(std::vector<int>(off, off + n), (std::vector<int>{0, 1, 10, 11}));
    IF_CalcCoorShiftInFilterWin_Cut_SkipCenter(off, &n, 10, 1, 1, 3, 3, 9, 9, rect(0, 0, 9, 9));
    EXPECT_EQ(std::vector<int>(off, off + n), (std::vector<int>{-11, -10, -1}));
    IF_CalcCoorShiftInFilterWin_Step(off, &n, 10, 2, 2, 2, 2);
    EXPECT_EQ(std::vector<int>(off, off + n),
              (std::vector<int>{-22, -20, -18, -2, 0, 2, 18, 20, 22}));
    IF_CalcCoorShiftInFilterWin_Step(off, &n, 10, 1, 0, 0, 0);  // step 0 counts as 1
    EXPECT_EQ(std::vector<int>(off, off + n), (std::vector<int>{-1, 0, 1}));
}
