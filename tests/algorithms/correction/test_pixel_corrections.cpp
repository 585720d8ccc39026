// Bad pixels, lens, mask, FPN and LUMA on hand-built module blocks, against naive references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "coor_maps.h"
#include "modules/bp/bp_correct.h"
#include "modules/fpn/fpn_correct.h"
#include "common/gray_lanes.h"
#include "modules/len/len_correct.h"
#include "modules/luma/luma_correct.h"
#include "modules/mask/mask_correct.h"

using namespace NAMESPACE_CORR;
using corrtest::binnedMap;
using corrtest::identityMap;

namespace {

GLB_WORK_SENSOR_STATUS workStatus(int x0 = 0, int y0 = 0, int sx = 1, int sy = 1,
                                  CORR_PIXEL_BINNING_MODE bin = CORR_PIXEL_BINNING_OFF,
                                  CORR_PIXEL_MIRROR_MODE mir = CORR_PIXEL_MIRROR_OFF) {
    GLB_WORK_SENSOR_STATUS s{};
    s.usPixelRawResoWidth = 640;
    s.usPixelRawResoHeight = 480;
    s.usPixelRoiStartX = uint16_t(x0);
    s.usPixelRoiStartY = uint16_t(y0);
    s.ucPixelLowResoStepX = uint8_t(sx);
    s.ucPixelLowResoStepY = uint8_t(sy);
    s.ePixelBinningMode = bin;
    s.ePixelMirrorMode = mir;
    return s;
}

// ---- bad pixels -----------------------------------------------------------------------------

struct BpFix {
    BP_GLBVAR v{};
    BP_GLB_BUFFERS b{};
    BPCaliParas_V3 c{};
    GLB_CALI_SENSOR_STATUS cs{};
    std::vector<COOR2D16S> pts, ptsOut;
    std::vector<int16_t> rows, cols, rowsOut, colsOut;
    std::vector<uint8_t> flag;
    BP_INPARAS in{};
    BpFix(int W, int H, std::vector<COOR2D16S> p, std::vector<int16_t> r, std::vector<int16_t> k,
          CALI_CORR_PIXEL_MODE mode = CALI_CORR_RR_ONLY)
        : pts(std::move(p)), rows(std::move(r)), cols(std::move(k)) {
        ptsOut.resize(pts.size() + 1);
        rowsOut.resize(rows.size() + 1);
        colsOut.resize(cols.size() + 1);
        flag.assign(size_t(W) * H, 0);
        v.bEnableInitOnce = 1;
        v.bEnableCorrect = 1;
        v.ucCorrectNearRadius = 1;
        v.bCaliParaLoadSucc = 1;
        v.eCaliCorrPixelMode = mode;
        c.pstCaliSensorStatus = &cs;
        cs.ucCaliPixelLowResoStepX = cs.ucCaliPixelLowResoStepY = 1;
        c.pcoor2sBPList = pts.data();
        c.uiValidBPCnt = uint32_t(pts.size());
        c.psBPRowsList = rows.data();
        c.uiValidBPRowsCnt = uint32_t(rows.size());
        c.psBPColsList = cols.data();
        c.uiValidBPColsCnt = uint32_t(cols.size());
        b.pstGlbVars = &v;
        b.pstCaliParas = &c;
        b.pucBPFlagImg = flag.data();
        b.uiBPFlagImgBytes = uint32_t(flag.size());
        b.pcoor2sBPListOut = ptsOut.data();
        b.psBPRowsListOut = rowsOut.data();
        b.psBPColsListOut = colsOut.data();
        b.uiBPListOutCap[0] = uint32_t(ptsOut.size());
        b.uiBPListOutCap[1] = uint32_t(rowsOut.size());
        b.uiBPListOutCap[2] = uint32_t(colsOut.size());
        in.pThisGlbBuffer = &b;
        in.usWidth = uint16_t(W);
        in.usHeight = uint16_t(H);
        in.iImageType = 1;
        in.stSensorStatus = workStatus();
    }
};

// Naive repair: the first ring (full square, then borders) with good neighbours, sorted, value
// at n >> 1; bad pixels per the flag image, all repaired from the original values.
std::vector<uint16_t> bpReference(const std::vector<uint16_t>& img,
                                  const std::vector<uint8_t>& flag, int W, int H, int m, int R) {
    std::vector<uint16_t> out = img;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (!(flag[size_t(y) * W + x] & m))
                continue;
            for (int i = 1; i <= 3; ++i) {
                const int h = R + i - 1;
                std::vector<uint16_t> vals;
                for (int yy = y - h; yy <= y + h; ++yy)
                    for (int xx = x - h; xx <= x + h; ++xx) {
                        if (xx < 0 || yy < 0 || xx >= W || yy >= H)
                            continue;
                        const bool border = std::abs(xx - x) == h || std::abs(yy - y) == h;
                        // Borders of the clipped square: its outermost lines.
                        const bool clippedBorder =
                            xx == std::max(x - h, 0) || xx == std::min(x + h, W - 1) ||
                            yy == std::max(y - h, 0) || yy == std::min(y + h, H - 1);
                        (void)border;
                        if ((i == 1 || clippedBorder) && !(flag[size_t(yy) * W + xx] & m))
                            vals.push_back(img[size_t(yy) * W + xx]);
                    }
                if (!vals.empty()) {
                    std::sort(vals.begin(), vals.end());
                    out[size_t(y) * W + x] = vals[vals.size() >> 1];
                    break;
                }
            }
        }
    }
    return out;
}

std::vector<uint16_t> randomImage(int n, unsigned seed, int lo = 0, int hi = 4000) {
    std::mt19937 r(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint16_t> v(n);
    for (auto& x : v)
        x = uint16_t(d(r));
    return v;
}

}  // namespace

