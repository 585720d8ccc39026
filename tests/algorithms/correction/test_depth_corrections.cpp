// Table builds and per-pixel passes of the depth corrections against plain references.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "coor_maps.h"
#include "common/corr_flags.h"
#include "common/corr_math.h"
#include "modules/fppn/fppn_correct.h"
#include "modules/ofs/ofs_correct.h"
#include "modules/phasefppn/phase_fppn_correct.h"
#include "modules/t/t_correct.h"
#include "modules/wig/wig_correct.h"

using namespace NAMESPACE_CORR;
using corrtest::binnedMap;
using corrtest::identityMap;

// The unary polynomial takes its coefficients highest power first. At x = 3, order 1 is p0·3 + p1
// and order 2 is p0·9 + p1·3 + p2. An order above 3, or a null coefficient array, yields 0. The
// binary form runs p0 + p1·x + p2·y, then adds the three second-order terms and the four
// third-order terms. Order 0 yields 0.
TEST(TCorrect, ModelChoiceAndPolynomials) {
    const float p[10] = {0.5f, -0.25f, 2.0f, 0.125f, 1, 1, 1, 1, 1, 1};
    EXPECT_FLOAT_EQ(T_CalcPolynomialUnary(3, p, 1), 0.5f * 3 - 0.25f);
    EXPECT_FLOAT_EQ(T_CalcPolynomialUnary(3, p, 2), 0.5f * 9 - 0.75f + 2);
    EXPECT_FLOAT_EQ(T_CalcPolynomialUnary(3, p, 3), 0.5f * 27 - 0.25f * 9 + 6 + 0.125f);
    EXPECT_EQ(T_CalcPolynomialUnary(3, p, 4), 0.0f);
    EXPECT_EQ(T_CalcPolynomialUnary(3, nullptr, 1), 0.0f);
    const float x = 2, y = 3;
    const double b1 = p[0] + p[1] * x + p[2] * y;
    const double b2 = b1 + p[3] * x * x + p[4] * x * y + p[5] * y * y;
    const double b3 =
        b2 + p[6] * x * x * x + p[7] * x * x * y + p[8] * x * y * y + p[9] * y * y * y;
    EXPECT_NEAR(T_CalcPolynomialBinary(p, 1, x, y), b1, 1e-5);
    EXPECT_NEAR(T_CalcPolynomialBinary(p, 2, x, y), b2, 1e-4);
    EXPECT_NEAR(T_CalcPolynomialBinary(p, 3, x, y), b3, 1e-4);
    EXPECT_EQ(T_CalcPolynomialBinary(p, 0, x, y), 0.0f);

    CaliParas_TemperatureV3 c{};
    c.fTSensor = 10;
    c.fTDriver = 20;
    c.ucFitMode = 1;
    c.fTempFitParas[0] = 2;  // slope; binary: p1 x + p2 y with p0 = 2
    c.fTempFitParas[1] = 3;
    c.fTempFitParas[2] = 5;
    c.fErrPrecisionMM = 1;
    // Both types set give the binary fit 3·1 + 5·2 = 13, since the calibration sits at sensor 10
    // and driver 20 and the cases read at 11 and 22. One type alone puts the slope on its own
    // delta. Neither type gives 0. Driver type 4 adds nothing, which leaves only the sensor term,
    // 2·1.
    struct Case {
        uint8_t st, dt;
        double want;  // at sensor 11, driver 22
    } cases[] = {{1, 1, 3 * 1 + 5 * 2}, {1, 0, 2 * 1}, {0, 3, 2 * 2}, {0, 0, 0}, {1, 4, 2 * 1}};
    for (const Case& k : cases) {
        c.eTSensorType = k.st;
        c.eTDriverType = k.dt;
        EXPECT_NEAR(T_CalcOffsetMM(&c, 11, 22), k.want, 1e-5) << int(k.st) << int(k.dt);
    }
    // Truncated: 0.9 units changes nothing; saturates at int16; unit 0 gives 0.
    c.eTSensorType = 1;
    c.eTDriverType = 0;
    EXPECT_EQ(T_CalcTempOffsetLSB(&c, 10.45f, 0, 1.0f), 0);  // 0.9 mm at 1 mm per unit
    // The sensor delta of 2.6 times the slope of 2 is 5.2 mm. At 0.5 mm per unit that is 10.4,
    // which truncates to 10.
    EXPECT_EQ(T_CalcTempOffsetLSB(&c, 10 + 2.6f, 0, 0.5f), 10);
    EXPECT_EQ(T_CalcTempOffsetLSB(&c, 1e9f, 0, 0.01f), INT16_MAX);
    EXPECT_EQ(T_CalcTempOffsetLSB(&c, -1e9f, 0, 0.01f), INT16_MIN);
    EXPECT_EQ(T_CalcTempOffsetLSB(&c, std::numeric_limits<float>::quiet_NaN(), 0, 1), 0);
    EXPECT_EQ(T_CalcTempOffsetLSB(&c, 20, 0, 0.0f), 0);
    // T_Correct subtracts the same offset from every pixel, so an offset of 7 takes -5 to -12.
    std::vector<int32_t> img = {100, 200, -5};
    T_Correct(img.data(), 3, 7);
    EXPECT_EQ(img, (std::vector<int32_t>{93, 193, -12}));
}

