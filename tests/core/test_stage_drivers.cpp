// The stage drivers against their tables: information lines, sub-image geometry, the frame
// cut of every accepted sub work mode, the dynamic parameters, the millimetre conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cali_algo.h"
#include "log_wrapper.h"
#include "pp_algo.h"

namespace {

using namespace QySdk;

TEST(CaliStage, AddInfoLinesAndGeometry) {
    Logger::GetInstance().SetLogLevel("off", true);
    CaliAlgo& c = CaliAlgo::GetInstance();
    const struct {
        uint32_t w, h, lines;
    } lines[] = {{240, 180, 1}, {100, 75, 5}, {80, 60, 2}, {0, 180, 0}};
    for (const auto& r : lines)
        EXPECT_EQ(c.CalcAddInfoLines(r.w, r.h), r.lines) << r.w << "x" << r.h;

    const struct {
        ROI roi;
        BinningMode bin;
        uint16_t w, h, a;
    } geo[] = {{{640, 480, 0, 0, 1, 1}, BINNING_MODE_NONE, 640, 481, 1},
               {{640, 480, 0, 0, 1, 1}, BINNING_MODE_4x4, 320, 241, 1},
               {{100, 75, 0, 0, 3, 1}, BINNING_MODE_NONE, 32, 0, 0},
               {{640, 480, 0, 0, 33, 1}, BINNING_MODE_NONE, 0, 0, 0},
               {{640, 480, 1, 0, 1, 1}, BINNING_MODE_NONE, 0, 0, 0}};
    for (const auto& g : geo) {
        uint16_t w = 9, h = 9;
        const uint16_t a = c.CalcSinglePhaseResolution(g.roi, g.bin, w, h);
        EXPECT_EQ(w, g.w);
        if (g.h != 0) {
            EXPECT_EQ(h, g.h);
        }
        if (g.a != 0) {
            EXPECT_EQ(a, g.a);
        }
    }
}

TEST(CaliStage, FrameCutOfDoubleFrequency240x180) {
    Logger::GetInstance().SetLogLevel("off", true);
    CaliAlgo& c = CaliAlgo::GetInstance();
    c.inImgWidth_ = 240;
    c.inImgHeight_ = 180;
    c.workMode_ = WORK_MODE_DOUBLE_FREQ;
    c.subWorkMode_ = SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG;
    c.algoUseCase_ = c.FillUseCase(1, 11);
    c.depthPhaseNum_ = 4;
    EXPECT_EQ(c.algoUseCase_, CORR_USECASE_ID_DF_GRAY_BG);
    std::vector<uint8_t> raw(868864);
    auto buf = std::make_shared<ImageBuffer>();
    buf->mapInfo.framesNum = 2;
    buf->mapInfo.detail.addInfoLines = 1;
    buf->mapInfo.detail.phasesNum = 5;
    buf->mapInfo.detail.fmt = PIXEL_FORMAT_RAW12;
    buf->buf[IMAGE_SLOT_RAW] = {raw.data(), static_cast<uint32_t>(raw.size())};
    CORR_INDATAS in{};
    ASSERT_EQ(c.fillInputBuffers(&in, buf), STATUS_OK);
    ASSERT_EQ(in.ucInImagesNum, 10);
    const size_t offsets[10] = {0,      86880,  173760, 260640, 347520,
                                434432, 521312, 608192, 695072, 781952};
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(in.pcInSubframes[j] - reinterpret_cast<char*>(raw.data()),
                  static_cast<ptrdiff_t>(offsets[j]))
            << j;
        EXPECT_EQ(in.pcInEbds[j] - in.pcInSubframes[j], 86400) << j;
    }
    // A raw slot one byte short of the last sub-image: the cut is refused, never past the end.
    buf->buf[IMAGE_SLOT_RAW].size = 868863 - 128;
    EXPECT_NE(c.fillInputBuffers(&in, buf), STATUS_OK);
}

