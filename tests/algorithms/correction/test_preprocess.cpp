// Input preprocessing (background-phase subtraction), background choice, geometry relations,
// coordinate maps and the image operations of the gray and background runners.
#include <vector>

#include "corr_test_util.h"
#include "preprocess/frame_input.h"
#include "preprocess/geometry.h"
#include "common/image_ops.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;

namespace {
// Test fixture that only inherits TempDirTest; the TEST_F cases below run under it.
class CorrPreprocess : public TempDirTest {};
}  // namespace

// Guards background-phase subtraction: offset 2055, clamping, all-zero background skipped,
// and no subtraction while the switch is off.
TEST_F(CorrPreprocess, BackgroundPhaseSubtraction) {
    // The same frame is corrected twice: with DeALI on the phases get their background subtracted,
    // and with it off phase 0 must keep its raw value.
    for (uint8_t deali : {0, 1}) {
        CORR_FIXPARA p = defaultFixParas(CORR_USECASE_ID_SF_BGPH, 4, 2);
        p.ucDepthPhaseNum = 2;  // phases 0-1, background phases 2-3
        Handle h(p);
        CORR_DYNPARA d{};
        d.usAEOptAmpThres = 200;
        d.usAEContrast = 100;
        d.fFusionErrorExpandMinTsh = 0.3f;
        d.ucEnableDeALI = deali;
        uint32_t s, a;
        qytcorrSetDynamicConfig(h.h, &d, &s, &a, 0);
        // A 4 x 2 frame of four images: 0 and 1 are the depth phases, and 2 and 3 are their
        // backgrounds. Image 3 is never set, so it stays zero.
        Korvane::RawFrameBuilder b(4, 2, 4, toPlacement(CORR_EBD_AFTER_IMG), 116);
        b.setImage(0, {1000, 0, 65535, 5, 1000, 1000, 1000, 1000});
        b.setImage(2, {1100, 65535, 0, 0, 1000, 1000, 1000, 1000});
        b.setImage(1, {7, 7, 7, 7, 7, 7, 7, 7});  // its background phase (image 3) is all zero
        Korvane::RawFrame fr = b.build();
        CORR_INDATAS in = inDatas(fr, false);
        CORR_OUTDATAS out{};
        qytcorrRunCorrection(h.h, &in, &out, &s, &a, 0);
        // Only the run status is checked here; the pixel checks read the module's input images
        // through vars(), not the caller's outputs.
        ASSERT_EQ(s, kRanWithoutDepthOut);
        const uint16_t* ph0 = vars(h.h)->pusInImgs[0];
        const uint16_t* ph1 = vars(h.h)->pusInImgs[1];
        if (deali) {
            // Worked per pixel as phase − background + 2055, clamped: 1000−1100+2055=1955;
            // 0−65535+2055 is below zero, so 0; 65535−0+2055 is above the range, so 65535;
            // 5−0+2055=2060; 1000−1000+2055=2055.
            const uint16_t expected[8] = {1955, 0, 65535, 2060, 2055, 2055, 2055, 2055};
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(ph0[i], expected[i]) << i;
        } else {
            // DeALI off: no offset is added, so the raw 1000 remains.
            EXPECT_EQ(ph0[0], 1000);
        }
        // Holds in both passes. Phase 1's background is all zero, so it is skipped; otherwise the
        // value would become 7+2055=2062.
        EXPECT_EQ(ph1[0], 7);
    }
}

// Guards the background choice by integration time with two backgrounds.
TEST(CorrBackground, ChoiceByIntegrationTime) {
    // One row per case: the gray integration time, the two background times and the expected
    // background index (−1 when none is chosen).
    struct Case {
        uint16_t gray, bg0, bg1;
        int id;
    } cases[] = {
        {100, 100, 100, 0}, {100, 50, 100, 1}, {100, 50, 60, -1}, {0, 50, 60, 0}, {0, 0, 60, -1}};
    // Traced from the table: an equal time picks the first matching background (100 against
    // 100,100 gives 0), a later match gives its index, and no match gives −1. With a gray time of
    // 0, the result is 0 when background 0's time is 50, but −1 when that time is also 0.
    for (const Case& c : cases) {
        GLB_FIXVAR v{};
        v.usGrayIntTimeUS = c.gray;
        v.usBgIntTimeUS[0] = c.bg0;
        v.usBgIntTimeUS[1] = c.bg1;
        EXPECT_EQ(GLB_GetBgId(&v), c.id) << c.gray << " " << c.bg0 << " " << c.bg1;
    }
}

