// Embedded-data decoding from frames built byte by byte, in every placement the library reads;
// realised frequencies and units of depth.
#include <cmath>

#include "common/mod_freqs.h"
#include "corr_test_util.h"

using namespace corrtest;
using Korvane::EmbeddedFields;
using Korvane::RawFrameBuilder;
using NAMESPACE_CORR::GLB_FIXVAR;

namespace {

class CorrEmbedded : public TempDirTest {
protected:
    // Runs one frame of usecase SF (four phase images) whose records all carry f, and returns
    // the handle's decoded state.
    GLB_FIXVAR decode(const EmbeddedFields& f,
                      CORR_PIXEL_BINNING_MODE binning = CORR_PIXEL_BINNING_OFF,
                      NAMESPACE_CORR::T_DRIVER_TYPE driver = NAMESPACE_CORR::T_DRIVER_UNKNOWN) {
        EmbeddedFields all[4] = {f, f, f, f};
        return decodeEach(all, binning, driver);
    }
    GLB_FIXVAR decodeEach(const EmbeddedFields f[4], CORR_PIXEL_BINNING_MODE binning,
                          NAMESPACE_CORR::T_DRIVER_TYPE driver) {
        CORR_FIXPARA p = defaultFixParas();
        p.ePixelBinningMode = binning;
        Handle h(p);
        EXPECT_NE(h.h, nullptr);
        if (!h.h)
            return GLB_FIXVAR{};
        vars(h.h)->eTDriverType = driver;
        RawFrameBuilder b(16, 8, 4, toPlacement(CORR_EBD_AFTER_IMG), 116);
        for (int k = 0; k < 4; ++k)
            b.setRecord(k, f[k]);
        Korvane::RawFrame fr = b.build();
        CORR_INDATAS in = inDatas(fr, true);
        CORR_OUTDATAS out{};
        uint32_t s, a;
        qytcorrRunCorrection(h.h, &in, &out, &s, &a, 0);
        EXPECT_EQ(s, kRanWithoutDepthOut);
        return *vars(h.h);
    }
};

}  // namespace

// Guards the base-frequency and nominal-frequency formulas for every selector.
TEST_F(CorrEmbedded, FrequenciesPerSelectorAndBaseFrequency) {
    struct Case {
        uint8_t prediv, fbdiv;
        uint16_t code;
        uint8_t workMode, sel, div;
        int base;
        float nominal;
    } cases[] = {
        {0, 48, 100, 0, 0, 0, 960, 240.0f},  // F / 4
        {0, 48, 100, 0, 1, 0, 960, 160.0f},  // F / 6
        {0, 48, 100, 0, 2, 0, 960, 96.0f},   // F / 10
        {0, 48, 100, 0, 4, 0, 960, 960.0f / 34},
        {0, 48, 100, 0, 3, 2, 960, 120.0f},  // F / 4 / divider
        {0, 48, 100, 0, 3, 0, 960, 0.0f},    // no divider: no frequency
        {0, 48, 100, 1, 0, 0, 960, 0.0f},    // not modulated
        {0, 0, 100, 0, 0, 0, 960, 240.0f},   // base decodes to 0: taken as 960
        {1, 48, 100, 0, 0, 0, 480, 120.0f},  // pre-divider halves
        {0, 48, 101, 0, 0, 0, 970, 242.5f},  // 969.6 rounds to 970
    };
    for (const Case& c : cases) {
        EmbeddedFields f;
        f.pllPrediv = c.prediv;
        f.pllFbdiv = c.fbdiv;
        f.clockCode = c.code;
        f.seqWorkMode = c.workMode;
        f.freqSel = c.sel;
        f.modFreq = c.div;
        const GLB_FIXVAR v = decode(f);
        EXPECT_EQ(v.iMaxFreqFromEBD, c.base) << int(c.sel);
        EXPECT_FLOAT_EQ(v.fModFreqsMHZ[0], c.nominal) << int(c.sel) << " " << c.code;
    }
}