// Repairs against the naive reference: corner pixels whose first ring is all bad, rows,
// columns, kinds against both image kinds, a pixel without any good neighbour.
TEST(BadPixels, RepairMatchesReference) {
    const int W = 12, H = 9;
    struct Case {
        const char* name;
        std::vector<COOR2D16S> pts;
        std::vector<int16_t> rows, cols;
        int m;
    } cases[] = {
        {"corner ring 1", {{0, 1000}}, {}, {}, 1},
        {"corner ring 2", {{0, 1000}, {1, 1000}, {0, 1001}, {1, 1001}}, {}, {}, 1},
        {"row", {}, {1004}, {}, 1},
        {"column", {}, {}, {1007}, 1},
        {"kind 2 on depth", {{5, 2004}}, {2002}, {2003}, 1},
        {"kind 2 on gray", {{5, 2004}}, {2002}, {2003}, 2},
        {"kind 3 on both", {{5, 3004}, {6, 3004}}, {3007}, {3010}, 2},
        {"kind 1 on gray", {{5, 1004}}, {}, {}, 2},
        {"mixed", {{3, 1003}, {4, 3003}, {11, 1008}}, {1000, 3008}, {1011, 3000}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BpFix f(W, H, c.pts, c.rows, c.cols);
        f.in.iImageType = c.m;
        std::vector<uint16_t> img = randomImage(W * H, 7);
        const std::vector<uint16_t> orig = img;
        ASSERT_EQ(BP_CorrectBadPoints(img.data(), &f.in, nullptr), 0u);
        EXPECT_EQ(img, bpReference(orig, f.flag, W, H, c.m, 1));
    }
    // No good neighbour anywhere: every pixel bad, values kept.
    std::vector<int16_t> allRows;
    for (int y = 0; y < 3; ++y)
        allRows.push_back(int16_t(1000 + y));
    BpFix f(4, 3, {}, allRows, {});
    std::vector<uint16_t> img = randomImage(12, 3);
    const std::vector<uint16_t> orig = img;
    EXPECT_EQ(BP_CorrectBadPoints(img.data(), &f.in, nullptr), 0u);
    EXPECT_EQ(img, orig);
}

// A column written after a row changes the row's byte at column 0; the row still goes by its
// own kind.
TEST(BadPixels, RowsAndColumnsGoByTheirOwnKind) {
    const int W = 8, H = 6;
    BpFix f(W, H, {}, {1002}, {2000});
    std::vector<uint16_t> img(W * H, 100);
    for (int x = 0; x < W; ++x)
        img[2 * W + x] = 9000;
    EXPECT_EQ(BP_CorrectBadPoints(img.data(), &f.in, nullptr), 0u);
    for (int x = 1; x < W; ++x)
        EXPECT_EQ(img[2 * W + x], 100) << x;
    EXPECT_EQ(f.flag[2 * W + 0], 2);  // the column won the byte
}

// Pixel mode 4, 2 x 2 binning, Y step 1: calibration row 101 lands on output row 50 for both
// window starts; a column skipped by the X step is dropped.
TEST(BadPixels, Mode4MapsEntriesToOutputCoordinates) {
    for (int y0 : {0, 1}) {
        SCOPED_TRACE(y0);
        BpFix f(320, 240, {{40, 1101}}, {}, {1003, 1004}, CALI_FULL_OFF_ONLY);
        f.in.stSensorStatus = workStatus(0, y0, 1, 1, CORR_PIXEL_BINNING_2x2);
        uint32_t flag = 0;
        ASSERT_EQ(BP_CreateBPFlagImg_V3(&f.in, &flag), 1);
        ASSERT_EQ(f.b.uiValidBPCntOut, 1u);
        EXPECT_EQ(f.b.pcoor2sBPListOut[0].sX, 20);
        EXPECT_EQ(f.b.pcoor2sBPListOut[0].sY, 50);
        EXPECT_EQ(f.b.uiValidBPColsCntOut, 2u);  // columns 3 and 4 both bin into column 1 or 2
    }
    BpFix f(320, 240, {{41, 1100}, {42, 1100}}, {}, {1003}, CALI_FULL_OFF_ONLY);
    f.in.stSensorStatus = workStatus(0, 0, 2, 2);
    uint32_t flag = 0;
    ASSERT_EQ(BP_CreateBPFlagImg_V3(&f.in, &flag), 1);
    ASSERT_EQ(f.b.uiValidBPCntOut, 1u);  // column 41 is not read out with step 2
    EXPECT_EQ(f.b.pcoor2sBPListOut[0].sX, 21);
    EXPECT_EQ(f.b.uiValidBPColsCntOut, 0u);
}

// Entry flow: per-frame bits, init-once with missing calibration, the rebuild on a geometry
// change only once per frame, the image untouched on failure.
TEST(BadPixels, EntryFlow) {
    BpFix f(8, 6, {{2, 1002}}, {}, {});
    std::vector<uint16_t> img = randomImage(48, 5);
    const std::vector<uint16_t> orig = img;
    EXPECT_EQ(BP_CorrectBadPoints(img.data(), nullptr, nullptr), 2u);
    EXPECT_EQ(BP_CorrectBadPoints(nullptr, &f.in, nullptr), 1u);
    struct Case {
        const char* name;
        void (*change)(BpFix&);
        uint32_t bits;
    } cases[] = {
        {"size", [](BpFix& x) { x.in.usWidth = 0; }, BP_FAIL_INVALID_INSIZE},
        {"type 0", [](BpFix& x) { x.in.iImageType = 0; }, BP_FAIL_INVALID_INPARA_IMAGETYPE},
        {"type 4", [](BpFix& x) { x.in.iImageType = 4; }, BP_FAIL_INVALID_INPARA_IMAGETYPE},
        {"binning",
         [](BpFix& x) { x.in.stSensorStatus.ePixelBinningMode = CORR_PIXEL_BINNING_MODE(5); },
         BP_FAIL_INVALID_INPARA_SENSOR_STATUS},
        {"start", [](BpFix& x) { x.in.stSensorStatus.usPixelRoiStartY = 480; },
         BP_FAIL_INVALID_INPARA_SENSOR_STATUS},
        {"pixel mode", [](BpFix& x) { x.v.eCaliCorrPixelMode = CALI_CORR_DISMATCH; },
         BP_FAIL_INVALID_CALI_CORR_PIXEL_MODE},
        {"no block", [](BpFix& x) { x.in.pThisGlbBuffer = nullptr; }, BP_FAIL_INVALID_GLB_BUFFER},
        {"load flags",
         [](BpFix& x) {
             x.v.bCaliParaLoadSucc = 0;
             x.v.uiCaliParaLoadSuccFlag = 0x1080;
         },
         0x1080},
        {"no record", [](BpFix& x) { x.b.pstCaliParas = nullptr; },
         BP_FAIL_INVALID_CALIPARA_POINTER},
        {"no flags", [](BpFix& x) { x.b.pucBPFlagImg = nullptr; }, BP_FAIL_INVALID_BPFLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BpFix g(8, 6, {{2, 1002}}, {}, {});
        c.change(g);
        std::vector<uint16_t> im = orig;
        EXPECT_EQ(BP_CorrectBadPoints(im.data(), &g.in, nullptr), c.bits);
        EXPECT_EQ(im, orig);
    }
    // Switched off: nothing at all.
    f.v.bEnableCorrect = 0;
    EXPECT_EQ(BP_CorrectBadPoints(img.data(), &f.in, nullptr), 0u);
    EXPECT_EQ(img, orig);
    f.v.bEnableCorrect = 1;
    // First image of the first frame builds; a geometry change in that frame does not rebuild
    // for the second image; in the next frame it does (once per call while changed).
    EXPECT_EQ(BP_CorrectBadPoints(img.data(), &f.in, nullptr), 0u);
    EXPECT_EQ(f.v.bHasThisFrmInitOnce, 1);
    EXPECT_EQ(f.flag[2 * 8 + 2], 1);
    f.pts[0] = COOR2D16S{3, 1002};  // a different calibration list shows a rebuild
    f.in.bThisWorkStatusChanged = 1;
    img = orig;
    BP_CorrectBadPoints(img.data(), &f.in, nullptr);
    EXPECT_EQ(f.flag[2 * 8 + 2], 1);
    f.v.bHasThisFrmInitOnce = 0;  // next frame
    BP_CorrectBadPoints(img.data(), &f.in, nullptr);
    EXPECT_EQ(f.flag[2 * 8 + 2], 0);
    EXPECT_EQ(f.flag[2 * 8 + 3], 1);
    EXPECT_EQ(f.c.pcoor2sBPList[0].sX, 3);  // calibration lists stay as loaded
}

// ---- lens -----------------------------------------------------------------------------------

namespace {

struct LenFix {
    LEN_GLBVAR v{};
    LEN_GLB_BUFFERS b{};
    CaliParas_LenV3 c{};
    GLB_CALI_SENSOR_STATUS cs{};
    COOR_MAP map{};
    std::vector<COOR2D32F> um;
    std::vector<LEN_IMAP> im;
    std::vector<LEN_PACKED_MAP> pm;
    std::vector<uint16_t> tmp;
    std::vector<float> rows[4];
    LEN_INPARAS in{};
    LenFix(int W, int H, const float (&k)[9], CALI_CORR_PIXEL_MODE mode = CALI_CORR_RR_ONLY,
           bool tables = false)
        : um(size_t(W) * H), im(um.size()), pm(um.size()), tmp(um.size()) {
        v.bEnableInitOnce = 1;
        v.bEnableCorrect = v.bEnableFillUnvalidPixels = v.bEnableCutUnvalidPixels = 1;
        v.bEnableFillUnvalidPixels_LastFrame = v.bEnableCutUnvalidPixels_LastFrame = 1;
        v.ucIntBilinearCoefLeftShift = 7;
        v.bCaliParaLoadSucc = 1;
        v.eCaliCorrPixelMode = mode;
        map = mode == CALI_FULL_OFF_ONLY ? binnedMap(W, H) : identityMap(W, H);
        v.pstCoorMap = &map;
        std::memcpy(c.fLenParas, k, sizeof c.fLenParas);
        std::memcpy(c.fLenParasOut, k, sizeof c.fLenParas);
        c.fZoomCoef = 1.0f;
        c.pstCaliSensorStatus = &cs;
        cs.usCaliWidth = uint16_t(mode == CALI_FULL_OFF_ONLY ? 2 * W : W);
        cs.usCaliHeight = uint16_t(mode == CALI_FULL_OFF_ONLY ? 2 * H : H);
        cs.ucCaliPixelLowResoStepX = cs.ucCaliPixelLowResoStepY = 1;
        b.pstGlbVars = &v;
        b.pstCaliParas = &c;
        b.pstCoor2sUndistortMap = um.data();
        b.pstInterpMap = im.data();
        b.pstPackedMap = pm.data();
        b.uiMapPixels = uint32_t(um.size());
        in.pThisGlbBuffer = &b;
        in.pusLENTempImg = tmp.data();
        in.usWidth = uint16_t(W);
        in.usHeight = uint16_t(H);
        in.stSensorStatus = workStatus(
            0, 0, 1, 1,
            mode == CALI_FULL_OFF_ONLY ? CORR_PIXEL_BINNING_2x2 : CORR_PIXEL_BINNING_OFF);
        if (tables) {
            for (int i = 0; i < 2; ++i) {
                rows[i].resize(cs.usCaliWidth);
                rows[2 + i].resize(cs.usCaliHeight);
                in.pfLENTempArrayOfCaliWidth[i] = rows[i].data();
                in.pfLENTempArrayOfCaliHeight[i] = rows[2 + i].data();
            }
        }
    }
};

// The lens model in double precision: calibration (c, r) to its distorted position in the
// work read-out (steps 1, window 0), averaged over the map's repetitions, halved with binning.
void lensReference(const LenFix& f, int x, int y, double* X, double* Y) {
    const float* k = f.c.fLenParas;
    const double z = f.v.bEnableCutUnvalidPixels ? f.c.fZoomCoef : 1.0;
    const bool bin = f.v.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY;
    double sx = 0, sy = 0;
    int n = 0;
    for (int ty = 0; ty < f.map.iRoiYMapTimes; ++ty)
        for (int tx = 0; tx < f.map.iRoiXMapTimes; ++tx) {
            const double c = f.map.iRoiXMapLUT[tx * f.map.iRoiXMapUnitLen + x];
            const double r = f.map.iRoiYMapLUT[ty * f.map.iRoiYMapUnitLen + y];
            const double u = (c - k[2]) * z / k[0], v = (r - k[3]) * z / k[1];
            const double rho = u * u + v * v;
            const double g = 1 + k[4] * rho + k[5] * rho * rho + k[8] * rho * rho * rho;
            const double xd = u * g + 2 * k[6] * u * v + k[7] * (rho + 2 * u * u);
            const double yd = v * g + k[6] * (rho + 2 * v * v) + 2 * k[7] * u * v;
            sx += (k[0] * xd + f.c.fSkew * yd + k[2]) * (bin ? 0.5 : 1.0);
            sy += (k[1] * yd + k[3]) * (bin ? 0.5 : 1.0);
            ++n;
        }
    *X = sx / n;
    *Y = sy / n;
}

}  // namespace

// Map positions against the double-precision model: radial, tangential, skew, zoom with cut on
// and off, pixel modes 1 and 4 (2 x 2 binning, repetition means), with and without the scratch
// rows (same bits).
TEST(Lens, UndistortMapMatchesModel) {
    struct Case {
        const char* name;
        float k[9];
        float zoom, skew;
        bool cut;
        CALI_CORR_PIXEL_MODE mode;
    } cases[] = {
        {"radial",
         {60, 58, 31.5f, 23.5f, -0.3f, 0.12f, 0, 0, -0.02f},
         1.0f,
         0,
         true,
         CALI_CORR_RR_ONLY},
        {"tangential",
         {60, 58, 31.5f, 23.5f, 0, 0, 0.01f, -0.02f, 0},
         1.0f,
         0,
         true,
         CALI_CORR_RR_ONLY},
        {"skew zoom cut",
         {60, 58, 30, 22, -0.2f, 0.05f, 0.003f, 0.001f, 0},
         0.9f,
         0.5f,
         true,
         CALI_CORR_RR_ONLY},
        {"zoom no cut", {60, 58, 30, 22, -0.2f, 0.05f, 0, 0, 0}, 0.9f, 0, false, CALI_CORR_RR_ONLY},
        {"mode 4",
         {120, 116, 63, 47, -0.25f, 0.08f, 0.002f, 0.004f, 0},
         1.0f,
         0.2f,
         true,
         CALI_FULL_OFF_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<COOR2D32F> first;
        for (bool tables : {false, true}) {
            LenFix f(64, 48, c.k, c.mode, tables);
            f.c.fZoomCoef = c.zoom;
            f.c.fSkew = c.skew;
            f.v.bEnableCutUnvalidPixels = c.cut;
            uint32_t flag = 0;
            ASSERT_EQ(LEN_CreateUndistortMap(&f.in, &flag), 1);
            EXPECT_EQ(f.c.fZoomCoefOut, c.cut ? c.zoom : 1.0f);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    double X, Y;
                    lensReference(f, x, y, &X, &Y);
                    ASSERT_NEAR(f.um[y * 64 + x].fX, X, 1e-3) << x << "," << y;
                    ASSERT_NEAR(f.um[y * 64 + x].fY, Y, 1e-3) << x << "," << y;
                }
            if (first.empty())
                first = f.um;
            else
                EXPECT_EQ(0,
                          std::memcmp(first.data(), f.um.data(), first.size() * sizeof(COOR2D32F)));
        }
    }
}

// Interpolation-map rules: ids at the last column and row, weights summing to 128, fill on
// clamps, fill off and non-finite positions give no source.
TEST(Lens, InterpolationMapRules) {
    const int W = 5, H = 4;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float fX, fY;
        bool fill;
        int nearest, id11, id12, id21, id22;
    } cases[] = {
        {1.25f, 2.5f, true, 1 + 3 * W, 1 + 2 * W, 2 + 2 * W, 1 + 3 * W, 2 + 3 * W},
        {4.0f, 3.0f, true, 4 + 3 * W, 4 + 3 * W, 4 + 3 * W, 4 + 3 * W, 4 + 3 * W},
        {4.0f, 1.5f, false, 4 + 2 * W, 4 + W, 4 + W, 4 + 2 * W, 4 + 2 * W},
        {-3.0f, 9.0f, true, 3 * W, 3 * W, 3 * W + 1, 3 * W, 3 * W + 1},
        {-0.01f, 1.0f, false, -1, 0, 0, 0, 0},
        {2.0f, 3.01f, false, -1, 0, 0, 0, 0},
        {nan, 1.0f, true, -1, 0, 0, 0, 0},
        {inf, 1.0f, true, -1, 0, 0, 0, 0},
        {1.0f, -inf, false, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fX << "," << c.fY << " fill " << c.fill);
        std::vector<COOR2D32F> pos(W * H, COOR2D32F{1, 1});
        pos[7] = COOR2D32F{c.fX, c.fY};
        std::vector<LEN_IMAP> im(W * H);
        std::vector<LEN_PACKED_MAP> pm(W * H);
        LEN_CreateInterpMap(pos.data(), W, H, c.fill, 7, im.data(), pm.data());
        const LEN_IMAP& e = im[7];
        EXPECT_EQ(e.iMapNearestId, c.nearest);
        EXPECT_EQ(e.iMapNearId11, c.id11);
        EXPECT_EQ(e.iMapNearId12, c.id12);
        EXPECT_EQ(e.iMapNearId21, c.id21);
        EXPECT_EQ(e.iMapNearId22, c.id22);
        EXPECT_EQ(e.ucCoef11 + e.ucCoef12 + e.ucCoef21 + e.ucCoef22, c.nearest < 0 ? 0 : 128);
    }
}

// The packed pass equals the record pass of the rule (bilinear unless it differs from the
// nearest source by more than 128; no source gives 0) for random maps with edge positions.
TEST(Lens, UndistortPackedEqualsRecordRule) {
    const int W = 23, H = 17;
    std::mt19937 r(11);
    std::uniform_real_distribution<float> ux(-2.0f, W + 1.0f), uy(-2.0f, H + 1.0f);
    std::vector<COOR2D32F> pos(W * H);
    for (auto& p : pos)
        p = COOR2D32F{ux(r), uy(r)};
    pos[0] = COOR2D32F{float(W - 1), float(H - 1)};
    pos[1] = COOR2D32F{float(W - 1), 3.3f};
    pos[2] = COOR2D32F{5.7f, float(H - 1)};
    for (bool fill : {true, false}) {
        std::vector<LEN_IMAP> im(W * H);
        std::vector<LEN_PACKED_MAP> pm(W * H);
        LEN_CreateInterpMap(pos.data(), W, H, fill, 7, im.data(), pm.data());
        // Steps between blocks so that the edge rule fires.
        std::vector<uint16_t> src = randomImage(W * H, 2, 0, 600);
        for (int i = 0; i < W * H; i += 3)
            src[i] = uint16_t(src[i] + 5000);
        std::vector<uint16_t> out(W * H), want(W * H);
        LEN_UndistortPacked(src.data(), out.data(), pm.data(), W, H, 7);
        for (int i = 0; i < W * H; ++i) {
            const LEN_IMAP& e = im[i];
            const int n = e.iMapNearestId < 0 ? 0 : src[e.iMapNearestId];
            const int b = (e.ucCoef11 * src[e.iMapNearId11] + e.ucCoef12 * src[e.iMapNearId12] +
                           e.ucCoef21 * src[e.iMapNearId21] + e.ucCoef22 * src[e.iMapNearId22]) >>
                          7;
            want[i] = uint16_t(std::abs(n - b) <= 128 ? b : n);
        }
        EXPECT_EQ(out, want) << "fill " << fill;
    }
}

// Entry: the image through the maps, flags by the nearest source (0 without), the mode-4 lens
// parameters over steps, binning and mirror, a switch change rebuilding the maps.
TEST(Lens, EntryFlagsParametersAndSwitchChange) {
    const float k[9] = {60, 58, 31.5f, 23.5f, 0.3f, 0.1f, 0, 0, 0};
    LenFix f(64, 48, k);
    f.v.bEnableFillUnvalidPixels = f.v.bEnableFillUnvalidPixels_LastFrame = 0;
    std::vector<uint16_t> img(64 * 48, 1000);
    EXPECT_EQ(LEN_CorrectLenDistort(img.data(), &f.in, nullptr), 0u);
    EXPECT_EQ(f.v.bHasThisMapCreated, 1);
    int holes = 0;
    for (int i = 0; i < 64 * 48; ++i) {
        const bool none = f.im[i].iMapNearestId < 0;
        holes += none;
        EXPECT_EQ(img[i], none ? 0 : 1000);
    }
    EXPECT_GT(holes, 0);  // pincushion distortion pulls corners from outside with fill off
    std::vector<FLAG_PIXEL> flags(64 * 48);
    for (auto& fl : flags)
        fl.ucFlagValue = 0x21;
    LEN_CorrectLenDistort_Flag(flags.data(), &f.in);
    for (int i = 0; i < 64 * 48; ++i)
        EXPECT_EQ(flags[i].ucFlagValue, f.im[i].iMapNearestId < 0 ? 0 : 0x21);
    // Fill switched on: the next call rebuilds (after the first frame's init).
    f.v.bHasThisFrmInitOnce = 0;
    f.v.bEnableFillUnvalidPixels = 1;
    EXPECT_TRUE(LEN_IsInParasChanged(&f.in));
    img.assign(img.size(), 1000);
    EXPECT_EQ(LEN_CorrectLenDistort(img.data(), &f.in, nullptr), 0u);
    EXPECT_EQ(std::count(img.begin(), img.end(), 1000), long(img.size()));
    EXPECT_EQ(f.v.bEnableFillUnvalidPixels_LastFrame, 1);

    // Mode-4 output parameters: calibration steps 1 at window (0, 0); work window (8, 4),
    // steps 2, binning 2x2, mirror both ways on a 64 x 48 output.
    LenFix m(64, 48, k, CALI_FULL_OFF_ONLY);
    m.in.stSensorStatus = workStatus(8, 4, 2, 2, CORR_PIXEL_BINNING_2x2, CORR_PIXEL_MIRROR_UDLR);
    uint32_t flag = 0;
    ASSERT_EQ(LEN_UpdateCaliParasOut(&m.in, &flag), 1);
    EXPECT_FLOAT_EQ(m.c.fLenParasOut[0], 60.0f / 2 / 2);
    EXPECT_FLOAT_EQ(m.c.fLenParasOut[1], 58.0f / 2 / 2);
    EXPECT_FLOAT_EQ(m.c.fLenParasOut[2], 64 - (31.5f - 8) / 2 / 2);
    EXPECT_FLOAT_EQ(m.c.fLenParasOut[3], 48 - (23.5f - 4) / 2 / 2);
    float out[4], zoom = 0;
    ASSERT_TRUE(LEN_GetOutLensParas(&m.b, out, &zoom));
    EXPECT_FLOAT_EQ(out[2], m.c.fLenParasOut[2]);
    EXPECT_EQ(zoom, 1.0f);
    m.b.pstCaliParas = nullptr;
    EXPECT_FALSE(LEN_GetOutLensParas(&m.b, out, &zoom));

    // Per-frame bits; the image untouched.
    struct Case {
        void (*change)(LenFix&);
        uint32_t bits;
    } cases[] = {
        {[](LenFix& x) { x.in.pusLENTempImg = nullptr; }, LEN_FAIL_INVALID_GLB_BUFFER},
        {[](LenFix& x) { x.in.stSensorStatus.ePixelMirrorMode = CORR_PIXEL_MIRROR_MODE(4); },
         LEN_FAIL_INVALID_INPARA_SENSOR_STATUS},
        {[](LenFix& x) { x.v.eCaliCorrPixelMode = CALI_CORR_DISMATCH; },
         LEN_FAIL_INVALID_CALI_CORR_PIXEL_MODE},
        {[](LenFix& x) { x.map.iRoiXMapUnitLen = 32; }, LEN_FAIL_INVALID_CORR_MAP_POINTER},
        {[](LenFix& x) { x.b.pstCaliParas = nullptr; }, LEN_FAIL_INVALID_CALIPARA_POINTER},
        {[](LenFix& x) { x.b.pstInterpMap = nullptr; }, LEN_FAIL_INVALID_INTERPMAP},
        {[](LenFix& x) {
             x.v.bCaliParaLoadSucc = 0;
             x.v.uiCaliParaLoadSuccFlag = 0x80;
         },
         0x80},
    };
    for (const Case& c : cases) {
        LenFix g(64, 48, k);
        c.change(g);
        std::vector<uint16_t> im = randomImage(64 * 48, 9);
        const std::vector<uint16_t> orig = im;
        EXPECT_EQ(LEN_CorrectLenDistort(im.data(), &g.in, nullptr), c.bits);
        EXPECT_EQ(im, orig);
    }
}

// Forward projection: smooth blobs drawn at the distorted positions of grid points come back
// with their centroids on the grid points.
TEST(Lens, BlobsReturnToTheirGridPoints) {
    const int W = 160, H = 120;
    const float k[9] = {150, 150, 79.5f, 59.5f, -0.1f, 0.02f, 0.001f, -0.001f, 0};
    LenFix f(W, H, k);
    std::vector<std::pair<int, int>> grid;
    for (int y = 20; y < H; y += 40)
        for (int x = 20; x < W; x += 40)
            grid.push_back({x, y});
    std::vector<double> acc(W * H, 0.0);
    for (auto [gx, gy] : grid) {
        double X, Y;
        lensReference(f, gx, gy, &X, &Y);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double d2 = (x - X) * (x - X) + (y - Y) * (y - Y);
                acc[y * W + x] += 400.0 * std::exp(-d2 / (2 * 9.0));  // slopes below 128
            }
    }
    std::vector<uint16_t> img(W * H);
    for (int i = 0; i < W * H; ++i)
        img[i] = uint16_t(acc[i] + 0.5);
    ASSERT_EQ(LEN_CorrectLenDistort(img.data(), &f.in, nullptr), 0u);
    for (auto [gx, gy] : grid) {
        double s = 0, sx = 0, sy = 0;
        for (int y = gy - 12; y <= gy + 12; ++y)
            for (int x = gx - 12; x <= gx + 12; ++x) {
                s += img[y * W + x];
                sx += double(img[y * W + x]) * x;
                sy += double(img[y * W + x]) * y;
            }
        EXPECT_NEAR(sx / s, gx, 0.1) << gx << "," << gy;
        EXPECT_NEAR(sy / s, gy, 0.1) << gx << "," << gy;
    }
}