// The sixteen calibration columns form four blocks of four. Each column carries the global offset
// plus its block's value. The binned mode halves the output and averages the column pairs 2x and
// 2x+1. Each entry is mm over unit, rounded by adding 0.5: column 0 gives 11 / 0.3 ≈ 36.7, which
// becomes 37.
TEST(OfsCorrect, ColumnTableInEveryPixelMode) {
    std::vector<float> blocks = {1, 2, 3, 4};
    CaliParas_OFS c{};
    c.fOffsetGlobalMM = 10;
    c.ucBlockOffsetLen = 4;
    c.pfOffsetBlocksMM = blocks.data();
    const int cw = 16;
    auto colMM = [&](int col) { return 10.0 + blocks[std::min(col / 4, 3)]; };
    for (CALI_CORR_PIXEL_MODE mode :
         {CALI_CORR_RR_ONLY, CALI_CORR_BINNING_ONLY, CALI_CORR_FULL_OFF, CALI_FULL_OFF_ONLY}) {
        const bool m4 = mode == CALI_FULL_OFF_ONLY;
        const int ow = m4 ? 8 : 16, oh = m4 ? 6 : 12;
        const COOR_MAP map = m4 ? binnedMap(ow, oh) : identityMap(ow, oh);
        std::vector<int32_t> t(ow);
        // A zero return means success, with one table entry per output column.
        ASSERT_EQ(OFS_CalcOffsetErr(&c, cw, mode, &map, ow, oh, 0.3f, t.data()), 0u);
        for (int x = 0; x < ow; ++x) {
            const double mm = m4 ? (colMM(2 * x) + colMM(2 * x + 1)) / 2 : colMM(x);
            EXPECT_EQ(t[x], int(mm / double(0.3f) + 0.5)) << x;
        }
    }
    // The table is pre-filled with 77 to show the call overwrites it. 10 mm at 0.5 mm per unit
    // gives 20.
    std::vector<int32_t> t(16, 77);
    const COOR_MAP id = identityMap(16, 12);
    c.ucBlockOffsetLen = 0;  // the global offset alone
    ASSERT_EQ(OFS_CalcOffsetErr(&c, cw, CALI_CORR_FULL_OFF, &id, 16, 12, 0.5f, t.data()), 0u);
    EXPECT_EQ(t[15], 20);
    // A zero unit of depth is rejected with its own flag.
    EXPECT_EQ(OFS_CalcOffsetErr(&c, cw, CALI_CORR_FULL_OFF, &id, 16, 12, 0.0f, t.data()),
              uint32_t(OFS_FAIL_INVALID_UNITOFDEPTH));
    // An output width of 8 does not match the 16-wide map, and the call reports this as a map
    // failure.
    EXPECT_EQ(OFS_CalcOffsetErr(&c, cw, CALI_CORR_FULL_OFF, &id, 8, 12, 0.5f, t.data()),
              uint32_t(OFS_FAIL_INVALID_CORR_MAP_POINTER));  // a map of another size
    std::vector<int32_t> img(16 * 2, 100);
    std::vector<int32_t> cols(16);
    for (int x = 0; x < 16; ++x)
        cols[x] = x;
    // Every row subtracts the same column table, so row 1, column 5 becomes 100 - 5.
    OFS_Correct(img.data(), 16, 2, cols.data());
    EXPECT_EQ(img[16 + 5], 95);
}