// Every accepted sub work mode, 240 x 180 (one add-information line: sub-images of 86880 bytes,
// the record line 86400 bytes in), each MIPI frame at its 128-byte aligned place. Offsets of
// each library input from the start of the raw slot; modes whose placement is not settled are
// refused.
TEST(CaliStage, FrameCutTable) {
    Logger::GetInstance().SetLogLevel("off", true);
    CaliAlgo& c = CaliAlgo::GetInstance();
    constexpr size_t S = 86880;
    const struct {
        TofWorkMode wm;
        TofFrameWorkMode sm;
        uint32_t frames, perFrame;  // MIPI frames, sub-images per MIPI frame
        size_t rawBytes;
        std::vector<size_t> offsets;  // empty: refused
    } rows[] = {
        {WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_4PHASE, 1, 4, 4 * S, {0, S, 2 * S, 3 * S}},
        {WORK_MODE_SINGLE_FREQ,
         SUB_MODE_SINGLE_FREQ_4PHASE_GRAY,
         1,
         5,
         5 * S,
         {0, S, 2 * S, 3 * S, 4 * S}},
        {WORK_MODE_SINGLE_FREQ,
         SUB_MODE_SINGLE_FREQ_4PHASE_BG,
         1,
         5,
         5 * S,
         {0, S, 2 * S, 3 * S, 4 * S}},
        {WORK_MODE_SINGLE_FREQ,
         SUB_MODE_SINGLE_FREQ_BG_GRAY_BG_4PHASE,
         1,
         7,
         7 * S,
         {0, S, 2 * S, 3 * S, 4 * S, 5 * S, 6 * S}},
        {WORK_MODE_SINGLE_FREQ,
         SUB_MODE_SINGLE_FREQ_BG_4PHASE_BG_GRAY,
         1,
         7,
         7 * S,
         {0, S, 2 * S, 3 * S, 4 * S, 5 * S, 6 * S}},
        // 4 x 86880 = 347520 is already a multiple of 128.
        {WORK_MODE_DOUBLE_FREQ,
         SUB_MODE_DOUBLE_FREQ_4PHASE,
         2,
         4,
         2 * 347520,
         {0, S, 2 * S, 3 * S, 347520, 347520 + S, 347520 + 2 * S, 347520 + 3 * S}},
        // 5 x 86880 = 434400 rounds up to 434432.
        {WORK_MODE_DOUBLE_FREQ,
         SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG,
         2,
         5,
         2 * 434432,
         {0, S, 2 * S, 3 * S, 4 * S, 434432, 434432 + S, 434432 + 2 * S, 434432 + 3 * S,
          434432 + 4 * S}},
        {WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_2PHASE, 1, 4, 4 * S, {}},
        {WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_4PHASE_GRAY_5BG, 1, 10, 10 * S, {}},
        {WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_GRAY_BG_4PHASE_BG, 1, 8, 8 * S, {}},
        {WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_5BG, 2, 10, 20 * S, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "work mode " << r.wm << " sub mode " << r.sm);
        c.inImgWidth_ = 240;
        c.inImgHeight_ = 180;
        c.workMode_ = r.wm;
        c.subWorkMode_ = r.sm;
        c.algoUseCase_ = c.FillUseCase(r.wm, r.sm);
        c.depthPhaseNum_ = 4;
        std::vector<uint8_t> raw(r.rawBytes);
        auto buf = std::make_shared<ImageBuffer>();
        buf->mapInfo.framesNum = r.frames;
        buf->mapInfo.detail.addInfoLines = 1;
        buf->mapInfo.detail.phasesNum = r.perFrame;
        buf->mapInfo.detail.fmt = PIXEL_FORMAT_RAW12;
        buf->buf[IMAGE_SLOT_RAW] = {raw.data(), static_cast<uint32_t>(raw.size())};
        CORR_INDATAS in{};
        const Status st = c.fillInputBuffers(&in, buf);
        if (r.offsets.empty()) {
            EXPECT_NE(st, STATUS_OK);
            continue;
        }
        ASSERT_EQ(st, STATUS_OK);
        ASSERT_EQ(in.ucInImagesNum, r.offsets.size());
        for (size_t j = 0; j < r.offsets.size(); ++j) {
            EXPECT_EQ(in.pcInSubframes[j] - reinterpret_cast<char*>(raw.data()),
                      static_cast<ptrdiff_t>(r.offsets[j]))
                << j;
            EXPECT_EQ(in.pcInEbds[j] - in.pcInSubframes[j], 86400) << j;
        }
        for (size_t j = r.offsets.size(); j < 18; ++j)
            EXPECT_EQ(in.pcInSubframes[j], nullptr) << j;
        // One sub-image short: refused, never cut past the raw slot.
        buf->buf[IMAGE_SLOT_RAW].size = static_cast<uint32_t>(r.rawBytes - S);
        EXPECT_NE(c.fillInputBuffers(&in, buf), STATUS_OK);
    }
}