// Guards integration times of phase, gray and background images.
TEST_F(CorrEmbedded, IntegrationTimes) {
    struct Case {
        uint8_t prediv;
        uint16_t duty;
        uint16_t us;
    } cases[] = {{0, 24000, 1000}, {1, 24000, 2000}, {0, 0, 0}, {0, 13, 1}, {0, 65535, 2731}};
    for (const Case& c : cases) {
        EmbeddedFields f;
        f.pllPrediv = c.prediv;
        f.intDuty = c.duty;
        EXPECT_EQ(decode(f).usPhIntTimeUS[0], c.us) << c.duty;
    }
    // Usecase SF_GRAY_BG: gray and background times from their own records.
    CORR_FIXPARA p = defaultFixParas(CORR_USECASE_ID_SF_GRAY_BG);
    Handle h(p);
    RawFrameBuilder b(16, 8, 6, toPlacement(CORR_EBD_AFTER_IMG), 116);
    EmbeddedFields f;
    f.intDuty = 2400;
    for (int k = 0; k < 4; ++k)
        b.setRecord(k, f);
    f.intDuty = 4800;
    b.setRecord(4, f);
    f.intDuty = 7200;
    b.setRecord(5, f);
    Korvane::RawFrame fr = b.build();
    CORR_INDATAS in = inDatas(fr, false);
    CORR_OUTDATAS out{};
    uint32_t s, a;
    qytcorrRunCorrection(h.h, &in, &out, &s, &a, 0);
    EXPECT_EQ(vars(h.h)->usGrayIntTimeUS, 200);
    EXPECT_EQ(vars(h.h)->usBgIntTimeUS[0], 300);
    const uint16_t expected[7] = {100, 0, 0, 0, 200, 300, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out.usAEIntTimeUS[i], expected[i]) << i;
}

// Guards that each frequency is decoded from its own phase images (usecase DF_GRAY_BG: the
// second frequency's phases follow the gray image), and that the last frequency's window wins.
TEST_F(CorrEmbedded, EachFrequencyFromItsOwnRecords) {
    Handle h(defaultFixParas(CORR_USECASE_ID_DF_GRAY_BG));
    ASSERT_NE(h.h, nullptr);
    RawFrameBuilder b(16, 8, 10, toPlacement(CORR_EBD_AFTER_IMG), 116);
    EmbeddedFields f0, f1, other;
    f0.freqSel = 0;  // 240 MHz
    f0.intDuty = 2400;
    f0.tsensor = 1000;
    f0.xStart = 3;
    f1.freqSel = 2;  // 96 MHz
    f1.intDuty = 4800;
    f1.tsensor = 2000;
    f1.xStart = 7;
    other.freqSel = 1;
    other.tsensor = 3000;
    for (int k = 0; k < 10; ++k)
        b.setRecord(k, k < 4 ? f0 : (k >= 5 && k < 9) ? f1 : other);
    Korvane::RawFrame fr = b.build();
    CORR_INDATAS in = inDatas(fr, true);
    CORR_OUTDATAS out{};
    uint32_t s, a;
    qytcorrRunCorrection(h.h, &in, &out, &s, &a, 0);
    ASSERT_EQ(s, kRanWithoutDepthOut);
    const GLB_FIXVAR& v = *vars(h.h);
    EXPECT_FLOAT_EQ(v.fModFreqsMHZ[0], 240.0f);
    EXPECT_FLOAT_EQ(v.fModFreqsMHZ[1], 96.0f);
    EXPECT_EQ(v.usPhIntTimeUS[0], 100);
    EXPECT_EQ(v.usPhIntTimeUS[1], 200);
    EXPECT_FLOAT_EQ(v.fTSensorDEG[0], 1000.0f);
    EXPECT_FLOAT_EQ(v.fTSensorDEG[1], 2000.0f);
    EXPECT_EQ(v.stWorkSensorStatus.usPixelRoiStartX, 7);
}