namespace {
// Holds four 700-entry scratch buffers and a build input whose pointers refer into them. The input
// is therefore valid only while this object lives.
struct FppnBuild {
    std::vector<int32_t> x2 = std::vector<int32_t>(700), x3 = x2, y2 = x2, y3 = x2;
    FPPN_BUILD_IN in{};
    FppnBuild(const CaliParas_FPPN_V3* c, int cw, int ch, CALI_CORR_PIXEL_MODE mode,
              const COOR_MAP* map, int ow, int oh, float unit) {
        in = FPPN_BUILD_IN{c,    cw,      ch,        mode,      map,       ow,       oh,
                           unit, nullptr, x2.data(), x3.data(), y2.data(), y3.data()};
    }
};
}  // namespace

// The calibration is 12×8. The unbinned mode reads its top-left 10×7, and the binned mode averages
// each 2×2 block into a 6×4 output.
TEST(FppnCorrect, TypesModesAndOffsetCombination) {
    const int cw = 12, ch = 8;
    std::vector<int16_t> e(cw * ch), ef(cw * ch);
    for (int i = 0; i < cw * ch; ++i) {
        e[i] = int16_t((i * 7) % 11 - 5);
        ef[i] = int16_t(e[i] / 2);
    }
    CaliParas_FPPN_V3 c{};
    c.fErrPrecisionMM = 0.2f;
    c.ucIntZoomMultiple = 2;
    c.eFPPNErrImgType = FPPN_ERR_IMG_16S;
    c.pFPPNErrImgMM = e.data();
    c.pFPPNErrImgMMFilter = ef.data();
    c.ucFitMode = 3;
    const float p[10] = {1.5f, 0.1f, -0.2f, 0.01f, 0.02f, -0.01f, 1e-4f, -2e-4f, 3e-4f, 1e-4f};
    std::copy(p, p + 10, c.fFPPNFitParas);
    const float unit = 0.25f;
    // Stored image values scale by precision over zoom times unit: 0.2 / (2·0.25) = 0.4 per stored
    // step. Fit values leave out the zoom: 0.2 / 0.25 = 0.8.
    const double kImg = double(c.fErrPrecisionMM) / (2 * double(unit));
    const double kFit = double(c.fErrPrecisionMM) / unit;
    // The reference fit is evaluated at 1-based pixel coordinates, hence the cx + 1 and cy + 1
    // below.
    auto P = [&](int X, int Y) {
        return p[0] + double(p[1]) * X + double(p[2]) * Y + double(p[3]) * X * X +
               double(p[4]) * X * Y + double(p[5]) * Y * Y + double(p[6]) * X * X * X +
               double(p[7]) * X * X * Y + double(p[8]) * X * Y * Y + double(p[9]) * Y * Y * Y;
    };
    // Rounding adds 0.5 and then truncates toward zero. For negative sums this differs from
    // rounding to nearest, as the negative-error test shows.
    auto trunc = [](double v) { return int(v + 0.5); };
    // Type 1 uses only the image, type 2 only the fit, and type 3 both, with the filtered table
    // taking the filtered image. For types 1 and 2 the two tables come out equal.
    for (int type : {1, 2, 3}) {
        for (bool m4 : {false, true}) {
            SCOPED_TRACE(type * 10 + m4);
            c.ucCaliFileType = uint8_t(type);
            const int ow = m4 ? cw / 2 : 10, oh = m4 ? ch / 2 : 7;
            const COOR_MAP map = binnedMap(ow, oh);
            FppnBuild b(&c, cw, ch, m4 ? CALI_FULL_OFF_ONLY : CALI_CORR_FULL_OFF, &map, ow, oh,
                        unit);
            std::vector<int32_t> t(ow * oh), tf(ow * oh);
            // A return of 1 means both tables were built.
            ASSERT_EQ(FPPN_CalcErrImage(&b.in, t.data(), tf.data(), nullptr), 1);
            for (int y = 0; y < oh; ++y) {
                for (int x = 0; x < ow; ++x) {
                    double s = 0, sf = 0;
                    const int n = m4 ? 2 : 1;
                    for (int ty = 0; ty < n; ++ty) {
                        for (int tx = 0; tx < n; ++tx) {
                            const int cx = m4 ? 2 * x + tx : x, cy = m4 ? 2 * y + ty : y;
                            const double fit = type != 1 ? kFit * P(cx + 1, cy + 1) : 0;
                            const double img = type != 2 ? kImg * e[cy * cw + cx] : 0;
                            const double imgF = type == 3 ? kImg * ef[cy * cw + cx] : img;
                            s += fit + img;
                            sf += fit + imgF;
                        }
                    }
                    ASSERT_EQ(t[y * ow + x], trunc(s / (n * n))) << x << "," << y;
                    ASSERT_EQ(tf[y * ow + x], trunc(sf / (n * n))) << x << "," << y;
                }
            }
        }
    }
    // OFS columns ride along in both tables.
    c.ucCaliFileType = 1;
    std::vector<int32_t> ofs(10);
    for (int x = 0; x < 10; ++x)
        ofs[x] = 100 * x;
    // This is the unbinned mode with no map. Column 9 of every row picks up ofs[9] = 900 in both
    // tables.
    FppnBuild b(&c, cw, ch, CALI_CORR_RR_ONLY, nullptr, 10, 7, unit);
    b.in.piOffsetErrLSB = ofs.data();
    std::vector<int32_t> t(70), tf(70);
    ASSERT_EQ(FPPN_CalcErrImage(&b.in, t.data(), tf.data(), nullptr), 1);
    EXPECT_EQ(t[6 * 10 + 9], trunc(kImg * e[6 * cw + 9]) + 900);
    EXPECT_EQ(tf[9], trunc(kImg * e[9]) + 900);
    // An output larger than the calibration gets no table; so does an unknown type.
    FppnBuild big(&c, cw, ch, CALI_CORR_RR_ONLY, nullptr, 13, 7, unit);
    EXPECT_EQ(FPPN_CalcErrImage(&big.in, t.data(), tf.data(), nullptr), 0);
    c.ucCaliFileType = 4;
    EXPECT_EQ(FPPN_CalcErrImage(&b.in, t.data(), tf.data(), nullptr), 0);
    // Mode 4 with a map of another size: CORR_MAP_POINTER.
    c.ucCaliFileType = 1;
    const COOR_MAP wrong = binnedMap(5, 4);
    // The 5×4 map does not match the 6×4 binned output. The optional flag pointer receives the
    // reason.
    FppnBuild m(&c, cw, ch, CALI_FULL_OFF_ONLY, &wrong, 6, 4, unit);
    uint32_t flag = 0;
    EXPECT_EQ(FPPN_CalcErrImage(&m.in, t.data(), tf.data(), &flag), 0);
    EXPECT_EQ(flag, uint32_t(FPPN_FAIL_INVALID_CORR_MAP_POINTER));
}

