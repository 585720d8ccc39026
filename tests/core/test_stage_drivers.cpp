// The stage drivers against their tables: information lines, sub-image geometry, the frame
// cut of every accepted sub work mode, the dynamic parameters, the millimetre conversion, and
// one step of each driver on a pipeline of the test's own: the depth-parameter trailer, the
// post-processing descriptors and output copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "algo_share.h"
#include "cali_algo.h"
#include "log_wrapper.h"
#include "pipeline_sync.h"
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
        {WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_2PHASE, 1, 2, 2 * S, {0, S}},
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
        c.depthPhaseNum_ = r.sm == SUB_MODE_SINGLE_FREQ_2PHASE ? 2 : 4;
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

// Guards B15: the post-processing region is the whole corrected image from (0, 0), wherever
// the sensor window starts.
PP_DYNPARA g_seenPpDyn{};
const PpLibrary kPpDynCapture{
    [](char* v) { v[0] = '\0'; },
    [](uint32_t* s, int, int, uint8_t, uint8_t) -> void* {
        *s = 0;
        return nullptr;
    },
    [](void*, PP_DYNPARA* d, int, int, uint32_t* s, uint32_t* a, uint8_t) {
        g_seenPpDyn = *d;
        *s = *a = 0;
    },
    [](void*, PP_DATAS*, uint32_t* s, uint32_t* a, uint8_t) { *s = *a = 0; },
    [](void** h, uint8_t) { *h = nullptr; }};

TEST(PpStage, RegionIsInImageCoordinates) {
    Logger::GetInstance().SetLogLevel("off", true);
    PpAlgo& pp = PpAlgo::GetInstance();
    pp.SetLibrary(kPpDynCapture);
    const struct {
        uint16_t xSize, ySize, xStart, yStart;
    } rows[] = {{640, 480, 0, 0}, {200, 150, 40, 30}, {320, 240, 320, 240}, {100, 75, 13, 7}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.xSize << "x" << r.ySize << " at " << r.xStart << "," << r.yStart);
        TofConfig cfg{};
        cfg.roi = {r.xSize, r.ySize, r.xStart, r.yStart, 1, 1};
        cfg.binningMode = BINNING_MODE_NONE;
        ASSERT_EQ(pp.ConfigInitalParams(cfg, AlgoCfgParams{}), STATUS_OK);
        g_seenPpDyn = PP_DYNPARA{};
        g_seenPpDyn.sXL = g_seenPpDyn.sYT = -1;
        ASSERT_EQ(pp.ConfigDynamicParams(AlgoCfgParams{}), STATUS_OK);
        const int w = r.xSize / 4 * 4;  // the sub-image width is a multiple of 4 columns
        EXPECT_EQ(g_seenPpDyn.sXL, 0);
        EXPECT_EQ(g_seenPpDyn.sYT, 0);
        EXPECT_EQ(g_seenPpDyn.sXR, w - 1);
        EXPECT_EQ(g_seenPpDyn.sYB, r.ySize - 1);
    }
    pp.SetLibrary(linkedPpLibrary());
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
    // Every 16-bit sample against the rule written out, unit after unit on one thread, so a
    // conversion kept from the previous unit (or a shortcut for a unit of 1) shows.
    std::vector<uint16_t> all(65536);
    // Also: just above 1 (products at the 65535 cap), infinities, the smallest subnormal.
    const float inf = std::numeric_limits<float>::infinity();
    const float above1 = std::nextafter(1.0f, 2.0f);
    const float tiny = std::numeric_limits<float>::denorm_min();
    for (const float unit : {1.0f, 0.25f, 0.0f, 1.5f, 1.0f, 0.1f, -0.5f, nan, 0.1f, 65535.0f,
                             above1, inf, -inf, tiny, 0.999999f}) {
        for (size_t v = 0; v < all.size(); ++v)
            all[v] = static_cast<uint16_t>(v);
        PpAlgo::ConvertDepthToMM(all.data(), all.size(), unit);
        for (size_t v = 0; v < all.size(); ++v) {
            const float mm = static_cast<float>(v) * unit;
            const uint16_t want = !(mm > 0.0f)      ? 0
                                  : mm >= 65535.0f ? 65535
                                                   : static_cast<uint16_t>(mm);
            ASSERT_EQ(all[v], want) << v << " x " << unit;
        }
    }
}