// Guards the three driver-temperature formulas and the averaging over a frequency's images.
TEST_F(CorrEmbedded, TemperaturesByDriverType) {
    using namespace NAMESPACE_CORR;
    struct Case {
        T_DRIVER_TYPE driver;
        uint8_t b84[4], b85[4];
        float expected;
    } cases[] = {
        {T_DRIVER_ICHAUSTMP122, {0x19, 0x19, 0x19, 0x19}, {0x40, 0x40, 0x40, 0x40}, 50.5f},
        {T_DRIVER_ICHAUSTMP122, {0x19, 0x19, 0x1A, 0x1A}, {0x00, 0x00, 0x00, 0x00}, 51.0f},
        {T_DRIVER_JUYOUOPN7011, {30, 32, 34, 36}, {0xFF, 0, 0, 0}, 33.0f},
        {T_DRIVER_GUANGZI3021,
         {0x01, 0x01, 0x01, 0x01},
         {0x2C, 0x2C, 0x2C, 0x2C},
         std::fma(300.0f, 0.1852f, -29.815f)},
        {T_DRIVER_UNKNOWN,
         {0xFD, 0xFD, 0xFD, 0xFD},
         {0x2C, 0x2C, 0x2C, 0x2C},
         std::fma(300.0f, 0.1852f, -29.815f)},
    };
    for (const Case& c : cases) {
        EmbeddedFields f[4];
        for (int k = 0; k < 4; ++k) {
            f[k].driverByte84 = c.b84[k];
            f[k].driverByte85 = c.b85[k];
            f[k].tsensor = static_cast<uint16_t>(1000 + 2 * k);
        }
        const GLB_FIXVAR v = decodeEach(f, CORR_PIXEL_BINNING_OFF, c.driver);
        EXPECT_FLOAT_EQ(v.fTDriverDEG[0], c.expected) << c.driver;
        EXPECT_FLOAT_EQ(v.fTSensorDEG[0], 1003.0f);
    }
}

// Guards read-out window, steps of 0, binning halving, mirror, phase mode and frame number.
TEST_F(CorrEmbedded, WindowMirrorPhaseModeFrameNumber) {
    struct Case {
        uint8_t xStep, yStep;
        CORR_PIXEL_BINNING_MODE bin;
        uint8_t expX, expY;
    } steps[] = {{0, 0, CORR_PIXEL_BINNING_OFF, 32, 32},
                 {2, 3, CORR_PIXEL_BINNING_OFF, 2, 3},
                 {0, 0, CORR_PIXEL_BINNING_2x2, 32, 16},
                 {4, 4, CORR_PIXEL_BINNING_2x1, 4, 2},
                 {4, 4, CORR_PIXEL_BINNING_1x2, 4, 4}};
    for (const Case& c : steps) {
        EmbeddedFields f;
        f.xStart = 12;
        f.yStart = 34;
        f.xStep = c.xStep;
        f.yStep = c.yStep;
        const GLB_FIXVAR v = decode(f, c.bin);
        EXPECT_EQ(v.stWorkSensorStatus.usPixelRoiStartX, 12);
        EXPECT_EQ(v.stWorkSensorStatus.usPixelRoiStartY, 34);
        EXPECT_EQ(v.stWorkSensorStatus.ucPixelLowResoStepX, c.expX);
        EXPECT_EQ(v.stWorkSensorStatus.ucPixelLowResoStepY, c.expY) << c.bin;
    }
    struct Mirror {
        bool v, h;
        CORR_PIXEL_MIRROR_MODE mode;
    } mirrors[] = {{false, false, CORR_PIXEL_MIRROR_OFF},
                   {true, false, CORR_PIXEL_MIRROR_UD},
                   {false, true, CORR_PIXEL_MIRROR_LR},
                   {true, true, CORR_PIXEL_MIRROR_UDLR}};
    for (const Mirror& m : mirrors) {
        EmbeddedFields f;
        f.vMirror = m.v;
        f.hMirror = m.h;
        EXPECT_EQ(decode(f).stWorkSensorStatus.ePixelMirrorMode, m.mode);
    }
    const CORR_PIXEL_PHASE_MODE modes[8] = {CORR_PIXEL_PHASE_MODE_16,  CORR_PIXEL_PHASE_MODE_8,
                                            CORR_PIXEL_PHASE_MODE_4,   CORR_PIXEL_PHASE_MODE_2,
                                            CORR_PIXEL_PHASE_MODE_OFF, CORR_PIXEL_PHASE_MODE_OFF,
                                            CORR_PIXEL_PHASE_MODE_OFF, CORR_PIXEL_PHASE_MODE_OFF};
    for (uint8_t m = 0; m < 8; ++m) {
        EmbeddedFields f;
        f.outMode = m;
        EXPECT_EQ(decode(f).stWorkSensorStatus.ePixelPhaseMode, modes[m]) << int(m);
    }
    EmbeddedFields f;
    f.depthMapCnt = 4242;
    EXPECT_EQ(decode(f).uiFrameID, 4242u);
}