// A calibration table may hold any int32 (a saturated entry included): applying it clamps the
// image instead of wrapping it, in the four-lane loops and in their scalar tails.
TEST(SaturatingSums, MatchWideArithmeticAndClampTheTables) {
    // Eleven edge values, paired every way, give 121 pixels that overflow in both directions.
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -65536,        -37,      -1, 0, 1,
                             37,        65535,         INT32_MAX - 1, INT32_MAX};
    auto clamp = [](int64_t v) {
        return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
    };
    std::vector<int32_t> img, t, want;  // every pair: 121 pixels, 30 lane steps and a tail
    for (int32_t a : edges)
        for (int32_t b : edges) {
            EXPECT_EQ(CRR_SatAdd32(a, b), clamp(int64_t(a) + b)) << a << " + " << b;
            EXPECT_EQ(CRR_SatSub32(a, b), clamp(int64_t(a) - b)) << a << " - " << b;
            img.push_back(a);
            t.push_back(b);
            want.push_back(clamp(int64_t(a) - b));
        }
    std::vector<int32_t> fppn = img;
    // Subtracting an INT32_MIN entry from a positive pixel would overflow, so the result clamps to
    // INT32_MAX.
    FPPN_Correct(fppn.data(), int(fppn.size()), t.data());
    EXPECT_EQ(fppn, want);
    std::vector<int32_t> ofs = img;  // one table row applied to each of 11 rows of 11
    OFS_Correct(ofs.data(), 11, 11, t.data());
    for (size_t i = 0; i < ofs.size(); ++i)
        ASSERT_EQ(ofs[i], clamp(int64_t(img[i]) - t[i % 11])) << i;
    // Both signs of the offset are tried so that the clamp is reached at each end.
    for (int16_t off : {int16_t(-7), int16_t(7)}) {
        std::vector<int32_t> tc = img;
        T_Correct(tc.data(), int(tc.size()), off);
        for (size_t i = 0; i < tc.size(); ++i)
            ASSERT_EQ(tc[i], clamp(int64_t(img[i]) - off)) << i << " - " << off;
    }
    // The wiggling table's index saturates too: a pixel at the bottom of the range takes the
    // table's first entry (a wrapped index took its last).
    const std::vector<int32_t> lut = {-10, -20};
    std::vector<int32_t> wig = {INT32_MIN, INT32_MAX}, err(2);
    // The table starts at 5 with unit 1. INT32_MIN takes entry 0 (-10) and becomes INT32_MIN + 10.
    // INT32_MAX takes the last entry (-20), and adding 20 clamps at INT32_MAX.
    WIG_CorrectPixels(wig.data(), 2, lut.data(), 5, 2, 1.0f, err.data(), nullptr);
    EXPECT_EQ(err, (std::vector<int32_t>{-10, -20}));
    EXPECT_EQ(wig, (std::vector<int32_t>{INT32_MIN + 10, INT32_MAX}));
}

