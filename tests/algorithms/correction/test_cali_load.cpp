// Calibration blobs written by the writer, read by the header parser and the block loaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cali_store.h"
#include "cali_writer.h"

using namespace NAMESPACE_CORR;
using Korvane::CaliBlock;
using Korvane::CaliWriter;

namespace {

// Reinterprets the vector's storage as the char pointer the loader API takes; the pointer stays
// valid only while the vector is alive and not resized.
const char* C(const std::vector<uint8_t>& b) {
    return reinterpret_cast<const char*>(b.data());
}

// Runs the whole load in its constructor, so a test builds one of these and then reads the flags,
// records, log and header from its fields. The blob is kept as a member so the bytes handed to the
// loader live as long as the store filled from them.
struct Loaded {
    CaliStore s;
    GLB_FIXVAR v;
    std::string log;
    CALI_COMMON_PARAS h{};
    BBOOL ok = 0;
    std::vector<uint8_t> blob;
    Loaded(std::vector<uint8_t> b, std::initializer_list<float> freqs) : blob(std::move(b)) {
        // The working frequencies must be in v before loading, because the loader reads them for
        // frequency mapping and writes back fields such as bMaxFreqLoadFromCaliParas that tests
        // check afterwards.
        v = CaliFixVars(freqs);
        // Messages from the loader are appended to log through the third member, so tests can
        // compare exact text or search for a line.
        CALI_LOG l{nullptr, 0, &log};
        // The loader's verdict goes into ok, the records into s.targets, and the parsed common
        // header into h.
        ok = CALI_LoadCaliParas(C(blob), nullptr, nullptr, &s.targets, &v, &l, &h);
    }
};

// Kept small so a full blob builds quickly and the byte-by-byte truncation loops stay short; it
// also sets the image sizes used in index checks such as kW * kH - 1.
constexpr uint16_t kW = 16, kH = 12;  // small calibration geometry

// Builds a writer holding every block of the chosen layout (3.1 when v31 is true, else 3) for the
// given calibrated frequencies.
CaliWriter small(bool v31, std::vector<uint16_t> freqs = {100}) {
    return Korvane::caliFullWriter(v31, std::move(freqs), kW, kH);
}

}  // namespace

TEST(CaliHeader, VersionFromMagicAndDeclaredLength) {
    struct Case {
        std::string text;
        CALI_PARAS_VERSION want;
    } cases[] = {{"CALI0301", CALI_PARAS_V3_1},
                 {"CALI0300 V", CALI_PARAS_V3_1},
                 {"CALI0300", CALI_PARAS_V3},
                 {"CALI0300 X", CALI_PARAS_V3},
                 {"CALI0299", CALI_PARAS_UNKNOWN}};
    for (const Case& c : cases) {
        // Twenty zero bytes with b[0] = 20, so the little-endian length in the first bytes
        // declares the whole buffer readable; the magic text is copied in from byte 4.
        std::vector<uint8_t> b(20, 0);
        b[0] = 20;
        std::memcpy(b.data() + 4, c.text.data(), c.text.size());
        // The cases show that "CALI0300" alone is version 3 and becomes 3.1 only when " V" follows
        // it (" X" does not count), while "CALI0299" is unknown.
        EXPECT_EQ(CALI_DetectVersion(C(b)), c.want) << c.text;
    }
    // A null blob is answered with unknown rather than read.
    EXPECT_EQ(CALI_DetectVersion(nullptr), CALI_PARAS_UNKNOWN);
    // A declared length too short for the magic reads nothing behind it.
    std::vector<uint8_t> shortBlob = {8, 0, 0, 0, 'C', 'A', 'L', 'I'};
    EXPECT_EQ(CALI_DetectVersion(C(shortBlob)), CALI_PARAS_UNKNOWN);
}

// Sets every header field the writer supports, builds the blob, and parses it with the version
// matching the layout; v31 = false covers the 3 layout, where the 3.1-only fields are not written.
TEST(CaliHeader, BothLayoutsReadBackAsWritten) {
    for (bool v31 : {false, true}) {
        CaliWriter w = small(v31, {100, 80});
        w.header().sensorId = "MOD-123";
        w.header().expoTimesUs = {700, 800};
        w.header().startX = 3;
        w.header().rawWidth = 32;
        w.header().flipMode = 2;
        w.header().binningType = 1;  // 32 / 16 = 2, 12 / 12 = 1: 2x1 -> 1
        w.header().phaseMode = 2;
        w.header().errPrecisionMM = 0.25f;
        w.header().maxFreqMHz = 100.7f;
        w.header().wigType = 3;
        w.header().pulseMode = 1;
        w.header().twoPhaseMode = 1;
        const auto blob = w.build();
        CALI_COMMON_PARAS h{};
        // CALI_LoadCommon returns 0 on success; the last argument is null here because no log is
        // wanted.
        ASSERT_EQ(CALI_LoadCommon(C(blob), v31 ? CALI_PARAS_V3_1 : CALI_PARAS_V3, &h, nullptr), 0u);
        // The writer stores the real blob size as the total length unless overrideLength is used.
        EXPECT_EQ(h.uiTotalBytesLen, blob.size());
        EXPECT_STREQ(h.cSensorID, "MOD-123");
        EXPECT_EQ(h.ucCaliModFreqsNum, 2);
        EXPECT_EQ(h.ucParasModulesNum, Korvane::caliBlockCount(v31, 2));
        // Each block offset recorded in the header must equal where the writer actually placed
        // block k.
        for (int k = 0; k < h.ucParasModulesNum; ++k)
            EXPECT_EQ(h.uiParasFirstByteId[k], w.offsetOf(k)) << k;
        EXPECT_EQ(h.usCaliModFreqMHZ[1], 80);
        EXPECT_EQ(h.usCaliExpoTimeUS[1], 800);
        EXPECT_EQ(h.usCaliWidth, kW);
        EXPECT_EQ(h.usPixelRawResoWidth, 32);
        EXPECT_EQ(h.usPixelOutStartRawX, 3);
        EXPECT_EQ(h.ucCaliFlipMode, 2);
        EXPECT_EQ(h.uiHeaderBytes, w.headerBytes());
        if (v31) {
            EXPECT_EQ(h.ucPixelPhaseMode, 2);
            EXPECT_FLOAT_EQ(h.fErrPrecisionMM, 0.25f);
            EXPECT_FLOAT_EQ(h.fMaxFreqMHz, 100.7f);
            EXPECT_EQ(h.ucCaliWigType, 3);
            EXPECT_EQ(h.ucIsPluseMode, 1);
            EXPECT_EQ(h.ucIs2PhaseMode, 1);
        } else {
            // With the version 3 layout the maximum frequency reads back as 0, because that field
            // is only written in 3.1.
            EXPECT_EQ(h.fMaxFreqMHz, 0.0f);
        }
    }
}