// Guards every placement (single and per-sub-image buffers, swapped and shifted add-info
// lines): the same fields decode the same way.
TEST_F(CorrEmbedded, EveryPlacementDecodesAlike) {
    struct Case {
        CORR_EBD_TYPE placement;
        uint32_t bytes;
        uint8_t swap, shift;
    } cases[] = {{CORR_EBD_BEFORE_IMG, 116, 0, 0},    {CORR_EBD_AFTER_IMG, 120, 0, 0},
                 {CORR_EBD_INDEPENDENT, 116, 0, 0},   {CORR_ADDINFO_AFTER_IMG, 232, 0, 0},
                 {CORR_ADDINFO_AFTER_IMG, 256, 1, 0}, {CORR_ADDINFO_AFTER_IMG, 232, 1, 4},
                 {CORR_EBD_BEFORE_IMG, 116, 1, 4}};
    for (const Case& c : cases) {
        for (bool single : {true, false}) {
            SCOPED_TRACE(std::to_string(c.placement) + (single ? " single" : " multi") + " swap " +
                         std::to_string(c.swap) + " shift " + std::to_string(c.shift));
            CORR_FIXPARA p = defaultFixParas();
            p.eIsHasEbd = c.placement;
            p.uiEbdBytes = c.bytes;
            p.ucEnableDataSwapHighLowBits = c.swap;
            p.ucDataRightShiftBits = c.shift;
            Handle h(p);
            ASSERT_NE(h.h, nullptr);
            RawFrameBuilder b(16, 8, 4, toPlacement(c.placement), c.bytes);
            b.setSwap(c.swap == 1, c.shift);
            EmbeddedFields f;
            f.depthMapCnt = 777;
            f.intDuty = 24000;
            f.freqSel = 2;
            f.xStart = 3;
            f.hMirror = true;
            for (int k = 0; k < 4; ++k) {
                b.setRecord(k, f);
                b.fillImage(k, static_cast<uint16_t>(0x0ABC + k));
            }
            Korvane::RawFrame fr = b.build();
            CORR_INDATAS in = inDatas(fr, single);
            CORR_OUTDATAS out{};
            uint32_t s, a;
            qytcorrRunCorrection(h.h, &in, &out, &s, &a, 0);
            EXPECT_EQ(s, kRanWithoutDepthOut);
            const GLB_FIXVAR& v = *vars(h.h);
            EXPECT_EQ(v.uiFrameID, 777u);
            EXPECT_EQ(v.usPhIntTimeUS[0], 1000);
            EXPECT_FLOAT_EQ(v.fModFreqsMHZ[0], 96.0f);
            EXPECT_EQ(v.stWorkSensorStatus.usPixelRoiStartX, 3);
            EXPECT_EQ(v.stWorkSensorStatus.ePixelMirrorMode, CORR_PIXEL_MIRROR_LR);
            // Images are swapped and shifted in place, once.
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(v.pusInImgs[k][5], 0x0ABC + k);
        }
    }
}

// Guards against reading past a block shorter than a record (the last block of a frame ends
// the caller's buffer): missing bytes read as zero.
TEST_F(CorrEmbedded, ShortBlocksAreNotOverread) {
    for (CORR_EBD_TYPE placement :
         {CORR_EBD_AFTER_IMG, CORR_ADDINFO_AFTER_IMG, CORR_EBD_INDEPENDENT}) {
        CORR_FIXPARA p = defaultFixParas();
        p.eIsHasEbd = placement;
        p.uiEbdBytes = 40;
        p.ucEnableDataSwapHighLowBits = 1;
        Handle h(p);
        RawFrameBuilder b(16, 8, 4, toPlacement(placement), 40);
        b.setSwap(true, 0);
        EmbeddedFields f;
        f.depthMapCnt = 9;
        f.pllPrediv = 1;  // inside the block; the clock bytes it scales are not
        f.intDuty = 24000;
        for (int k = 0; k < 4; ++k) {
            b.setRecord(k, f);
            // An over-read of a block runs into the next image: all-ones bytes there would
            // decode as a clock code, so the base frequency below would not be 960.
            b.fillImage(k, 0xFFFF);
        }
        Korvane::RawFrame fr = b.build();
        // The last block ends the buffer, so its over-read leaves the allocation.
        CORR_INDATAS in = inDatas(fr, true);
        CORR_OUTDATAS out{};
        uint32_t s, a;
        qytcorrRunCorrection(h.h, &in, &out, &s, &a, 0);
        EXPECT_EQ(s, kRanWithoutDepthOut) << placement;
        EXPECT_EQ(vars(h.h)->uiFrameID, 9u) << placement;
        EXPECT_EQ(vars(h.h)->iMaxFreqFromEBD, 960) << placement;  // SPI bytes missing
    }
}