// Guards the calibration/work geometry relation table.
TEST(CorrGeometry, CalibrationRelation) {
    struct Case {
        CORR_PIXEL_BINNING_MODE caliBin;
        uint16_t caliStartX;
        CORR_PIXEL_BINNING_MODE workBin;
        uint16_t workStartX;
        uint8_t workStep;
        CALI_CORR_PIXEL_MODE mode;
    } cases[] = {
        {CORR_PIXEL_BINNING_2x2, 8, CORR_PIXEL_BINNING_2x2, 8, 1, CALI_CORR_DISMATCH},
        {CORR_PIXEL_BINNING_2x2, 0, CORR_PIXEL_BINNING_2x2, 0, 1, CALI_CORR_BINNING_ONLY},
        {CORR_PIXEL_BINNING_2x2, 0, CORR_PIXEL_BINNING_2x1, 0, 1, CALI_CORR_DISMATCH},
        {CORR_PIXEL_BINNING_OFF, 0, CORR_PIXEL_BINNING_OFF, 0, 1, CALI_CORR_FULL_OFF},
        {CORR_PIXEL_BINNING_OFF, 0, CORR_PIXEL_BINNING_OFF, 0, 2, CALI_FULL_OFF_ONLY},
        {CORR_PIXEL_BINNING_OFF, 0, CORR_PIXEL_BINNING_2x2, 0, 1, CALI_FULL_OFF_ONLY},
        {CORR_PIXEL_BINNING_OFF, 8, CORR_PIXEL_BINNING_OFF, 8, 1, CALI_CORR_RR_ONLY},
        {CORR_PIXEL_BINNING_OFF, 8, CORR_PIXEL_BINNING_OFF, 4, 1, CALI_CORR_DISMATCH},
    };
    // All cases share a 16 x 8 output, a 640 x 480 calibration and calibration steps of 1; only
    // binning, ROI start and work step X vary. Equal 2x2 binning at start 0 gives BINNING_ONLY,
    // while start 8 or a different binning gives DISMATCH. Unbinned at start 0 with step 1 gives
    // FULL_OFF. Step 2, or work binning over an unbinned calibration, gives FULL_OFF_ONLY. Equal
    // start 8 gives RR_ONLY, and unequal starts give DISMATCH.
    for (const Case& c : cases) {
        GLB_FIXVAR v{};
        v.usOutWidth = 16;
        v.usOutHeight = 8;
        v.stCaliSensorStatus.usCaliWidth = 640;
        v.stCaliSensorStatus.usCaliHeight = 480;
        v.stCaliSensorStatus.eCaliBinningMode = c.caliBin;
        v.stCaliSensorStatus.usCaliPixelRoiStartX = c.caliStartX;
        v.stCaliSensorStatus.ucCaliPixelLowResoStepX = 1;
        v.stCaliSensorStatus.ucCaliPixelLowResoStepY = 1;
        v.stWorkSensorStatus.ePixelBinningMode = c.workBin;
        v.stWorkSensorStatus.usPixelRoiStartX = c.workStartX;
        v.stWorkSensorStatus.ucPixelLowResoStepX = c.workStep;
        v.stWorkSensorStatus.ucPixelLowResoStepY = 1;
        EXPECT_EQ(GLB_IsCaliAndCorrPixelModeMatch(&v), c.mode);
    }
}

