// The stage drivers against their tables: information lines, sub-image geometry, the frame
// cut of a 240 x 180 double-frequency frame, the millimetre conversion.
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