TEST(CaliHeader, OptionalFieldsAbsentWhenBlock0FollowsPrecision) {
    CaliWriter w = small(true);
    // Resetting the optional maximum frequency makes the writer omit the optional tail, so block 0
    // starts right after the precision field, and the loader must not read block bytes as those
    // fields.
    w.header().maxFreqMHz.reset();
    Loaded l(w.build(), {100});
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.h.fMaxFreqMHz, 0.0f);
    EXPECT_EQ(l.h.ucCaliWigType, 0);
    EXPECT_EQ(l.h.ucIsPluseMode, 0);
    EXPECT_EQ(l.h.ucIs2PhaseMode, 0);
    EXPECT_EQ(l.v.bMaxFreqLoadFromCaliParas, 0);
    // Present, it sets the maximum frequency of the stream.
    CaliWriter w2 = small(true);
    w2.header().maxFreqMHz = 120.9f;
    Loaded l2(w2.build(), {100});
    EXPECT_EQ(l2.v.bMaxFreqLoadFromCaliParas, 1);
    // 120.9 MHz becomes 120, not 121, so the value is truncated toward zero before it is stored in
    // both integer fields.
    EXPECT_EQ(l2.v.iMaxFreqFromCali, 120);
    EXPECT_EQ(l2.v.stCaliSensorStatus.usCaliMaxFreq, 120);
    // A non-finite maximum counts as absent.
    CaliWriter w3 = small(true);
    w3.header().maxFreqMHz = std::numeric_limits<float>::quiet_NaN();
    // NaN still loads the blob (ok stays true), but the maximum is treated as not supplied.
    Loaded l3(w3.build(), {100});
    EXPECT_TRUE(l3.ok);
    EXPECT_EQ(l3.v.bMaxFreqLoadFromCaliParas, 0);
}

TEST(CaliHeader, FailuresWithTheirLogText) {
    struct Case {
        const char* name;
        std::vector<uint8_t> blob;
        uint32_t bit;
        const char* text;
    };
    // Each writer corrupts one header field: frequency count 0, module count 0, declared length 0,
    // and a declared length of 60 that is too short for the header.
    CaliWriter f0 = small(true);
    f0.overrideFreqCount(0);
    CaliWriter m0 = small(true);
    m0.overrideModuleCount(0);
    CaliWriter len0 = small(true);
    len0.overrideLength(0);
    CaliWriter cut = small(true);
    cut.overrideLength(60);  // the header does not fit
    std::vector<Case> cases = {
        {"freq", f0.build(), CPD3_FAIL_INVALID_CALI_FREQNUM,
         "\nCalibration file load failed: ucCaliModFreqsNum = 0\n"},
        {"modules", m0.build(), CPD3_FAIL_INVALID_CALI_MODULENUM,
         "\nCalibration file load failed: ucParasModulesNum = 0\n"},
        {"len0", len0.build(), CPD3_FAIL_INVALID_CALI_FILELEN,
         "\nCalibration file load failed: uiTotalBytesLen = 0\n"},
        {"cut", cut.build(), CPD3_FAIL_INVALID_CALI_FILELEN,
         "\nCalibration file load failed: header passes uiTotalBytesLen = 60\n"},
    };
    for (Case& c : cases) {
        std::string log;
        CALI_LOG l{nullptr, 0, &log};
        CALI_COMMON_PARAS h{};
        uint32_t flag = 0;
        // Only the declared bytes are readable.
        const uint32_t declared = std::min<uint32_t>(
            static_cast<uint32_t>(c.blob.size()),
            std::max<uint32_t>(4, c.blob[0] | (c.blob[1] << 8) | (c.blob[2] << 16)));
        // The copy ends at the declared length, so no valid byte exists past it for the parser to
        // rely on.
        std::vector<uint8_t> held(c.blob.begin(), c.blob.begin() + declared);
        CPD3P1_LoadCaliParasFromIn_Common(C(held), &h, &l, &flag);
        // Each case must set exactly one failure bit and write one log line that names the
        // offending field and its value.
        EXPECT_EQ(flag, c.bit) << c.name;
        EXPECT_EQ(log, c.text) << c.name;
    }
    std::string log;
    CALI_LOG l{nullptr, 0, &log};
    uint32_t flag = 0;
    CALI_COMMON_PARAS h{};
    // A null input is caught before any field is read and reported with the pointer failure bit.
    CPD3_LoadCaliParasFromIn_Common(nullptr, &h, &l, &flag);
    EXPECT_EQ(flag, CPD3_FAIL_INVALID_CALIPARA_POINTER);
    EXPECT_EQ(log, "\nCalibration file load failed: pcInCaliParas = NULL\n");
}