// -3.7 plus 0.5 is -3.2, which truncates toward zero to -3. Subtracting -3 from 50 then gives 53.
TEST(FppnCorrect, NegativeErrorAddsHalfAndTruncates) {
    float e = -3.7f;
    CaliParas_FPPN_V3 c{};
    c.ucCaliFileType = 1;
    c.fErrPrecisionMM = 1;
    c.ucIntZoomMultiple = 1;
    c.eFPPNErrImgType = FPPN_ERR_IMG_32F;
    c.pFPPNErrImgMM = c.pFPPNErrImgMMFilter = &e;
    FppnBuild b(&c, 1, 1, CALI_CORR_FULL_OFF, nullptr, 1, 1, 1.0f);
    int32_t t = 0, tf = 0;
    ASSERT_EQ(FPPN_CalcErrImage(&b.in, &t, &tf, nullptr), 1);
    EXPECT_EQ(t, -3);
    int32_t img = 50;
    FPPN_Correct(&img, 1, &t);
    EXPECT_EQ(img, 53);
}

namespace {
// Builds a look-up-table calibration (type 1) over v. The result points into v, so v must outlive
// it.
CaliParas_Wiggling_V3 lutCali(std::vector<int16_t>& v, uint16_t startMM, uint8_t step,
                              uint8_t distZoom = 1, uint8_t errZoom = 1, float P = 1.0f) {
    CaliParas_Wiggling_V3 c{};
    c.ucCaliFileType = 1;
    c.fErrPrecisionMM = P;
    c.usLUTLen = uint16_t(v.size());
    c.ucDistIntZoomMultiple = distZoom;
    c.ucErrIntZoomMultiple = errZoom;
    c.usLUT_StartDistMM = startMM;
    c.ucLUT_StepDistMM = step;
    c.psLUT_ErrMM = v.data();
    return c;
}
}  // namespace