// ---- mask, FPN, LUMA ----------------------------------------------------------------------

// Row limits (with limits outside the image), the image type, mode 4 through the map, only
// ucIsMask changing, switch off, a calibration smaller than the output.
TEST(Mask, BuildersAndFlagUpdate) {
    const int W = 6, H = 3;
    MASK_GLBVAR v{};
    v.bEnableInitOnce = v.bEnableCorrect = v.bCaliParaLoadSucc = 1;
    v.eCaliCorrPixelMode = CALI_CORR_RR_ONLY;
    GLB_CALI_SENSOR_STATUS cs{};
    cs.usCaliWidth = W;
    cs.usCaliHeight = H;
    std::vector<uint16_t> lo{1, 0, 9}, hi{3, 100, 10};
    std::vector<uint8_t> caliImg(W * H, 0);
    caliImg[4] = 128;
    MaskCaliParas c{&cs, MASK_CALI_FILE_TYPE_ROWS, lo.data(), hi.data(), caliImg.data()};
    std::vector<uint8_t> mask(W * H);
    MASK_GLB_BUFFERS b{};
    b.pstGlbVars = &v;
    b.pstCaliParas = &c;
    b.pucMaskImg = mask.data();
    b.uiMaskImgBytes = W * H;
    MASK_INPARAS in{&b, W, H, 0};
    std::vector<FLAG_PIXEL> flag(W * H);
    for (auto& f : flag)
        f.ucFlagValue = 0xFB;
    ASSERT_EQ(MASK_CorrectMaskInvalidPixels(flag.data(), &in), 1);
    const int want[3][6] = {{1, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(flag[y * W + x].ucFlagValue, want[y][x] ? 0xFF : 0xFB) << x << "," << y;
    // Image type, mode 4 through a 2 x 2 binned map of a 12 x 6 calibration.
    c.eMaskCaliFileType = MASK_CALI_FILE_TYPE_IMG;
    in.bThisWorkStatusChanged = 1;
    ASSERT_EQ(MASK_CorrectMaskInvalidPixels(flag.data(), &in), 1);
    for (int i = 0; i < W * H; ++i)
        EXPECT_EQ(flag[i].ucFlagValue, i == 4 ? 0xFF : 0xFB);
    std::vector<uint8_t> big(12 * 6, 0);
    big[2 * 12 + 4] = 128;  // calibration (4, 2) is output (2, 1)
    cs.usCaliWidth = 12;
    cs.usCaliHeight = 6;
    c.pucCaliMaskImg = big.data();
    COOR_MAP map = binnedMap(W, H);
    v.pstCoorMap = &map;
    v.eCaliCorrPixelMode = CALI_FULL_OFF_ONLY;
    ASSERT_EQ(MASK_CorrectMaskInvalidPixels(flag.data(), &in), 1);
    for (int i = 0; i < W * H; ++i)
        EXPECT_EQ(flag[i].ucFlagValue, i == 1 * W + 2 ? 0xFF : 0xFB);
    // A map of another size or a calibration smaller than the output: nothing built.
    map.iRoiXMapUnitLen = 5;
    EXPECT_EQ(MASK_CorrectMaskInvalidPixels(flag.data(), &in), 0);
    v.eCaliCorrPixelMode = CALI_CORR_RR_ONLY;
    cs.usCaliWidth = W - 1;
    EXPECT_EQ(MASK_CorrectMaskInvalidPixels(flag.data(), &in), 0);
    cs.usCaliWidth = W;
    v.bEnableCorrect = 0;
    const std::vector<FLAG_PIXEL> before = flag;
    EXPECT_EQ(MASK_CorrectMaskInvalidPixels(flag.data(), &in), 0);
    EXPECT_EQ(0, std::memcmp(before.data(), flag.data(), flag.size()));
}

namespace {
struct FpnFix {
    FPN_GLBVAR v{};
    FPN_GLB_BUFFERS b{};
    CaliParas_GrayFPN c{};
    GLB_CALI_SENSOR_STATUS cs{};
    std::vector<int16_t> err, img;
    COOR_MAP map{};
    FPN_INPARAS in{};
    FpnFix(int W, int H, int cw, int ch, std::vector<int16_t> e, uint8_t type)
        : err(std::move(e)), img(size_t(W) * H) {
        v.bEnableInitOnce = v.bEnableCorrect = v.bCaliParaLoadSucc = 1;
        v.eCaliCorrPixelMode = CALI_CORR_RR_ONLY;
        cs.usCaliWidth = uint16_t(cw);
        cs.usCaliHeight = uint16_t(ch);
        c.pstCaliSensorStatus = &cs;
        c.ucCaliFileType = type;
        c.psCaliFPNErr = err.data();
        b.pstGlbVars = &v;
        b.pstCaliParas = &c;
        b.psFPNErrImg = img.data();
        b.uiFPNErrImgPixels = uint32_t(img.size());
        in = FPN_INPARAS{&b, uint16_t(W), uint16_t(H), 0, CORR_PIXEL_GRAYBG_MODE_NORMAL, 0};
    }
};
}  // namespace

// Column and pixel patterns, 2048DOWN, clamping, the mean-near-zero report, mode 4 means, a
// calibration that does not cover the output.
TEST(GrayFPN, PatternsModesAndCoverage) {
    {
        FpnFix f(3, 2, 4, 2, {5, -3, 0, 7}, FPN_CALI_ERR_TYPE_COLS);
        std::vector<uint16_t> g{4, 4, 65535, 4, 4, 9};
        CORR_PIXEL_GRAYBG_MODE m = CORR_PIXEL_GRAYBG_MODE_2048UP;
        ASSERT_EQ(FPN_CorrectFixedPatternNoise(g.data(), &f.in, &m, nullptr), 0u);
        EXPECT_EQ(g, (std::vector<uint16_t>{0, 7, 65535, 0, 7, 9}));
        EXPECT_EQ(m, CORR_PIXEL_GRAYBG_MODE_2048UP);  // mean 2: offsets around zero
    }
    {
        FpnFix f(2, 2, 2, 2, {2100, 2000, 2048, 2048}, FPN_CALI_ERR_TYPE_IMG);
        f.in.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048DOWN;
        std::vector<uint16_t> g{2000, 2100, 0, 2048};
        CORR_PIXEL_GRAYBG_MODE m = CORR_PIXEL_GRAYBG_MODE_2048DOWN;
        ASSERT_EQ(FPN_CorrectFixedPatternNoise(g.data(), &f.in, &m, nullptr), 0u);
        EXPECT_EQ(g, (std::vector<uint16_t>{100, 0, 2048, 0}));
        EXPECT_EQ(m, CORR_PIXEL_GRAYBG_MODE_NORMAL);  // mean 2050: the sensor level is inside
    }
    {
        // Pixel image 4 x 4 into a 2 x 2 output through the binned map: means truncated.
        std::vector<int16_t> e(16);
        for (int i = 0; i < 16; ++i)
            e[i] = int16_t(i - 5);
        FpnFix f(2, 2, 4, 4, e, FPN_CALI_ERR_TYPE_IMG);
        f.map = binnedMap(2, 2);
        f.v.pstCoorMap = &f.map;
        f.v.eCaliCorrPixelMode = CALI_FULL_OFF_ONLY;
        std::vector<uint16_t> g(4, 100);
        ASSERT_EQ(FPN_CorrectFixedPatternNoise(g.data(), &f.in, nullptr, nullptr), 0u);
        // Block means: (0+1+4+5)/4 - 5 = -2 (truncated toward zero from -2.5), ...
        EXPECT_EQ(g, (std::vector<uint16_t>{102, 100, 95, 93}));
    }
    {
        // A calibration narrower than the output: no offsets, image untouched, failure bit.
        FpnFix f(4, 2, 3, 2, {1, 1, 1}, FPN_CALI_ERR_TYPE_COLS);
        std::vector<uint16_t> g(8, 50);
        EXPECT_EQ(FPN_CorrectFixedPatternNoise(g.data(), &f.in, nullptr, nullptr),
                  uint32_t(FPN_FAIL_INVALID_CALI_ERR));
        EXPECT_EQ(g, std::vector<uint16_t>(8, 50));
        f.v.eCaliCorrPixelMode = CALI_FULL_OFF_ONLY;  // mode 4 without a fitting map
        f.v.bEnableInitOnce = 1;
        EXPECT_EQ(FPN_CorrectFixedPatternNoise(g.data(), &f.in, nullptr, nullptr),
                  uint32_t(FPN_FAIL_INVALID_CORR_MAP_POINTER));
    }
}

// The eight-lane passes give the scalar results, including clamps and non-finite gains.
TEST(GrayLanes, NativeEqualsScalar) {
    const int n = 83;
    std::vector<uint16_t> v = randomImage(n, 4, 0, 65535);
    v[0] = 0;
    v[1] = 65535;
    std::vector<int16_t> o(n);
    std::vector<float> g(n);
    std::mt19937 r(3);
    for (int i = 0; i < n; ++i) {
        o[i] = int16_t(int(r() % 65536) - 32768);
        g[i] = float(int(r() % 4000) - 1000) / 1000.0f;
    }
    o[2] = -32768;
    g[3] = std::numeric_limits<float>::infinity();
    g[4] = std::numeric_limits<float>::quiet_NaN();
    g[5] = 1e30f;
    for (bool down : {false, true}) {
        std::vector<uint16_t> a = v, b = v;
        GL_SubOffsetN<GL_Native>(a.data(), o.data(), n, down);
        GL_SubOffsetN<GL_Scalar>(b.data(), o.data(), n, down);
        EXPECT_EQ(a, b);
    }
    std::vector<uint16_t> a = v, b = v;
    GL_MulGainN<GL_Native>(a.data(), g.data(), n);
    GL_MulGainN<GL_Scalar>(b.data(), g.data(), n);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b[3], v[3]);
    EXPECT_EQ(b[5], v[5] ? 65535 : 0);
    EXPECT_EQ(GL_MulGain(7, 0.5f), 3);
    EXPECT_EQ(GL_SubOffset(65535, -5), 65535);
}

// Gain image: 40 x 40 blocks on 640 x 480 (centres 19.5, 59.5, weights 0.9875 at (20, 20),
// borders extrapolated), identity gains, odd and non-dividing block sizes.
TEST(GrayLUMA, GainImage) {
    const int W = 640, H = 480;
    std::vector<float> G(W * H), sx(16 * 12), sy(16 * 12), st(12);
    std::vector<float> g(16 * 12);
    for (int i = 0; i < int(g.size()); ++i)
        g[i] = 1.0f + 0.01f * float(i % 7) + 0.002f * float(i / 16);
    ASSERT_EQ(LUMA_CalcLUMAImgByBlockErr(g.data(), g.size(), 40, 40, W, H, sx.data(), sy.data(),
                                         st.data(), G.data()),
              1);
    EXPECT_FLOAT_EQ(sx[0], 19.5f);
    EXPECT_FLOAT_EQ(sx[1], 59.5f);
    const float w = 0.9875f;
    EXPECT_NEAR(G[20 * W + 20],
                g[0] * w * w + g[1] * w * (1 - w) + g[16] * (1 - w) * w + g[17] * (1 - w) * (1 - w),
                1e-5);
    EXPECT_NEAR(G[30 * W + 5], 2 * G[30 * W + 25] - G[30 * W + 45], 1e-5);
    EXPECT_NEAR(G[3 * W + 100], 2 * G[23 * W + 100] - G[43 * W + 100], 1e-5);
    // 5 x 5 blocks: the next block is clamped at the last row and column (y = 477 would read
    // block row 96 of 0..95).
    std::vector<float> g5(128 * 96, 1.0f), s5(128 * 96), t5(96);
    ASSERT_EQ(LUMA_CalcLUMAImgByBlockErr(g5.data(), g5.size(), 5, 5, W, H, s5.data(), s5.data(),
                                         t5.data(), G.data()),
              1);
    for (float x : G)
        ASSERT_NEAR(x, 1.0f, 1e-4);
    std::vector<uint16_t> img{7, 100, 65535, 0};
    std::vector<float> half{0.5f, 1.0f, 2.0f, 3.0f};
    LUMA_Correct(img.data(), half.data(), 4);
    EXPECT_EQ(img, (std::vector<uint16_t>{3, 100, 65535, 0}));
    // Sizes that do not tile the output, a single block column, or too few stored gains.
    EXPECT_EQ(LUMA_CalcLUMAImgByBlockErr(g.data(), g.size(), 48, 40, W, H, sx.data(), sy.data(),
                                         st.data(), G.data()),
              0);
    EXPECT_EQ(LUMA_CalcLUMAImgByBlockErr(g.data(), g.size(), 255, 40, 255, H, sx.data(), sy.data(),
                                         st.data(), G.data()),
              0);
    EXPECT_EQ(LUMA_CalcLUMAImgByBlockErr(g.data(), 10, 40, 40, W, H, sx.data(), sy.data(),
                                         st.data(), G.data()),
              0);
}