// Guards the output-to-calibration map: reduced window, row folding for 2x2 binning, and the
// refusal without calibration.
TEST(CorrGeometry, OutToCaliMap) {
    // Scratch lookup tables sized to the calibration width (12) and height (8), handed to the map
    // builder through d.
    std::vector<int32_t> xs(12), xt(12), ys(8), yt(8);
    GLB_DYN_BUFFERS d{};
    d.piXMapLUTOfCaliWidth = xs.data();
    d.piXMapLUTTempOfCaliWidth = xt.data();
    d.piYMapLUTOfCaliHeight = ys.data();
    d.piYMapLUTTempOfCaliHeight = yt.data();
    GLB_FIXVAR v{};
    // The last call below clears this flag to check the refusal without calibration.
    v.bLoadCaliParasSuccFlag = 1;
    v.stCaliSensorStatus.usCaliWidth = 12;
    v.stCaliSensorStatus.usCaliHeight = 8;
    v.eCaliCorrPixelMode = CALI_FULL_OFF_ONLY;
    v.stWorkSensorStatus.usPixelRoiStartX = 2;
    v.stWorkSensorStatus.ucPixelLowResoStepX = 3;  // columns 2, 5, 8, 11
    v.stWorkSensorStatus.ucPixelLowResoStepY = 1;
    v.usOutWidth = 4;
    v.usOutHeight = 8;
    COOR_MAP m{};
    ASSERT_TRUE(GLB_CalcOut2CaliCoorMap(&v, &d, &m));
    // No binning, so each output column maps to one calibration column.
    EXPECT_EQ(m.iRoiXMapTimes, 1);
    const int32_t cols[4] = {2, 5, 8, 11};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(m.iRoiXMapLUT[x], cols[x]);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(m.iRoiYMapLUT[y], y);

    // 2x2 binning at full window: rows and columns fold in pairs.
    v.stWorkSensorStatus = GLB_WORK_SENSOR_STATUS{};
    v.stWorkSensorStatus.ucPixelLowResoStepX = 1;
    v.stWorkSensorStatus.ucPixelLowResoStepY = 1;
    v.stWorkSensorStatus.ePixelBinningMode = CORR_PIXEL_BINNING_2x2;
    v.usOutWidth = 6;
    v.usOutHeight = 4;
    ASSERT_TRUE(GLB_CalcOut2CaliCoorMap(&v, &d, &m));
    EXPECT_EQ(m.iRoiXMapTimes, 2);
    EXPECT_EQ(m.iRoiYMapTimes, 2);
    // With 2x2 folding, output column x takes calibration columns 2x (slot x) and 2x+1 (slot 6+x).
    // For example, slot 1 holds 2 and slot 7 holds 3. The rows in fy follow the same rule with 4
    // as the offset.
    const int32_t fx[12] = {0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, 11};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(m.iRoiXMapLUT[i], fx[i]) << i;
    const int32_t fy[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m.iRoiYMapLUT[i], fy[i]) << i;

    v.usOutWidth = 7;  // wider than the folded calibration
    EXPECT_FALSE(GLB_CalcOut2CaliCoorMap(&v, &d, &m));
    // The width is set back to 6, so the refusal that follows comes from the missing calibration
    // alone.
    v.bLoadCaliParasSuccFlag = 0;
    v.usOutWidth = 6;
    EXPECT_FALSE(GLB_CalcOut2CaliCoorMap(&v, &d, &m));
}

// Guards the output-to-phase map for each mirror mode, with and without horizontal binning,
// and its refusal with mirror off.
TEST(CorrGeometry, OutToPhaseMap) {
    GLB_FIXVAR v{};
    v.usOutWidth = 3;
    v.usOutHeight = 2;
    v.usInWidth = 3;
    v.usInHeight = 2;
    // One entry per output pixel of the 3 x 2 image.
    int32_t map[6];
    struct Case {
        CORR_PIXEL_MIRROR_MODE mirror;
        bool hBin;
        int32_t expected[6];
    } cases[] = {{CORR_PIXEL_MIRROR_UD, false, {3, 4, 5, 0, 1, 2}},
                 {CORR_PIXEL_MIRROR_LR, false, {2, 1, 0, 5, 4, 3}},
                 {CORR_PIXEL_MIRROR_UDLR, false, {5, 4, 3, 2, 1, 0}},
                 {CORR_PIXEL_MIRROR_UD, true, {6, 8, 10, 0, 2, 4}},
                 {CORR_PIXEL_MIRROR_LR, true, {4, 2, 0, 10, 8, 6}},
                 {CORR_PIXEL_MIRROR_UDLR, true, {10, 8, 6, 4, 2, 0}}};
    // Worked for UD: output index 0 (row 0) maps to row 1 of the input, index 3. With 1x2 binning
    // the input is 6 wide and columns double. LR output 0 reads mirrored column 2, which becomes
    // input column 4; UDLR output 0 reads row 1, column 4, which is 6+4=10.
    for (const Case& c : cases) {
        v.stWorkSensorStatus.ePixelMirrorMode = c.mirror;
        v.stWorkSensorStatus.ePixelBinningMode =
            c.hBin ? CORR_PIXEL_BINNING_1x2 : CORR_PIXEL_BINNING_OFF;
        v.usInWidth = c.hBin ? 6 : 3;
        ASSERT_TRUE(GLB_CalcOut2PhaseCoorMap(&v, map));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(map[i], c.expected[i]) << c.mirror << " " << c.hBin << " " << i;
    }
    // With mirror off, the phase map builder returns false.
    v.stWorkSensorStatus.ePixelMirrorMode = CORR_PIXEL_MIRROR_OFF;
    EXPECT_FALSE(GLB_CalcOut2PhaseCoorMap(&v, map));
}