TEST(WigCorrect, LookUpTableInterpolationRoundingAndWraps) {
    // unit 0.05 mm: R = 1500 mm. Points every 100 mm from 500 mm up to 1400 mm.
    std::vector<int16_t> v = {10, -10, 20, 5, 7, -3, 0, 15, -15, 9};
    const float unit = 0.05f, P = 0.5f;
    // There are ten points, 100 mm apart from 500 mm, with error zoom 2 and precision 0.5.
    CaliParas_Wiggling_V3 c = lutCali(v, 500, 100, 1, 2, P);
    std::vector<int32_t> lut(kWigLUTLen, 12345);
    ASSERT_TRUE(WIG_CreateCorrLUTOfStep1MM(&c, unit, kWigLUTStartMM, kWigLUTLen, lut.data()));
    // The scale is precision over error zoom over unit: 0.5 / 2 / 0.05 = 5.
    const float k = P / 2 / unit;
    auto at = [&](int mm) { return lut[mm - kWigLUTStartMM]; };
    for (int i = 0; i + 1 < int(v.size()); ++i) {
        for (int m = 0; m < 100; m += 7) {
            const float t = float(m) * (1.0f / 100.0f);  // m * (zoom / d)
            // Between points the error interpolates linearly and rounds half away from zero. For i
            // = 0 and m = 7: (0.93·10 + 0.07·(-10))·5 = 43.
            const double want = ((1 - t) * v[i] + t * v[i + 1]) * k;
            ASSERT_EQ(at(500 + 100 * i + m), int(want >= 0 ? want + 0.5 : want - 0.5))
                << i << " " << m;
        }
    }
    EXPECT_EQ(at(1400), int(v.back() * k));  // the last point, truncated
    // Beyond: one range earlier; before the start: one range later.
    // Sources outside what the calibration points wrote clamp to its ends.
    EXPECT_EQ(at(1401), at(500));  // 1401 - 1500 < 500
    EXPECT_EQ(at(2000), at(500));  // 2000 - 1500 = 500
    EXPECT_EQ(at(2050), at(550));
    EXPECT_EQ(at(2899), at(1399));
    EXPECT_EQ(at(499), at(1400));   // 499 + 1500 > 1400
    EXPECT_EQ(at(-100), at(1400));  // (-100 + 1500 = 1400)
    EXPECT_EQ(at(-1000), at(500));  // -1000 + 1500 = 500
    for (int32_t e : lut)
        ASSERT_NE(e, 12345);  // every entry written

    // A start past the table end writes nothing past it; all entries stay in the table.
    CaliParas_Wiggling_V3 far = lutCali(v, 65535, 255);
    std::vector<int32_t> lut2(kWigLUTLen, 0);
    EXPECT_TRUE(WIG_CreateCorrLUTOfStep1MM(&far, unit, kWigLUTStartMM, kWigLUTLen, lut2.data()));
    // Rounding half away from zero.
    std::vector<int16_t> h = {1, -1};
    // Unit 2 and precision 1 give a scale of 0.5. The two points then become exactly 0.5 and -0.5.
    CaliParas_Wiggling_V3 half = lutCali(h, 0, 2, 1, 1, 1.0f);
    std::vector<int32_t> lut3(kWigLUTLen);
    ASSERT_TRUE(WIG_CreateCorrLUTOfStep1MM(&half, 2.0f, kWigLUTStartMM, kWigLUTLen, lut3.data()));
    EXPECT_EQ(lut3[20000], 1);  // 1 * 0.5 = 0.5 -> 1
    EXPECT_EQ(lut3[20001], 0);  // t = 0.5: 0
    EXPECT_EQ(lut3[20002], 0);  // -0.5 truncated for the last point
}

TEST(WigCorrect, FitTableAndPixels) {
    CaliParas_Wiggling_V3 c{};
    c.ucCaliFileType = 2;
    c.ucFitMode = 2;
    c.ucFitParasLen = 8;
    // Fit mode 2 gives p1 + p2 cos a + p3 sin a + p4 cos 2a + p5 sin 2a + p6 x + p7 x², with a =
    // p0 x. The int conversion truncates the result toward zero.
    const float p[8] = {0.002f, 3.0f, 10.0f, -5.0f, 2.0f, 1.0f, 1e-4f, 1e-8f};
    std::copy(p, p + 8, c.fWigFitParas);
    std::vector<int32_t> lut(kWigLUTLen);
    ASSERT_TRUE(WIG_CalcLUT(&c, 0.05f, kWigLUTStartMM, kWigLUTLen, lut.data()));
    // The table is sampled every 997 entries across its whole length.
    for (int i = 0; i < kWigLUTLen; i += 997) {
        const double x = kWigLUTStartMM + i, a = double(p[0]) * x;
        const double v = p[1] + p[2] * std::cos(a) + p[3] * std::sin(a) + p[4] * std::cos(2 * a) +
                         p[5] * std::sin(2 * a) + p[6] * x + double(p[7]) * x * x;
        ASSERT_EQ(lut[i], int(v)) << i;
    }
    // The same eight parameters under fit mode 1 make the build fail.
    c.ucFitMode = 1;
    EXPECT_FALSE(WIG_CalcLUT(&c, 0.05f, kWigLUTStartMM, kWigLUTLen, lut.data()));

    // Pixels: deeper than the table uses the last entry, negative distances entry 0.
    std::vector<int32_t> t = {5, 6, 7, 8};
    std::vector<int32_t> img = {-500, 0, 2, 3, 1000}, err(5), base(5);
    // With start 0, length 4 and unit 1, base receives the input unchanged and err the looked-up
    // entry. Each pixel then loses its entry: 2 - 7 = -5, and 1000 - 8 = 992.
    WIG_CorrectPixels(img.data(), 5, t.data(), 0, 4, 1.0f, err.data(), base.data());
    EXPECT_EQ(base, (std::vector<int32_t>{-500, 0, 2, 3, 1000}));
    EXPECT_EQ(err, (std::vector<int32_t>{5, 5, 7, 8, 8}));
    EXPECT_EQ(img, (std::vector<int32_t>{-505, -5, -5, -5, 992}));
}