// The dynamic parameters the correction library receives from the algorithm configuration.
CORR_DYNPARA g_seenDyn{};
uint32_t g_dynSucc = 0;
const CorrLibrary kDynCapture{
    [](char* v) { v[0] = '\0'; },
    [](CORR_FIXPARA*, uint32_t* s, uint32_t* a, uint8_t, uint8_t) -> void* {
        *s = *a = 0;
        return nullptr;
    },
    [](void*, CORR_DYNPARA* d, uint32_t* s, uint32_t* a, uint8_t) {
        g_seenDyn = *d;
        *s = g_dynSucc;
        *a = 0;
    },
    [](void*, CORR_INDATAS*, CORR_OUTDATAS*, uint32_t* s, uint32_t* a, uint8_t) { *s = *a = 0; },
    [](void** h, uint8_t) { *h = nullptr; },
    [](uint8_t, uint8_t) -> uint8_t { return 0; }};

TEST(CaliStage, DynamicParameterMapping) {
    Logger::GetInstance().SetLogLevel("off", true);
    CaliAlgo& c = CaliAlgo::GetInstance();
    c.SetLibrary(kDynCapture);
    const struct {
        const char* what;
        void (*set)(AlgoCfgParams&, TofConfig&);
        bool (*check)(const CORR_DYNPARA&);
    } rows[] = {
        {"switches pass through",
         [](AlgoCfgParams& a, TofConfig&) {
             a.corrParams.bCorrBP = 1;
             a.corrParams.bCorrLen = 0;
             a.corrParams.bCorrT = 1;
             a.corrParams.bCorrOFS = 1;
             a.corrParams.bCorrFPPN = 0;
             a.corrParams.bCorrWig = 1;
             a.corrParams.bCorrFPN = 1;
             a.corrParams.bCorrLUMA = 0;
             a.corrParams.bCorrMask = 1;
             a.corrParams.bLenFillInvalidPixels = 1;
             a.corrParams.bLenCutInvalidPixels = 0;
             a.corrParams.bCorrOffset = 1;
             a.corrParams.bAntiALI_Corr = 1;
             a.corrParams.bDeMotionBlur = 1;
         },
         [](const CORR_DYNPARA& d) {
             return d.ucEnableCorrBP == 1 && d.ucEnableCorrLen == 0 && d.ucEnableCorrT == 1 &&
                    d.ucEnableCorrOFS == 1 && d.ucEnableCorrFPPN == 0 && d.ucEnableCorrWig == 1 &&
                    d.ucEnableCorrFPN == 1 && d.ucEnableCorrLUMA == 0 && d.ucEnableCorrMask == 1 &&
                    d.ucEnableLenFillInvalidPixels == 1 && d.ucEnableLenCutInalidPixels == 0 &&
                    d.ucEnableCorrOffset == 1 && d.ucEnableDeALI == 1 &&
                    d.ucEnableDeMotionBlur == 1 && d.ucEnableCorrSingleDepth == 0 &&
                    d.ucEnableRegistration == 1;
         }},
        {"switches keep the low byte",
         [](AlgoCfgParams& a, TofConfig&) {
             a.corrParams.bCorrBP = 0x102;
             a.corrParams.bAE = 0x100;
         },
         [](const CORR_DYNPARA& d) { return d.ucEnableCorrBP == 2 && d.ucEnableAE == 0; }},
        {"offsets are 16-bit two's complement",
         [](AlgoCfgParams& a, TofConfig&) {
             a.corrParams.sOffsetCorrMM_F1 = 25;
             a.corrParams.sOffsetCorrMM_F2 = 0xFFFFFFF6u;
             a.corrParams.sOffsetCorrMM_F3 = 70000;
             a.corrParams.sOffsetCorrMM_F4 = 0;
         },
         [](const CORR_DYNPARA& d) {
             return d.sOffsetCorretion[0] == 25 && d.sOffsetCorretion[1] == -10 &&
                    d.sOffsetCorretion[2] == 4464 && d.sOffsetCorretion[3] == 0;
         }},
        {"AE window of a full sensor",
         [](AlgoCfgParams& a, TofConfig& t) {
             a.corrParams.bAE = 1;
             t.binningMode = BINNING_MODE_NONE;
         },
         [](const CORR_DYNPARA& d) {
             return d.ucEnableAE == 1 && d.usAERoiXMin == 160 && d.usAERoiYMin == 120 &&
                    d.usAERoiXMax == 480 && d.usAERoiYMax == 360 &&
                    d.usAEOverExposureThres == 240 && d.usAEOptAmpThres == 200 &&
                    d.usAEContrast == 100;
         }},
        {"AE window of 2x2 binning",
         [](AlgoCfgParams&, TofConfig& t) { t.binningMode = BINNING_MODE_2x2; },
         [](const CORR_DYNPARA& d) {
             return d.usAERoiXMin == 0 && d.usAERoiYMin == 0 && d.usAERoiXMax == 319 &&
                    d.usAERoiYMax == 239;
         }},
        {"distance and fusion threshold",
         [](AlgoCfgParams& a, TofConfig&) {
             a.corrParams.ucPresetMaxDistMM = 7500;
             a.corrParams.FusErrExpMinTsh = 35;
         },
         [](const CORR_DYNPARA& d) {
             return d.usPresetMaxDist == 7500 &&
                    std::fabs(d.fFusionErrorExpandMinTsh - 0.35f) < 1e-6f;
         }},
    };
    for (const auto& r : rows) {
        AlgoCfgParams a{};
        TofConfig t{};
        r.set(a, t);
        c.tofCfg_.binningMode = t.binningMode;
        g_seenDyn = CORR_DYNPARA{};
        g_dynSucc = 0;
        EXPECT_EQ(c.ConfigDynamicParams(a), STATUS_OK) << r.what;
        EXPECT_TRUE(r.check(g_seenDyn)) << r.what;
        EXPECT_EQ(c.enableAE_, g_seenDyn.ucEnableAE != 0) << r.what;
    }
    // A library that refuses the parameters fails the configuration.
    g_dynSucc = 1;
    EXPECT_NE(c.ConfigDynamicParams(AlgoCfgParams{}), STATUS_OK);
    c.tofCfg_.binningMode = BINNING_MODE_NONE;
    c.SetLibrary(linkedCorrLibrary());
}

TEST(PpStage, MillimetreConversion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        uint16_t v;
        float unit;
        uint16_t mm;
    } rows[] = {{6000, 0.25f, 1500}, {0, 0.25f, 0},    {50000, 1.5f, 65535},
                {6000, nan, 0},      {6000, -1.0f, 0}, {3, 0.5f, 1}};
    for (const auto& r : rows) {
        uint16_t d = r.v;
        PpAlgo::ConvertDepthToMM(&d, 1, r.unit);
        EXPECT_EQ(d, r.mm) << r.v << " x " << r.unit;
    }
    // Every pixel is converted, also the remainder of the five-part split.
    std::vector<uint16_t> img(1003, 4000);
    PpAlgo::ConvertDepthToMM(img.data(), img.size(), 0.25f);
    for (size_t i = 0; i < img.size(); ++i)
        ASSERT_EQ(img[i], 1000) << i;
}

}  // namespace