// The stored binning type is replaced by one derived from the calibration size relative to the raw
// size; in the cases, 320x240 of 640x480 gives 3, width halved only gives 1, height halved only
// gives 2, both quartered gives 4, and full size or a zero width gives 0.
TEST(CaliHeader, BinningTypeCorrectedFromSizes) {
    struct Case {
        uint16_t w, h, rw, rh;
        uint8_t stored, want;
    } cases[] = {{320, 240, 640, 480, 0, 3}, {320, 480, 640, 480, 0, 1}, {640, 240, 640, 480, 0, 2},
                 {160, 120, 640, 480, 0, 4}, {640, 480, 640, 480, 3, 0}, {640, 480, 640, 480, 0, 0},
                 {0, 480, 640, 480, 2, 0}};
    for (const Case& c : cases) {
        CALI_COMMON_PARAS h{};
        h.usCaliWidth = c.w;
        h.usCaliHeight = c.h;
        h.usPixelRawResoWidth = c.rw;
        h.usPixelRawResoHeight = c.rh;
        h.ucCaliBinningType = c.stored;
        std::string log;
        CALI_LOG l{nullptr, 0, &log};
        GLB_CheckAndCorrectCaliBinningType(&h, &l);
        EXPECT_EQ(h.ucCaliBinningType, c.want);
        // Nothing is logged when the stored type already matches the derived one; any correction
        // logs the old value, both calibration sizes and the new value.
        if (c.stored == c.want) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(log, "\nAbnormal in calibration file:\n------ eCaliBinningMode = " +
                               std::to_string(c.stored) + "\n       but usCaliHeight = " +
                               std::to_string(c.h) + ", usCaliWidth = " + std::to_string(c.w) +
                               "\n------ Notice: eCaliBinningMode has been corrected as " +
                               std::to_string(c.want) + "\n");
        }
    }
}

// Each case breaks one geometry field: width 0, height 481, raw width 641, raw height 0, start X
// 16 with raw width 16, start Y 12 with raw height 12; each must reject the whole blob.
TEST(CaliHeader, GeometryChecksRejectTheBlob) {
    struct Case {
        uint16_t w, h, rw, rh, sx, sy;
        const char* text;
    } cases[] = {
        {0, 12, 16, 12, 0, 0, "usCaliWidth or usCaliHeight invalid"},
        {16, 481, 16, 12, 0, 0, "usCaliWidth or usCaliHeight invalid"},
        {16, 12, 641, 12, 0, 0, "usCaliPixelRawResoWidth or usCaliPixelRawResoHeight invalid"},
        {16, 12, 16, 0, 0, 0, "usCaliPixelRawResoWidth or usCaliPixelRawResoHeight invalid"},
        {16, 12, 16, 12, 16, 0, "usCaliPixelRoiStartX or usCaliPixelRoiStartY invalid"},
        {16, 12, 16, 12, 0, 12, "usCaliPixelRoiStartX or usCaliPixelRoiStartY invalid"},
    };
    for (const Case& c : cases) {
        CaliWriter w = small(true);
        auto& h = w.header();
        h.width = c.w, h.height = c.h, h.rawWidth = c.rw, h.rawHeight = c.rh;
        h.startX = c.sx, h.startY = c.sy;
        Loaded l(w.build(), {100});
        EXPECT_FALSE(l.ok);
        // Only the presence of the failure line is checked, since other text may be logged around
        // it.
        EXPECT_NE(l.log.find(std::string("\nCalibration file load failed: ") + c.text + "\n"),
                  std::string::npos)
            << l.log;
        EXPECT_EQ(l.s.t.rec[0], nullptr);  // nothing loaded
    }
}

// Maps each of four working frequencies to the index of a calibrated frequency, or -1; with 80 and
// 100 calibrated, 99.6 and 100.0 map to index 1 and 80.0 to 0, but 100.2 maps to none.
TEST(CaliHeader, FrequencyMapping) {
    CALI_COMMON_PARAS h{};
    h.eVersion = CALI_PARAS_V3_1;
    h.ucCaliModFreqsNum = 2;
    h.usCaliModFreqMHZ[0] = 80;
    h.usCaliModFreqMHZ[1] = 100;
    const float freqs[4] = {99.6f, 100.0f, 100.2f, 80.0f};
    int8_t id[4];
    CALI_MapFrequencies(&h, freqs, id);
    EXPECT_EQ(id[0], 1);
    EXPECT_EQ(id[1], 1);
    EXPECT_EQ(id[2], -1);
    EXPECT_EQ(id[3], 0);
    // Version 3: only the first calibrated frequency, only the first slot that matches it.
    h.eVersion = CALI_PARAS_V3;
    // The first calibrated frequency is 80, so 100 gets -1 and only slot 1 gets 0; slot 2 also
    // holds 80 but stays -1.
    const float v3[4] = {100.0f, 80.0f, 80.0f, 0.0f};
    CALI_MapFrequencies(&h, v3, id);
    EXPECT_EQ(id[0], -1);
    EXPECT_EQ(id[1], 0);
    EXPECT_EQ(id[2], -1);
    // NaN, negative and huge working frequencies map to -1 rather than to any calibrated index,
    // and the 80 in slot 3 still maps to 0.
    const float nan[4] = {std::numeric_limits<float>::quiet_NaN(), -5.0f, 1e30f, 80.0f};
    CALI_MapFrequencies(&h, nan, id);
    EXPECT_EQ(id[0], -1);
    EXPECT_EQ(id[3], 0);
}