TEST(WigCorrect, SecondCorrectionAfterDeAliasing) {
    std::vector<int32_t> lut(100);
    for (int i = 0; i < 100; ++i)
        lut[i] = i;
    // base unit 0.001 mm: u = base + 30000 n; index = (int)(0.001 u + 0.5).
    std::vector<int32_t> depth = {1000, 1000, 65530, 3}, times = {0, 1, 2, 1};
    std::vector<int32_t> base = {100, 2000, 0, 0}, first = {7, 7, 99, 7};
    // Pixel 1 has u = 2000 + 30000 = 32000, so index 32 and a correction of 0.5·(7 - 32) = -12.5,
    // which +0.5 and truncation turn into -12. Pixel 2 has u = 60000 and index 60, and 0.5·(99 -
    // 60) = 19.5 becomes 20, so 65550 caps at 65535. Pixel 3 has u = 30000 and index 30, which
    // gives -11, so 3 - 11 floors at 0.
    WIG_SecondCorrectPixels(depth.data(), times.data(), 4, base.data(), first.data(), lut.data(), 0,
                            100, 0.002f, 0.001f);
    EXPECT_EQ(depth[0], 1000);                              // n = 0 keeps its value
    EXPECT_EQ(depth[1], 1000 + int(0.5 * (7 - 32) + 0.5));  // index 32
    EXPECT_EQ(depth[2], 65535);                             // capped
    EXPECT_EQ(depth[3], 0);                                 // floored at 0
    std::vector<int32_t> keep = depth;
    // A zero first unit argument leaves every depth as it was.
    WIG_SecondCorrectPixels(depth.data(), times.data(), 4, base.data(), first.data(), lut.data(), 0,
                            100, 0.0f, 0.001f);
    EXPECT_EQ(depth, keep);
}

// The calibration is 6×4, holding 1000 + i. A 5×3 output copies its top-left window.
TEST(PhaseFppn, CopyOnlyWhenTheCalibrationCoversTheInput) {
    std::vector<uint16_t> cal(6 * 4);
    for (size_t i = 0; i < cal.size(); ++i)
        cal[i] = uint16_t(1000 + i);
    CaliParas_PhaseFPPN c{};
    c.usPhaseFPPNParas = cal.data();
    std::vector<uint16_t> out(5 * 3);
    EXPECT_EQ(PHASE_FPPN_Fill(&c, 6, 4, CALI_CORR_RR_ONLY, 5, 3, out.data()), 1);
    EXPECT_EQ(out[2 * 5 + 4], cal[2 * 6 + 4]);  // calibration width is the stride
    // The binned mode and the mismatched mode both decline, filling the output with the neutral
    // value.
    for (CALI_CORR_PIXEL_MODE m : {CALI_FULL_OFF_ONLY, CALI_CORR_DISMATCH}) {
        EXPECT_EQ(PHASE_FPPN_Fill(&c, 6, 4, m, 5, 3, out.data()), 0);
        EXPECT_EQ(out[7], kPhaseFPPNNeutral);
    }
    std::vector<uint16_t> wide(7 * 3);
    // An output wider than the calibration declines in the same way, as does a null calibration.
    EXPECT_EQ(PHASE_FPPN_Fill(&c, 6, 4, CALI_CORR_RR_ONLY, 7, 3, wide.data()), 0);
    EXPECT_EQ(wide[20], kPhaseFPPNNeutral);
    EXPECT_EQ(PHASE_FPPN_Fill(nullptr, 6, 4, CALI_CORR_RR_ONLY, 5, 3, out.data()), 0);
}