// Guards the realisable-frequency table, the nearest-entry rule with its tie, sorting and the
// unit of depth.
TEST(CorrModFreqs, RealisedFrequenciesAndUnits) {
    GLB_FIXVAR v{};
    v.eSensorType = SENSOR_TYPE_7391;
    v.ucModFreqsNum = 3;
    v.fModFreqsMHZ[0] = 100.0f;  // nearest: 96 (N = 5)
    v.fModFreqsMHZ[1] = 140.0f;  // equally near 160 and 120: the higher wins
    v.fModFreqsMHZ[2] = 0.0f;    // no frequency
    NAMESPACE_CORR::GLB_InitGlbFixVars_ModFreqs(&v, 960, 1);
    EXPECT_EQ(v.iModFreqsRealCnt, 30);
    EXPECT_EQ(v.iModFreqsDivNum[0], 3);
    EXPECT_FLOAT_EQ(v.fModFreqsRealDivMHZ[0], 160.0f);
    EXPECT_EQ(v.iModFreqsDivNum[29], 32);
    EXPECT_FLOAT_EQ(v.fModFreqsRealDivMHZ[29], 15.0f);
    EXPECT_FLOAT_EQ(v.fModFreqsRealMHZ[0], 96.0f);
    EXPECT_FLOAT_EQ(v.fModFreqsRealMHZ[1], 160.0f);
    EXPECT_FLOAT_EQ(v.fModFreqsRealMHZ[2], 0.0f);
    EXPECT_FLOAT_EQ(v.fSortedModFreqsRealMHz[0], 0.0f);
    EXPECT_FLOAT_EQ(v.fSortedModFreqsRealMHz[2], 160.0f);
    EXPECT_EQ(v.iSortedModFreqsIDArray[0], 2);
    EXPECT_EQ(v.iSortedModFreqsIDArray[1], 0);
    EXPECT_EQ(v.ucFusionBaseFreqID, 1);
    EXPECT_FLOAT_EQ(v.fThisUnitOfDepthMM[0],
                    static_cast<float>(150000.0071246177 / 96.0) / 30000.0f);
    EXPECT_FLOAT_EQ(v.fThisUnitOfDepthMM[2], 0.0f);
    // A zero base frequency leaves the table as it was; an empty table keeps nominal values.
    GLB_FIXVAR w{};
    w.eSensorType = SENSOR_TYPE_7391;
    w.ucModFreqsNum = 1;
    w.fModFreqsMHZ[0] = 100.0f;
    NAMESPACE_CORR::GLB_InitGlbFixVars_ModFreqs(&w, 0, 1);
    EXPECT_EQ(w.iModFreqsRealCnt, 0);
    EXPECT_FLOAT_EQ(w.fModFreqsRealMHZ[0], 100.0f);
}

// Guards the calibration frequency index, with the fallback to the slot number.
TEST(CorrModFreqs, CalibrationFrequencyIndex) {
    GLB_FIXVAR v{};
    v.ucModFreqsNum = 2;
    v.fModFreqsMHZ[0] = 99.2f;
    v.fModFreqsMHZ[1] = 80.0f;
    NAMESPACE_CORR::PRE_SaveThisFreqsInCali(&v);
    EXPECT_EQ(v.usCaliModFreqsMHZ[0], 100);
    v.fModFreqsMHZ[0] = 80.0f;
    v.fModFreqsMHZ[1] = 99.5f;
    EXPECT_TRUE(NAMESPACE_CORR::PRE_GetThisFreqsInCaliId(&v));
    EXPECT_EQ(v.ucEBD2CaliFreqID[0], 1);
    EXPECT_EQ(v.ucEBD2CaliFreqID[1], 0);
    v.fModFreqsMHZ[1] = 60.0f;
    EXPECT_FALSE(NAMESPACE_CORR::PRE_GetThisFreqsInCaliId(&v));
    EXPECT_EQ(v.ucEBD2CaliFreqID[1], 1);
}