TEST(CaliLoad, EveryBlockReadsBackAsWritten) {
    for (bool v31 : {false, true}) {
        SCOPED_TRACE(v31 ? "3.1" : "3");
        CaliWriter w = small(v31, {100, 80});
        const float P = 0.1f;
        // Version 3 calibrates only the slot of its first frequency.
        const int a = v31 ? 1 : 0;
        w.setBlock(
            CaliBlock::T, a,
            Korvane::caliTBlock(v31, 1, 1, 31.5f, 42.5f, P, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        w.setBlock(CaliBlock::OFS, a, Korvane::caliOFSBlock(v31, -7.5f, {1.5f, 2.5f}));
        std::vector<int16_t> lut = {3, -4, 5, -6};
        w.setBlock(CaliBlock::WIG, a, Korvane::caliWIGLutBlock(v31, P, 2, 3, 700, 50, lut));
        if (v31)
            w.setBlock(CaliBlock::WIG, 0,
                       Korvane::caliWIGFitBlock(v31, P, 2, {0.01f, 1, 2, 3, 4, 5, 6, 7}));
        // The working frequencies are ordered so that calibrated index a lands in working slot 1
        // in both layouts: for 3.1 slot 1 is 80 (index 1), for 3 slot 1 is 100 (index 0); so
        // rec[1] holds the custom T, OFS and WIG blocks in both runs.
        Loaded l(w.build(), v31 ? std::initializer_list<float>{100, 80}
                                : std::initializer_list<float>{80, 100});
        ASSERT_TRUE(l.ok) << l.log;
        const CaliStore& s = l.s;
        ASSERT_NE(s.bp.rec[0], nullptr);
        EXPECT_EQ(s.bp.rec[0]->uiValidBPCnt, 1u);
        EXPECT_EQ(s.bp.rec[0]->pcoor2sBPList[0].sX, 1);
        EXPECT_EQ(s.bp.rec[0]->pcoor2sBPList[0].sY, 1002);
        EXPECT_EQ(s.bp.rec[0]->psBPRowsList[0], 1005);
        EXPECT_EQ(s.bp.rec[0]->psBPColsList[0], 1007);
        ASSERT_NE(s.len.rec[0], nullptr);
        EXPECT_FLOAT_EQ(s.len.rec[0]->fLenParas[2], 319.5f);
        EXPECT_FLOAT_EQ(s.len.rec[0]->fLenParasOut[3], 239.5f);
        ASSERT_NE(s.t.rec[1], nullptr);
        EXPECT_EQ(s.t.succ[1], 1);
        // In version 3 working slot 0 (80) has no calibration, so it gets no T record; 3.1
        // calibrates 80 too.
        EXPECT_EQ(s.t.rec[0] != nullptr, v31);
        EXPECT_EQ(s.t.rec[1]->usCaliModFreqMHZ, v31 ? 80 : 100);
        EXPECT_FLOAT_EQ(s.t.rec[1]->fTSensor, 31.5f);
        EXPECT_FLOAT_EQ(s.t.rec[1]->fTDriver, 42.5f);
        EXPECT_EQ(s.t.rec[1]->ucFitMode, 3);
        EXPECT_FLOAT_EQ(s.t.rec[1]->fTempFitParas[9], 10.0f);
        EXPECT_FLOAT_EQ(s.t.rec[1]->fErrPrecisionMM, P);
        // The driver type is taken from the T block only in the 3.1 layout; version 3 leaves it
        // unknown.
        EXPECT_EQ(l.v.eTDriverType, v31 ? T_DRIVER_GUANGZI3021 : T_DRIVER_UNKNOWN);
        ASSERT_NE(s.ofs.rec[1], nullptr);
        EXPECT_FLOAT_EQ(s.ofs.rec[1]->fOffsetGlobalMM, -7.5f);
        // Two block offsets were written, and 3.1 reports 2, while the version 3 layout reports 16
        // here.
        EXPECT_EQ(s.ofs.rec[1]->ucBlockOffsetLen, v31 ? 2 : 16);
        EXPECT_FLOAT_EQ(s.ofs.rec[1]->pfOffsetBlocksMM[1], 2.5f);
        ASSERT_NE(s.wig.rec[1], nullptr);
        EXPECT_EQ(s.wig.rec[1]->ucCaliFileType, 1);
        EXPECT_EQ(s.wig.rec[1]->usLUTLen, 4);
        EXPECT_EQ(s.wig.rec[1]->ucDistIntZoomMultiple, 2);
        EXPECT_EQ(s.wig.rec[1]->ucErrIntZoomMultiple, 3);
        EXPECT_EQ(s.wig.rec[1]->usLUT_StartDistMM, 700);
        EXPECT_EQ(s.wig.rec[1]->ucLUT_StepDistMM, 50);
        EXPECT_EQ(s.wig.rec[1]->psLUT_ErrMM[3], -6);
        if (v31) {
            ASSERT_NE(s.wig.rec[0], nullptr);
            EXPECT_EQ(s.wig.rec[0]->ucCaliFileType, 2);
            EXPECT_EQ(s.wig.rec[0]->ucFitParasLen, 8);
            EXPECT_FLOAT_EQ(s.wig.rec[0]->fWigFitParas[7], 7.0f);
        }
        // Version 3 has an FPPN record only for working slot 1; every record must point at the
        // single image held in fppnImage rather than a copy of its own.
        for (int f = v31 ? 0 : 1; f < 2; ++f) {
            ASSERT_NE(s.fppn.rec[f], nullptr);
            EXPECT_EQ(s.fppn.rec[f]->ucCaliFileType, 3);
            EXPECT_EQ(s.fppn.rec[f]->ucFitMode, 2);
            EXPECT_EQ(s.fppn.rec[f]->pFPPNErrImgMM, s.fppnImage->pFPPNErrImgMM);  // shared
        }
        // The image element type read back depends on the layout: 32-bit float for 3.1, the 8-bit
        // type for version 3.
        EXPECT_EQ(s.fppnImage->eFPPNErrImgType, v31 ? FPPN_ERR_IMG_32F : FPPN_ERR_IMG_8C);
        ASSERT_NE(s.fpn.rec[0], nullptr);
        EXPECT_EQ(s.fpn.rec[0]->ucCaliFileType, 1);
        EXPECT_EQ(s.fpn.rec[0]->psCaliFPNErr[kW - 1], 2);
        ASSERT_NE(s.reg.rec[0], nullptr);
        EXPECT_FLOAT_EQ(s.reg.rec[0]->fTranslationMatrix[0], 10.0f);
        EXPECT_EQ(s.reg.rec[0]->bIsRgbCameraLeft, 1);
        // The mask, luma and phase FPPN blocks are read only from the 3.1 layout; version 3 leaves
        // the mask record empty.
        if (v31) {
            ASSERT_NE(s.mask.rec[0], nullptr);
            EXPECT_EQ(s.mask.rec[0]->pucCaliMaskImg[kW * kH - 1], 0);
            ASSERT_NE(s.luma.rec[0], nullptr);
            EXPECT_EQ(s.luma.rec[0]->ucBlockXpixel, 4);
            EXPECT_FLOAT_EQ(s.luma.rec[0]->fLumaFitParas[11], 1.0f);
            ASSERT_NE(s.phase.rec[0], nullptr);
            EXPECT_EQ(s.phase.rec[0]->usPhaseFPPNParas[kW * kH - 1], 2050);
        } else {
            EXPECT_EQ(s.mask.rec[0], nullptr);
        }
        // The loader counts the bytes it allocates for records in handleBytes;
        // ReleaseGivesBackEveryByte checks it returns to zero.
        EXPECT_GT(s.handleBytes, 0u);
    }
}

namespace {
// Load flag and record of one block kind (slot 0) in a store.
struct Outcome {
    uint32_t flag;
    bool loaded;
};
// Reads the slot-0 flag and whether a slot-0 record exists for one block kind; kinds not listed
// give {0, false}.
Outcome outcome(const CaliStore& s, CaliBlock k) {
    switch (k) {
        case CaliBlock::BP:
            return {s.bp.flag[0], s.bp.rec[0] != nullptr};
        case CaliBlock::MASK:
            return {s.mask.flag[0], s.mask.rec[0] != nullptr};
        case CaliBlock::LEN:
            return {s.len.flag[0], s.len.rec[0] != nullptr};
        case CaliBlock::T:
            return {s.t.flag[0], s.t.rec[0] != nullptr};
        case CaliBlock::OFS:
            return {s.ofs.flag[0], s.ofs.rec[0] != nullptr};
        case CaliBlock::FPPN:
            return {s.fppn.flag[0], s.fppn.rec[0] != nullptr};
        case CaliBlock::WIG:
            return {s.wig.flag[0], s.wig.rec[0] != nullptr};
        case CaliBlock::FPN:
            return {s.fpn.flag[0], s.fpn.rec[0] != nullptr};
        case CaliBlock::LUMA:
            return {s.luma.flag[0], s.luma.rec[0] != nullptr};
        case CaliBlock::PHASE_FPPN:
            return {s.phase.flag[0], s.phase.rec[0] != nullptr};
        case CaliBlock::REG:
            return {s.reg.flag[0], s.reg.rec[0] != nullptr};
        default:
            return {0, false};
    }
}
// The eleven kinds outcome() handles, used to check that a failure in one block leaves every other
// block loaded.
const CaliBlock kV31Blocks[] = {CaliBlock::BP,         CaliBlock::MASK, CaliBlock::LEN,
                                CaliBlock::T,          CaliBlock::OFS,  CaliBlock::FPPN,
                                CaliBlock::WIG,        CaliBlock::FPN,  CaliBlock::LUMA,
                                CaliBlock::PHASE_FPPN, CaliBlock::REG};
// For each kind, the failure bit expected when the block's index is not below the module count
// (modid), when its offset lies at the declared end (firstbyte), and when its valid flag is 0
// (valid). The same value means different things across kinds, e.g. 0x200 is modid for BP but
// firstbyte for MASK, so flags are compared only within one kind.
struct Bits {
    CaliBlock k;
    uint32_t modid, firstbyte, valid;
};
const Bits kBits[] = {
    {CaliBlock::BP, 0x200, 0x400, 0x800},     {CaliBlock::MASK, 0x100, 0x200, 0x400},
    {CaliBlock::LEN, 0x200, 0x400, 0x800},    {CaliBlock::T, 0x200, 0x400, 0x800},
    {CaliBlock::OFS, 0x100, 0x200, 0x400},    {CaliBlock::FPPN, 0x200, 0x400, 0x800},
    {CaliBlock::WIG, 0x200, 0x400, 0x800},    {CaliBlock::FPN, 0x20, 0x100, 0x200},
    {CaliBlock::LUMA, 0x40, 0x200, 0x400},    {CaliBlock::PHASE_FPPN, 0x40, 0x200, 0x400},
    {CaliBlock::REG, 0x4000, 0x2000, 0x8000},
};
}  // namespace

TEST(CaliLoad, EachCommonCheckAloneWhileOthersLoad) {
    for (const Bits& b : kBits) {
        SCOPED_TRACE(static_cast<int>(b.k));
        // k is this kind's position among the blocks of the 3.1 layout that small(true) writes.
        const int k = Korvane::caliBlockIndex(true, b.k, 1);
        {  // valid flag 0
            CaliWriter w = small(true);
            // Clearing only this block's valid flag must leave the blob accepted and the other
            // blocks loaded.
            w.setValid(k, 0);
            Loaded l(w.build(), {100});
            ASSERT_TRUE(l.ok);
            EXPECT_EQ(outcome(l.s, b.k).flag, b.valid);
            EXPECT_FALSE(outcome(l.s, b.k).loaded);
            for (CaliBlock o : kV31Blocks) {
                if (o != b.k) {
                    EXPECT_TRUE(outcome(l.s, o).loaded)
                        << static_cast<int>(o) << " flag " << outcome(l.s, o).flag;
                }
            }
        }
        {  // offset at the declared end
            CaliWriter w = small(true);
            // One build gives the total length; pointing the block's offset at it puts its first
            // byte exactly at the declared end.
            const uint32_t total = static_cast<uint32_t>(w.build().size());
            w.overrideOffset(k, total);
            Loaded l(w.build(), {100});
            EXPECT_EQ(outcome(l.s, b.k).flag, b.firstbyte);
        }
        {  // block count below the index
            CaliWriter w = small(true);
            // A module count of k makes indices 0 to k-1 readable, so block k itself fails with
            // its modid bit.
            w.overrideModuleCount(static_cast<uint8_t>(k));
            if (k == 0)
                continue;  // M = 0 rejects the header
            Loaded l(w.build(), {100});
            EXPECT_EQ(outcome(l.s, b.k).flag, b.modid);
        }
    }
    // A working frequency without calibration: CALI_FREQ where the module has it.
    Loaded l(small(true).build(), {90});
    // Working frequency 90 is not calibrated, so T, OFS, WIG and FPPN each set their own frequency
    // bit, while BP is still loaded.
    EXPECT_EQ(l.s.t.flag[0], 0x1000u);
    EXPECT_EQ(l.s.ofs.flag[0], 0x800u);
    EXPECT_EQ(l.s.wig.flag[0], 0x1000u);
    EXPECT_EQ(l.s.fppn.flag[0], 0x200u);
    EXPECT_TRUE(l.s.bp.rec[0]);
    // More than four calibrated frequencies: the header is read (offsets behind the frequency
    // arrays still right) but every block fails with MODID.
    Loaded l5(small(true, {100, 90, 80, 70, 60}).build(), {100});
    EXPECT_TRUE(l5.ok);
    EXPECT_EQ(l5.h.usCaliWidth, kW);
    // 0x200 for T and 0x4000 for REG are the modid bits from kBits.
    EXPECT_EQ(l5.s.t.flag[0], 0x200u);
    EXPECT_EQ(l5.s.reg.flag[0], 0x4000u);
}

// Cuts the blob at every byte strictly inside every block, in both layouts, and requires the load
// to still report success each time; the 4x3 geometry keeps the number of loads small.
TEST(CaliLoad, TruncationAtEveryByteOfEveryBlock) {
    for (bool v31 : {false, true}) {
        CaliWriter w = Korvane::caliFullWriter(v31, {100}, 4, 3);
        const std::vector<uint8_t> full = w.build();
        const int M = Korvane::caliBlockCount(v31, 1);
        for (int k = 0; k < M; ++k) {
            const uint32_t begin = w.offsetOf(k);
            // The last block ends at the end of the blob, since no offset follows it.
            const uint32_t end = k + 1 < M ? w.offsetOf(k + 1) : uint32_t(full.size());
            for (uint32_t cut = begin + 1; cut < end; ++cut) {
                // Exactly the declared bytes are held, so a read past them is caught by ASan.
                CaliWriter t = w;
                t.overrideLength(cut);
                std::vector<uint8_t> b = t.build();
                b.resize(cut);
                Loaded l(b, {100});
                ASSERT_TRUE(l.ok) << k << " " << cut;
            }
        }
    }
}

TEST(CaliLoad, TruncatedBlockFailsWithFirstByteBit) {
    CaliWriter w = small(true);
    const int k = Korvane::caliBlockIndex(true, CaliBlock::REG, 1);
    w.setValid(Korvane::caliBlockIndex(true, CaliBlock::LUMA, 1), 0);
    w.setValid(Korvane::caliBlockIndex(true, CaliBlock::PHASE_FPPN, 1), 0);
    w.build();
    // Only the first 20 bytes of REG stay inside the declared length, so REG must fail with its
    // firstbyte bit (0x2000 in kBits) while T, placed before it, still loads.
    const uint32_t end = w.offsetOf(k) + 20;
    w.overrideLength(end);
    std::vector<uint8_t> b = w.build();
    b.resize(end);
    Loaded l(b, {100});
    EXPECT_EQ(l.s.reg.flag[0], 0x2000u);
    EXPECT_TRUE(l.s.t.rec[0]);
}

TEST(CaliLoad, FppnOutcomeRules) {
    using Korvane::CaliFPPNFit;
    using Korvane::CaliFPPNImage;
    const std::string head = "\nCalibration file load abnormal of FPPN:\n";
    // Image with zoom 1, element type 1 and every pixel 3.0; zoom0 and badType each break one
    // field so the image part fails while the fit part can still load.
    CaliFPPNImage img{1, 1, std::vector<double>(kW * kH, 3.0)};
    CaliFPPNImage zoom0 = img;
    zoom0.zoom = 0;
    CaliFPPNImage badType = img;
    badType.elemType = 7;
    struct Case {
        const char* name;
        uint8_t type, source, fitMode;
        std::optional<CaliFPPNImage> image;
        int wantType;  // -1 = fails
        uint32_t flag;
        std::string log;
    } cases[] = {
        {"both", 3, 0, 2, img, 3, 0, ""},
        {"image only", 1, 0, 0, img, 1, 0, ""},
        {"fit only", 2, 0, 3, std::nullopt, 2, 0, ""},
        {"both, fit bad", 3, 0, 1, img, 1, 0,
         head + "------ ucCaliFileType = 3\n       but FitParas load failed!\n"},
        {"both, zoom 0", 3, 0, 2, zoom0, 2, 0,
         head + "------ ucCaliFileType = 3\n       but pcFPPNErrImg load failed!\n"},
        {"both, bad width", 3, 0, 2, badType, 2, 0,
         head + "------ ucCaliFileType = 3\n       but pcFPPNErrImg load failed!\n"
                "       invalid ucImgBitWidth = 7\n"},
        {"neither", 3, 0, 0, zoom0, -1, 0x60000,
         head + "------ ucCaliFileType = 3\n------ both pcFPPNErrImg & FitParas load failed!\n"},
        {"side blob", 3, 1, 2, std::nullopt, 2, 0,
         head + "------ FPPN_ucFPPNErrImgType = 1, but pcInCaliParasFPPN = NULL\n" + head +
             "------ ucCaliFileType = 3\n       but pcFPPNErrImg load failed!\n"},
        {"source 2", 2, 2, 2, std::nullopt, 2, 0, head + "------ ucFPPNErrImgType = 2(>1)\n"},
        {"type 4", 4, 0, 2, std::nullopt, -1, 0x4000, ""},
    };
    for (const Case& c : cases) {
        CaliWriter w = small(true);
        w.setBlock(CaliBlock::FPPN, 0,
                   Korvane::caliFPPNBlock(true, c.type, c.source, 0, {CaliFPPNFit{c.fitMode, {1}}},
                                          c.image));
        Loaded l(w.build(), {100});
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.s.fppn.flag[0], c.flag);
        if (c.wantType < 0) {
            EXPECT_EQ(l.s.fppn.rec[0], nullptr);
        } else {
            ASSERT_NE(l.s.fppn.rec[0], nullptr);
            EXPECT_EQ(l.s.fppn.rec[0]->ucCaliFileType, c.wantType);
        }
        // Only the log from the first FPPN message onward is compared, so messages from other
        // blocks do not affect the case, and an empty string means no FPPN message at all.
        const size_t at = l.log.find(head);
        EXPECT_EQ(at == std::string::npos ? "" : l.log.substr(at), c.log);
    }
}

TEST(CaliLoad, FppnImageOfEachElementTypeAndItsMean) {
    // Element types 0, 1 and 2 are read back as int8, int16 and float, matching the casts in at().
    for (uint8_t et : {0, 1, 2}) {
        Korvane::CaliFPPNImage img{2, et, {}};
        for (int i = 0; i < kW * kH; ++i)
            img.values.push_back((i % 5) - 2 + (et == 2 ? 0.5 : 0));
        CaliWriter w = small(true);
        w.setBlock(CaliBlock::FPPN, 0, Korvane::caliFPPNBlock(true, 1, 0, 0, {{0, {}}}, img));
        Loaded l(w.build(), {100});
        ASSERT_NE(l.s.fppnImage, nullptr);
        EXPECT_EQ(l.s.fppn.rec[0]->ucIntZoomMultiple, 2);
        EXPECT_EQ(l.s.fppnImage->eFPPNErrImgType, et);
        auto at = [&](const void* p, int i) -> double {
            if (et == 0)
                return static_cast<const int8_t*>(p)[i];
            if (et == 1)
                return static_cast<const int16_t*>(p)[i];
            return static_cast<const float*>(p)[i];
        };
        for (int i = 0; i < kW * kH; ++i)
            ASSERT_EQ(at(l.s.fppnImage->pFPPNErrImgMM, i), img.values[i]);
        // Interior pixel (5, 5): mean of the 3 x 3 window (integer parts for floats).
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += std::trunc(img.values[(5 + dy) * kW + 5 + dx]);
        // Worked value at (5, 5) with kW = 16: the nine integer values sum to -3, and -3 / 9
        // truncates to 0; for floats the truncated values sum to 2, also giving 0. The filter must
        // be within 1 of that.
        EXPECT_NEAR(at(l.s.fppnImage->pFPPNErrImgMMFilter, 5 * kW + 5), std::trunc(sum / 9), 1.0);
    }
}

// Each case replaces the slot-0 block of a 3.1 blob with one bad block and expects that kind's
// specific bit and no record; the WIG type case is a single byte holding 3.
TEST(CaliLoad, BlockChecksAndEdgeCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lenZero[9] = {500, 0, 320, 240, 0, 0, 0, 0, 0};
    const float lenNan[9] = {500, 500, nan, 240, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        CaliBlock k;
        std::vector<uint8_t> block;
        uint32_t flag;
    } cases[] = {
        {"LEN fy 0", CaliBlock::LEN, Korvane::caliLENBlock(lenZero, 1), 0x1000},
        {"LEN NaN", CaliBlock::LEN, Korvane::caliLENBlock(lenNan, 1), 0x1000},
        {"T sensor type", CaliBlock::T, Korvane::caliTBlock(true, 2, 0, 0, 0, 0, 1, {}), 0x2000},
        {"T driver type", CaliBlock::T, Korvane::caliTBlock(true, 1, 4, 0, 0, 0, 1, {}), 0x2000},
        {"T fit mode", CaliBlock::T, Korvane::caliTBlock(true, 1, 1, 0, 0, 0, 4, {}), 0x8000},
        {"T NaN coef", CaliBlock::T, Korvane::caliTBlock(true, 1, 1, 0, 0, 0, 1, {nan}), 0x8000},
        {"T NaN temp", CaliBlock::T, Korvane::caliTBlock(true, 1, 1, nan, 0, 0, 1, {}), 0x800},
        {"OFS NaN", CaliBlock::OFS, Korvane::caliOFSBlock(true, 1, {nan}), 0x400},
        {"WIG type", CaliBlock::WIG, {3}, 0x4000},
        {"WIG len 0", CaliBlock::WIG, Korvane::caliWIGLutBlock(true, 0, 1, 1, 0, 1, {}), 0x10000},
        {"WIG dist zoom 0", CaliBlock::WIG, Korvane::caliWIGLutBlock(true, 0, 0, 1, 0, 1, {1}),
         0x20000},
        {"WIG err zoom 0", CaliBlock::WIG, Korvane::caliWIGLutBlock(true, 0, 1, 0, 0, 1, {1}),
         0x20000},
        {"WIG step 0", CaliBlock::WIG, Korvane::caliWIGLutBlock(true, 0, 1, 1, 0, 0, {1}), 0x80000},
        {"WIG fit mode", CaliBlock::WIG, Korvane::caliWIGFitBlock(true, 0, 3, {1}), 0x100000},
        {"WIG fit len 0", CaliBlock::WIG, Korvane::caliWIGFitBlock(true, 0, 2, {}), 0x200000},
        {"WIG fit len 101", CaliBlock::WIG,
         Korvane::caliWIGFitBlock(true, 0, 2, std::vector<float>(101, 1)), 0x200000},
        {"WIG fit NaN", CaliBlock::WIG, Korvane::caliWIGFitBlock(true, 0, 2, {1, nan}), 0x100000},
        {"MASK type", CaliBlock::MASK, Korvane::caliMaskImageBlock({}, 3), 0x800},
        {"FPN type 0", CaliBlock::FPN, Korvane::caliFPNBlock(true, 0, {}), 0x400},
        {"FPN type 3", CaliBlock::FPN, Korvane::caliFPNBlock(true, 3, {}), 0x400},
        {"LUMA type 2", CaliBlock::LUMA, Korvane::caliLUMABlock(2, 4, 4, {}), 0x20000},
        {"LUMA block 0", CaliBlock::LUMA, Korvane::caliLUMABlock(1, 0, 4, {}), 0x20000},
        {"LUMA type 4", CaliBlock::LUMA, Korvane::caliLUMABlock(4, 4, 4, {}), 0x4000},
    };
    for (const Case& c : cases) {
        CaliWriter w = small(true);
        w.setBlock(c.k, 0, c.block);
        Loaded l(w.build(), {100});
        EXPECT_EQ(outcome(l.s, c.k).flag, c.flag) << c.name;
        EXPECT_FALSE(outcome(l.s, c.k).loaded) << c.name;
    }
    // Version 3: a precision of 0 in the block.
    CaliWriter w3 = small(false);
    w3.setBlock(CaliBlock::T, 0, Korvane::caliTBlock(false, 1, 1, 0, 0, 0.0f, 1, {}));
    w3.setBlock(CaliBlock::WIG, 0, Korvane::caliWIGLutBlock(false, 0.0f, 1, 1, 0, 1, {1}));
    Loaded l3(w3.build(), {100});
    EXPECT_EQ(l3.s.t.flag[0], 0x4000u);
    EXPECT_EQ(l3.s.wig.flag[0], 0x8000u);
}

TEST(CaliLoad, ListsAndImages) {
    // Bad pixels: reading stops at the third entry (x = -5) and keeps the first two.
    CaliWriter w = small(true);
    // The entry with x = -2 is counted in the row list as 2004; reading stops at x = -5, so the
    // entry after it is dropped.
    w.setBlock(CaliBlock::BP, 0, Korvane::caliBPBlock({{2, 1003}, {-2, 2004}, {-5, 1}, {3, 1001}}));
    // Mask rows: limits from steps.
    w.setBlock(CaliBlock::MASK, 0,
               Korvane::caliMaskRowsBlock(2, std::vector<int8_t>(kH - 1, 1), 14,
                                          std::vector<int8_t>(kH - 1, -1)));
    // OFS with no block values: the global offset alone.
    w.setBlock(CaliBlock::OFS, 0, Korvane::caliOFSBlock(true, 4.0f, {}));
    w.setBlock(CaliBlock::FPN, 0,
               Korvane::caliFPNBlock(true, 2, std::vector<int16_t>(kW * kH, -9)));
    Loaded l(w.build(), {100});
    ASSERT_TRUE(l.s.bp.rec[0]);
    EXPECT_EQ(l.s.bp.rec[0]->uiValidBPCnt, 1u);
    EXPECT_EQ(l.s.bp.rec[0]->uiValidBPRowsCnt, 1u);
    EXPECT_EQ(l.s.bp.rec[0]->psBPRowsList[0], 2004);
    ASSERT_TRUE(l.s.mask.rec[0]);
    EXPECT_EQ(l.s.mask.rec[0]->pusMaskValidCoorXMinList[kH - 1], 2 + kH - 1);
    EXPECT_EQ(l.s.mask.rec[0]->pusMaskValidCoorXMaxList[kH - 1], 14 - (kH - 1));
    ASSERT_TRUE(l.s.ofs.rec[0]);
    EXPECT_EQ(l.s.ofs.rec[0]->ucBlockOffsetLen, 0);
    ASSERT_TRUE(l.s.fpn.rec[0]);
    EXPECT_EQ(l.s.fpn.rec[0]->psCaliFPNErr[kW * kH - 1], -9);

    // Mask image of a size that is not a multiple of 8: ceil(W * H / 8) bytes.
    CaliWriter m = Korvane::caliFullWriter(true, {100}, 5, 3);
    std::vector<uint8_t> bits = {0x01, 0x40};  // pixel 0 and pixel 14 valid
    m.setBlock(CaliBlock::MASK, 0, Korvane::caliMaskImageBlock(bits));
    Loaded lm(m.build(), {100});
    ASSERT_TRUE(lm.s.mask.rec[0]);
    // A set bit becomes 0 and a clear bit becomes 128: pixels 0 and 14 are 0 and pixel 1 is 128.
    EXPECT_EQ(lm.s.mask.rec[0]->pucCaliMaskImg[0], 0);
    EXPECT_EQ(lm.s.mask.rec[0]->pucCaliMaskImg[1], 128);
    EXPECT_EQ(lm.s.mask.rec[0]->pucCaliMaskImg[14], 0);
    // Version 3 LEN reads the skew only from blocks longer than 43 bytes.
    const float len[9] = {500, 500, 320, 240, 0, 0, 0, 0, 0};
    CaliWriter v3 = small(false);
    v3.setBlock(CaliBlock::LEN, 0, Korvane::caliLENBlock(len, 1, 0.5f));
    Loaded a(v3.build(), {100});
    // A LEN block written with a skew is long enough for version 3 to read it; without the skew
    // the field stays 0.
    EXPECT_FLOAT_EQ(a.s.len.rec[0]->fSkew, 0.5f);
    v3.setBlock(CaliBlock::LEN, 0, Korvane::caliLENBlock(len, 1, std::nullopt));
    Loaded b(v3.build(), {100});
    ASSERT_TRUE(b.s.len.rec[0]);
    EXPECT_FLOAT_EQ(b.s.len.rec[0]->fSkew, 0.0f);
    // Without depth phases the phase FPPN block is not read.
    CaliStore s;
    // The second argument 0 leaves out depth phases, and the load is run with a null log.
    GLB_FIXVAR v = CaliFixVars({100}, 0);
    const auto blob = small(true).build();
    EXPECT_TRUE(CALI_LoadCaliParas(C(blob), nullptr, nullptr, &s.targets, &v, nullptr));
    EXPECT_EQ(s.phase.rec[0], nullptr);
    // The block is skipped rather than failed, so its flag stays 0 and it has no record.
    EXPECT_EQ(s.phase.flag[0], 0u);
}

// After a load with two frequencies, releasing the targets must bring the allocation counter and
// each kind's byte count back to 0.
TEST(CaliLoad, ReleaseGivesBackEveryByte) {
    CaliStore s;
    GLB_FIXVAR v = CaliFixVars({100, 80});
    const auto blob = small(true, {100, 80}).build();
    ASSERT_TRUE(CALI_LoadCaliParas(C(blob), nullptr, nullptr, &s.targets, &v, nullptr));
    EXPECT_GT(s.handleBytes, 0u);
    CALI_ReleaseAll(&s.targets);
    EXPECT_EQ(s.handleBytes, 0u);
    EXPECT_EQ(s.fppn.bytes + s.wig.bytes + s.t.bytes + s.ofs.bytes + s.bp.bytes, 0u);
}