// ---- One step of each driver on pools cut for 240 x 180, double frequency with gray and
// background (two MIPI frames of five sub-images) ----

constexpr uint16_t kW = 240;
constexpr uint16_t kH = 180;
constexpr size_t kDepthBytes = size_t{kW} * kH * 2;  // the trailer starts here
constexpr uint16_t kCounts = 6000;                   // depth the correction double writes
constexpr float kUnit = 0.25f;                       // mm per count: 1500 mm
constexpr float kLens[5] = {211.5f, 212.25f, 119.5f, 89.75f, 1.0f};
constexpr int64_t kStampMs = 0x0123456789AB;  // time stamp in slot 9 of the raw buffer

// Correction double: fills depth and its information (also when it then reports failure, as a
// library may), with modulation frequencies other than the configured ones.
bool g_corrFail = false;
uint16_t g_corrW = 0, g_corrH = 0;
int g_corrHandle = 0;
const CorrLibrary kTrailerCorr{
    [](char* v) { v[0] = '\0'; },
    [](CORR_FIXPARA* fix, uint32_t* s, uint32_t* a, uint8_t, uint8_t) -> void* {
        g_corrW = fix->usOutImgWidth;
        g_corrH = fix->usOutImgHeight;
        *s = *a = 0;
        return &g_corrHandle;
    },
    [](void*, CORR_DYNPARA*, uint32_t* s, uint32_t* a, uint8_t) { *s = *a = 0; },
    [](void*, CORR_INDATAS*, CORR_OUTDATAS* out, uint32_t* s, uint32_t* a, uint8_t) {
        CORR_OIMG& d = *out->pstOutDepth;
        auto* px = reinterpret_cast<uint16_t*>(d.pcBuffer);
        std::fill(px, px + size_t{g_corrW} * g_corrH, kCounts);
        d.usWidth = g_corrW;
        d.usHeight = g_corrH;
        CORR_DEPTH_INFO& info = d.stInfo.stDepthInfo;
        info.eOutDepthValueType = DEPTH_VALUE_XYZ;
        info.fUnitOfDepth = kUnit;
        for (int i = 0; i < 4; ++i)
            info.fModFreqMHZ[i] = 1.0f + static_cast<float>(i);
        std::copy(kLens, kLens + 5, info.fLensParas);
        *s = g_corrFail ? CORR_ARITH_FAIL_CALC_DEPTH : 0;
        *a = 0;
    },
    [](void** h, uint8_t) { *h = nullptr; },
    &qytcorrGetUsecaseImagesCnt};

// Post-processing double: records the descriptors it is handed (in the order of PP_DATAS),
// rewrites gray in place and writes a confidence of 200.
struct SeenImage {
    bool linked = false;
    PP_IMG img{};
};
SeenImage g_ppSeen[8];
constexpr uint8_t kGrayAfterRun = 0x12;
constexpr uint8_t kConfidence = 200;
int g_ppHandle = 0;
const PpLibrary kCopyPp{
    [](char* v) { v[0] = '\0'; },
    [](uint32_t* s, int, int, uint8_t, uint8_t) -> void* {
        *s = 0;
        return &g_ppHandle;
    },
    [](void*, PP_DYNPARA*, int, int, uint32_t* s, uint32_t* a, uint8_t) { *s = *a = 0; },
    [](void*, PP_DATAS* d, uint32_t* s, uint32_t* a, uint8_t) {
        PP_IMG* links[8] = {d->pstPointCloud, d->pstDepth, d->pstAmp,        d->pstGray,
                            d->pstBg[0],      d->pstBg[1], d->pstConfidence, d->pstFlag};
        for (int i = 0; i < 8; ++i) {
            g_ppSeen[i].linked = links[i] != nullptr;
            g_ppSeen[i].img = links[i] != nullptr ? *links[i] : PP_IMG{};
        }
        const size_t n = size_t{d->pstGray->usWidth} * d->pstGray->usHeight;
        std::memset(d->pstGray->pcBuffer, kGrayAfterRun, n * 2);
        std::memset(d->pstConfidence->pcBuffer, kConfidence, n);
        *s = *a = 0;
    },
    [](void** h, uint8_t) { *h = nullptr; }};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// The n low bytes of v, little-endian.