// Guards that a frame whose geometry is first seen with mirror off reports the missing map.
TEST_F(CorrPreprocess, MirrorOffReportsCoordinateMapOnRebuild) {
    // Default parameters and no calibration file.
    Handle h(defaultFixParas());
    // A 16 x 8 frame of four images with no pixel data set.
    Korvane::RawFrameBuilder b(16, 8, 4, toPlacement(CORR_EBD_AFTER_IMG), 116);
    Korvane::RawFrame fr = b.build();
    CORR_INDATAS in = inDatas(fr, true);
    CORR_OUTDATAS out{};
    uint32_t s, a;
    // Without calibration the bad-pixel and lens modules report their missing calibration on
    // every frame; only the map bit matters here.
    const uint32_t modules =
        CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL | CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL;
    qytcorrRunCorrection(h.h, &in, &out, &s, &a, 0);
    // Masking out the module bits leaves only the coordinate-map bit, set on the first frame of
    // this geometry.
    EXPECT_EQ(a & ~modules, uint32_t(CORR_ARITH_ABNORMAL_INVALID_COOR_MAP));
    qytcorrRunCorrection(h.h, &in, &out, &s, &a, 0);  // no geometry change: no rebuild
    // The repeated frame must leave no bits beyond the module ones.
    EXPECT_EQ(a & ~modules, 0u);
}

// Guards the copy with mirroring and horizontal binning, and its size checks.
TEST(CorrImageOps, ProcessImageIn2Out) {
    const uint16_t in[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    uint16_t out[6] = {};
    // UDLR on 3 x 2 reverses all six samples.
    ASSERT_TRUE(PRE_ProcessImageIn2Out(in, 3, 2, out, 3, 2, CORR_PIXEL_MIRROR_UDLR,
                                       CORR_PIXEL_BINNING_OFF));
    const uint16_t udlr[6] = {6, 5, 4, 3, 2, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], udlr[i]);
    ASSERT_TRUE(PRE_ProcessImageIn2Out(in, 3, 2, out, 3, 2, static_cast<CORR_PIXEL_MIRROR_MODE>(9),
                                       CORR_PIXEL_BINNING_OFF));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], in[i]);  // unknown mirror: plain copy
    uint16_t half[3] = {};
    // The input is read as 2 x 3 (rows 1 2, 3 4, 5 6) into a 1 x 3 output, which the call accepts.
    // UD with 2x2 binning takes column 0 of rows 2, 1 and 0, giving 5, 3, 1.
    ASSERT_TRUE(
        PRE_ProcessImageIn2Out(in, 2, 3, half, 1, 3, CORR_PIXEL_MIRROR_UD, CORR_PIXEL_BINNING_2x2));
    EXPECT_EQ(half[0], 5);
    EXPECT_EQ(half[1], 3);
    EXPECT_EQ(half[2], 1);
    // A zero input width is refused.
    EXPECT_FALSE(
        PRE_ProcessImageIn2Out(in, 0, 2, out, 3, 2, CORR_PIXEL_MIRROR_OFF, CORR_PIXEL_BINNING_OFF));
    // Without binning, an output narrower than the input (2 against 3) is refused.
    EXPECT_FALSE(
        PRE_ProcessImageIn2Out(in, 3, 2, out, 2, 2, CORR_PIXEL_MIRROR_OFF, CORR_PIXEL_BINNING_OFF));
    // 640 x 481 is one row above 640 x 480 and is refused even though input and output sizes
    // match.
    std::vector<uint16_t> big(640 * 481);
    EXPECT_FALSE(PRE_ProcessImageIn2Out(big.data(), 640, 481, big.data(), 640, 481,
                                        CORR_PIXEL_MIRROR_OFF, CORR_PIXEL_BINNING_OFF));
}

// Guards the zero-level conversions in every negative mode, including a zero level of 0.
TEST(CorrImageOps, ZeroValueConversions) {
    // The expected results for the inputs {0, 2000, 3000} after each conversion.
    struct Case {
        uint8_t mode;
        int zero;
        uint16_t minus[3], invert[3];
    } cases[] = {{0, 2048, {0, 0, 952}, {2048, 48, 0}},
                 {1, 2048, {2048, 48, 952}, {2048, 48, 952}},
                 {2, 2048, {0, 2000, 952}, {0, 48, 1096}},
                 {2, 0, {0, 2000, 3000}, {0, 2000, 3000}}};
    // Traced: mode 0 clamps v−zero and zero−v at 0. Mode 1 gives the absolute difference. Mode 2
    // subtracts only above the zero level (3000→952) and inverts around it (2000→48,
    // 3000→4096−3000=1096), leaving 0 as 0. A zero level of 0 leaves everything unchanged.
    for (const Case& c : cases) {
        // Fresh buffers for each case, because both calls work in place.
        uint16_t m[3] = {0, 2000, 3000}, v[3] = {0, 2000, 3000};
        PRE_MinusZeroValue(m, 3, c.zero, c.mode);
        PRE_InvertImageValues(v, 3, c.zero, c.mode);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m[i], c.minus[i]) << int(c.mode) << " " << i;
            EXPECT_EQ(v[i], c.invert[i]) << int(c.mode) << " " << i;
        }
    }
}