std::vector<uint8_t> LE(uint64_t v, int n) {
    std::vector<uint8_t> b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// A pipeline, both drivers and their doubles, configured as an SDK start with a 240 x 180
// double-frequency profile would; released again afterwards.
class StageStep : public testing::Test {
protected:
    Pipeline pipeline;
    ImageBufferManager& pools = pipeline.pools;
    CaliAlgo& cali = CaliAlgo::GetInstance();
    PpAlgo& pp = PpAlgo::GetInstance();

    void SetUp() override {
        Logger::GetInstance().SetLogLevel("off", true);
        const WorkModeConfig mode{WORK_MODE_DOUBLE_FREQ,
                                  SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG};
        FrameProfile profile{};
        profile.fps = 15;
        profile.roi = {kW, kH, 0, 0, 1, 1};
        profile.binningMode = BINNING_MODE_NONE;
        ASSERT_EQ(pools.AllocImageGroupBuffer(profile, mode, 2), STATUS_OK);
        TofConfig cfg{};
        cfg.workMode = mode.workMode;
        cfg.frameMode = mode.frameMode;
        cfg.roi = profile.roi;
        cfg.binningMode = BINNING_MODE_NONE;
        cfg.fm[0].phase1To4PllDllDiv = 4;  // 480 MHz / 4 = 120 MHz
        cfg.fm[1].phase1To4PllDllDiv = 5;  // 96 MHz
        cali.SetLibrary(kTrailerCorr);
        pp.SetLibrary(kCopyPp);
        // What ConfigParams records before it initialises the library (it would also look for a
        // calibration block, which these doubles do not need).
        cali.tofCfg_ = cfg;
        cali.workMode_ = cfg.workMode;
        cali.subWorkMode_ = cfg.frameMode;
        ASSERT_EQ(cali.ConfigInitalParams(cfg, AlgoCfgParams{}), STATUS_OK);
        ASSERT_EQ(pp.ConfigInitalParams(cfg, AlgoCfgParams{}), STATUS_OK);
        cali.enableAE_ = false;
        g_corrFail = false;
    }
    void TearDown() override {
        pools.ReleaseBuffer();
        cali.SetLibrary(linkedCorrLibrary());
        pp.SetLibrary(linkedPpLibrary());
    }

    // Puts a raw frame into input buffer `at`, stamped with `stampMs`.
    ImageBuffer& FeedRaw(size_t at, uint32_t seqId, int64_t stampMs) {
        ImageBuffer& in = *pools.InBufs()[at];
        in.seqId = seqId;
        in.depthId = static_cast<int32_t>(seqId) + 1000;
        std::memcpy(in.buf[IMAGE_SLOT_TRAILER].data, &stampMs, sizeof(stampMs));
        in.bufDataSts.store(BUFFER_DATA_STATE_FULL);
        return in;
    }
};

TEST_F(StageStep, CorrectionAppendsTheDepthTrailerOnlyToGoodFrames) {
    ImageBuffer& raw = FeedRaw(3, 41, kStampMs);
    ASSERT_EQ(cali.ProcCaliAlgo(pipeline), STATUS_OK);
    EXPECT_EQ(raw.bufDataSts.load(), BUFFER_DATA_STATE_EMPTY);
    ImageBufferPtr next;
    ASSERT_EQ(pools.PpGetInBufs(next), STATUS_OK);  // the frame went on with its trailer
    EXPECT_EQ(next->seqId, 41u);
    EXPECT_EQ(next->depthId, 1041);
    const uint8_t* depth = next->buf[IMAGE_SLOT_DEPTH].data;
    ASSERT_GE(next->buf[IMAGE_SLOT_DEPTH].size, kDepthBytes + 56);
    EXPECT_EQ(depth[kDepthBytes - 2] | depth[kDepthBytes - 1] << 8, kCounts);  // last sample

    // Little-endian fields behind the samples. The frequencies are those of the configuration
    // (480 MHz over the dividers of the two frames), not what the run reported.
    const struct {
        const char* field;
        size_t offset;
        std::vector<uint8_t> bytes;
    } fields[] = {
        {"modFreqMHZ[0]", 0, LE(Bits(120.0f), 4)},
        {"modFreqMHZ[1]", 4, LE(Bits(96.0f), 4)},
        {"modFreqMHZ[2]", 8, LE(Bits(0.0f), 4)},
        {"modFreqMHZ[3]", 12, LE(Bits(0.0f), 4)},
        {"outDepthValueType", 16, LE(DEPTH_VALUE_XYZ, 4)},
        {"unitOfDepth", 20, LE(Bits(kUnit), 4)},
        {"lensParam[0]", 24, LE(Bits(kLens[0]), 4)},
        {"lensParam[1]", 28, LE(Bits(kLens[1]), 4)},
        {"lensParam[2]", 32, LE(Bits(kLens[2]), 4)},
        {"lensParam[3]", 36, LE(Bits(kLens[3]), 4)},
        {"lensParam[4]", 40, LE(Bits(kLens[4]), 4)},
        {"zero", 44, LE(0, 4)},
        {"time_ms", 48, LE(static_cast<uint64_t>(kStampMs), 8)},
    };
    for (const auto& f : fields) {
        const std::vector<uint8_t> got(depth + kDepthBytes + f.offset,
                                       depth + kDepthBytes + f.offset + f.bytes.size());
        EXPECT_EQ(got, f.bytes) << f.field;
    }
    DepthParam shared{};
    pipeline.depthParams.GetDepthParam(shared);
    EXPECT_EQ(std::memcmp(&shared, depth + kDepthBytes, sizeof(shared)), 0);

    // A failed run: the frame stops here. No trailer in any correction-output buffer, nothing
    // for post-processing, the shared depth parameters stay those of the last good frame.
    next->bufDataSts.store(BUFFER_DATA_STATE_EMPTY);
    for (const auto& b : pools.OutBufs())
        std::memset(b->buf[IMAGE_SLOT_DEPTH].data + kDepthBytes, 0xA5, 56);
    const uint64_t failures = pipeline.counters.corrFailures.load();
    g_corrFail = true;
    ImageBuffer& bad = FeedRaw(5, 42, kStampMs + 40);
    EXPECT_EQ(cali.ProcCaliAlgo(pipeline), STATUS_UNAVAILABLE);
    EXPECT_EQ(bad.bufDataSts.load(), BUFFER_DATA_STATE_EMPTY);
    for (const auto& b : pools.OutBufs()) {
        EXPECT_EQ(b->bufDataSts.load(), BUFFER_DATA_STATE_EMPTY) << b->bufId;
        const std::vector<uint8_t> tail(b->buf[IMAGE_SLOT_DEPTH].data + kDepthBytes,
                                        b->buf[IMAGE_SLOT_DEPTH].data + kDepthBytes + 56);
        EXPECT_EQ(tail, std::vector<uint8_t>(56, 0xA5)) << b->bufId;
    }
    EXPECT_EQ(pools.PpGetInBufs(next), STATUS_UNAVAILABLE);
    DepthParam after{};
    pipeline.depthParams.GetDepthParam(after);
    EXPECT_EQ(std::memcmp(&after, &shared, sizeof(after)), 0);
    EXPECT_EQ(pipeline.counters.corrFailures.load(), failures + 1);
}

// Fills a slot with a pattern that differs per slot and per byte, so that a copy from the wrong
// slot or the wrong offset shows.
void Pattern(OutputImage& slot, uint8_t seed) {
    for (uint32_t i = 0; i < slot.size; ++i)
        slot.data[i] = static_cast<uint8_t>(seed + i % 251);
}

TEST_F(StageStep, PostProcessingOf0x17) {
    ImageBuffer& in = *pools.PpInBufs()[2];
    for (int s = IMAGE_SLOT_DEPTH; s <= IMAGE_SLOT_POINT; ++s)
        Pattern(in.buf[s], static_cast<uint8_t>(s * 40));
    auto* px = reinterpret_cast<uint16_t*>(in.buf[IMAGE_SLOT_DEPTH].data);
    std::fill(px, px + size_t{kW} * kH, kCounts);
    DepthParam dp{};
    dp.modFreqMHZ[0] = 120.0f;
    dp.modFreqMHZ[1] = 96.0f;
    dp.outDepthValueType = DEPTH_VALUE_XYR;
    dp.unitOfDepth = kUnit;
    std::copy(kLens, kLens + 5, dp.lensParam);
    dp.time_ms = kStampMs;
    std::memcpy(in.buf[IMAGE_SLOT_DEPTH].data + kDepthBytes, &dp, sizeof(dp));
    in.seqId = 77;
    in.depthId = 9;
    in.bufDataSts.store(BUFFER_DATA_STATE_FULL);
    for (const auto& b : pools.PpOutBufs())
        for (int s = IMAGE_SLOT_DEPTH; s <= IMAGE_SLOT_POINT; ++s)
            std::memset(b->buf[s].data, 0xEE, b->buf[s].size);

    ASSERT_EQ(pp.ProcPpAlgo(pipeline), STATUS_OK);
    ImageBufferPtr out;
    ASSERT_EQ(pools.PpGetOutBufs(BUFFER_READ, out), STATUS_OK);
    EXPECT_EQ(out->bufId, in.bufId);
    EXPECT_EQ(out->seqId, 77u);
    EXPECT_EQ(out->depthId, 9);
    EXPECT_EQ(out->bufUseSts.load(), BUFFER_USE_STATE_FREE);
    EXPECT_EQ(in.bufDataSts.load(), BUFFER_DATA_STATE_EMPTY);

    // The descriptors: depth, gray and background in place in the input buffer, confidence
    // straight into the output buffer; nothing else linked.
    const struct {
        const char* image;
        int link;  // position in PP_DATAS
        const uint8_t* buffer;
        OUT_IMAGE_NAME name;
        OUT_IMAGE_DATA_TYPE type;
    } linked[] = {
        {"depth", 1, in.buf[IMAGE_SLOT_DEPTH].data, OIMG_NAME_DEPTH, OIMG_DTYPE_UINT16},
        {"gray", 3, in.buf[IMAGE_SLOT_GRAY].data, OIMG_NAME_GRAY, OIMG_DTYPE_UINT16},
        {"background", 4, in.buf[IMAGE_SLOT_BG].data, OIMG_NAME_BG, OIMG_DTYPE_UINT16},
        {"confidence", 6, out->buf[IMAGE_SLOT_CONFIDENCE].data, OIMG_NAME_CONFIDENCE,
         OIMG_DTYPE_UINT8},
    };
    for (const auto& l : linked) {
        const SeenImage& s = g_ppSeen[l.link];
        ASSERT_TRUE(s.linked) << l.image;
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(s.img.pcBuffer), l.buffer) << l.image;
        EXPECT_EQ(s.img.eName, l.name) << l.image;
        EXPECT_EQ(s.img.eInDataType, l.type) << l.image;
        EXPECT_EQ(s.img.eOutDataType, l.type) << l.image;
        EXPECT_EQ(s.img.usWidth, kW) << l.image;
        EXPECT_EQ(s.img.usHeight, kH) << l.image;
    }
    for (int unlinked : {0, 2, 5, 7})  // point cloud, amplitude, second background, flag
        EXPECT_FALSE(g_ppSeen[unlinked].linked) << unlinked;
    const PP_DEPTH_INFO& info = g_ppSeen[1].img.stInfo.stDepthInfo;
    EXPECT_EQ(info.eInDepthValueType, DEPTH_VALUE_XYR);
    EXPECT_EQ(info.eOutDepthValueType, DEPTH_VALUE_XYZ);
    EXPECT_EQ(info.fUnitOfDepthMM, kUnit);
    EXPECT_EQ(std::memcmp(info.fModFreqMHZ, dp.modFreqMHZ, sizeof(dp.modFreqMHZ)), 0);
    EXPECT_EQ(std::memcmp(info.fLensParas, kLens, sizeof(kLens)), 0);

    // The output slots: each a whole-slot copy of the input's after the run, confidence as the
    // library computed it, the point cloud not written.
    const struct {
        int slot;
        const uint8_t* from;  // null: every byte equals `fill`
        uint8_t fill;
    } slots[] = {
        {IMAGE_SLOT_DEPTH, in.buf[IMAGE_SLOT_DEPTH].data, 0},
        {IMAGE_SLOT_GRAY, in.buf[IMAGE_SLOT_GRAY].data, 0},
        {IMAGE_SLOT_BG, in.buf[IMAGE_SLOT_BG].data, 0},
        {IMAGE_SLOT_AMP, in.buf[IMAGE_SLOT_AMP].data, 0},
        {IMAGE_SLOT_CONFIDENCE, nullptr, kConfidence},
        {IMAGE_SLOT_FLAG, in.buf[IMAGE_SLOT_FLAG].data, 0},
        {IMAGE_SLOT_POINT, nullptr, 0xEE},
    };
    for (const auto& s : slots) {
        const OutputImage& o = out->buf[s.slot];
        ASSERT_EQ(o.size, in.buf[s.slot].size) << s.slot;
        const std::vector<uint8_t> got(o.data, o.data + o.size);
        const std::vector<uint8_t> want = s.from != nullptr
                                              ? std::vector<uint8_t>(s.from, s.from + o.size)
                                              : std::vector<uint8_t>(o.size, s.fill);
        EXPECT_TRUE(got == want) << "slot " << s.slot;
    }
    // What the input held after the run: gray as the library rewrote it, depth in millimetres
    // with a rewritten trailer (Z now, the stamp of the frame kept).
    EXPECT_EQ(out->buf[IMAGE_SLOT_GRAY].data[0], kGrayAfterRun);
    const auto* mm = reinterpret_cast<const uint16_t*>(out->buf[IMAGE_SLOT_DEPTH].data);
    EXPECT_EQ(mm[0], 1500);
    EXPECT_EQ(mm[size_t{kW} * kH - 1], 1500);
    DepthParam trailer{};
    std::memcpy(&trailer, out->buf[IMAGE_SLOT_DEPTH].data + kDepthBytes, sizeof(trailer));
    EXPECT_EQ(trailer.outDepthValueType, DEPTH_VALUE_XYZ);
    EXPECT_EQ(trailer.unitOfDepth, kUnit);
    EXPECT_EQ(trailer.time_ms, kStampMs);
    EXPECT_EQ(std::memcmp(trailer.modFreqMHZ, dp.modFreqMHZ, sizeof(dp.modFreqMHZ)), 0);
    EXPECT_EQ(std::memcmp(trailer.lensParam, kLens, sizeof(kLens)), 0);
}

}  // namespace
