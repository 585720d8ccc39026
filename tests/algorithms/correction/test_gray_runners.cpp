// Gray, background and gray-and-background frames through qytcorrRunCorrection, uncalibrated,
// against a naive reference of the runners' rules: value mode x mirror x digital binning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corr_rawframe.h"
#include "corr_test_util.h"

using namespace corrtest;

namespace {

constexpr int kW = 12, kH = 5;  // output size; the input is twice as wide with 2x2 binning
constexpr uint16_t kZero = 2048;

struct Case {
    CORR_USECASE_ID usecase;
    CORR_PIXEL_GRAYBG_MODE mode;
    CORR_PIXEL_MIRROR_MODE mirror;
    bool binning;
};

std::string name(const Case& c) {
    const char* u = c.usecase == CORR_USECASE_ID_GRAY ? "gray"
                    : c.usecase == CORR_USECASE_ID_BG ? "bg"
                                                      : "graybg";
    const char* m[] = {"normal", "down", "up"};
    const char* r[] = {"off", "ud", "lr", "udlr"};
    return std::string(u) + "_" + m[c.mode] + "_" + r[c.mirror] + (c.binning ? "_bin" : "");
}

// The output image a plain copy gives: even input columns with binning, mirrored by `mirror`.
std::vector<uint16_t> copyOut(const std::vector<uint16_t>& in, int wi, bool binning,
                              CORR_PIXEL_MIRROR_MODE mirror) {
    std::vector<uint16_t> out(size_t(kW) * kH);
    const bool ud = mirror == CORR_PIXEL_MIRROR_UD || mirror == CORR_PIXEL_MIRROR_UDLR;
    const bool lr = mirror == CORR_PIXEL_MIRROR_LR || mirror == CORR_PIXEL_MIRROR_UDLR;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int sy = ud ? kH - 1 - y : y, sx = lr ? kW - 1 - x : x;
            out[size_t(y) * kW + x] = in[size_t(sy) * wi + (binning ? 2 * sx : sx)];
        }
    }
    return out;
}

// Zero-value conversion of an uncorrected image: 2048DOWN counts down from the zero value,
// 2048UP up from it; NORMAL leaves it.
uint16_t zeroConvert(uint16_t v, CORR_PIXEL_GRAYBG_MODE mode) {
    if (mode == CORR_PIXEL_GRAYBG_MODE_2048DOWN)
        return static_cast<uint16_t>(std::max(int(kZero) - v, 0));
    if (mode == CORR_PIXEL_GRAYBG_MODE_2048UP)
        return static_cast<uint16_t>(std::max(int(v) - kZero, 0));
    return v;
}

class CorrGrayRunners : public TempDirTest, public ::testing::WithParamInterface<Case> {};

// Guards the three runners that produce no depth: which input lands in which output, in which
// orientation, and with which value rule. Mirroring is applied on the copy and again in place,
// so the delivered images keep the read-out orientation; the background of the background-only
// runner is copied without mirroring and never mirrored. Background subtraction replaces the
// zero-value conversion of the gray (the background itself is still converted).
TEST_P(CorrGrayRunners, MatchReference) {
    const Case c = GetParam();
    const int wi = c.binning ? 2 * kW : kW;
    CORR_FRMPARA_FIX frm{};
    frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
    frm.ePixelMirrorMode = c.mirror;
    CORR_FIXPARA p = defaultFixParas(c.usecase, static_cast<uint16_t>(wi), kH);
    p.usOutImgWidth = kW;
    p.usOutImgHeight = kH;
    p.ePixelBinningMode = c.binning ? CORR_PIXEL_BINNING_2x2 : CORR_PIXEL_BINNING_OFF;
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    p.uiEbdBytes = static_cast<uint32_t>(wi * 2 * ((116 + wi - 1) / wi));
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &frm;
    p.ePixelGrayBgMode = c.mode;
    p.usPixelGrayBgZeroValue = kZero;
    p.eOutBufferType_Gray = p.eOutBufferType_Bg = OIMG_BUFFER_USER;
    uint32_t s = 0, a = 0;
    void* h = qytcorrInit(&p, &s, &a, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(s, 0u);
    qytcorrSetDynamicConfig(h, nullptr, &s, &a, 0);

    const uint8_t id = static_cast<uint8_t>(c.usecase);
    const int8_t grayId = qytcorrGetUsecaseGrayIdx(id, 4);
    const int8_t bgId = qytcorrGetUsecaseBackgroundIdx(id, 4, 0);
    const int n = qytcorrGetUsecaseImagesCnt(id, 4);
    std::mt19937 rng(static_cast<unsigned>(c.usecase * 100 + c.mode * 10 + c.mirror));
    std::uniform_int_distribution<int> value(1500, 2600);
    std::vector<std::vector<uint16_t>> img(size_t(n), std::vector<uint16_t>(size_t(wi) * kH));
    Korvane::RawFrameBuilder b(static_cast<uint16_t>(wi), kH, n,
                               toPlacement(CORR_ADDINFO_AFTER_IMG), p.uiEbdBytes);
    for (int k = 0; k < n; ++k) {
        for (uint16_t& v : img[size_t(k)])
            v = static_cast<uint16_t>(value(rng));
        b.setImage(k, img[size_t(k)]);
    }
    Korvane::RawFrame fr = b.build();
    CORR_INDATAS in = inDatas(fr, true);

    std::vector<uint16_t> gray(size_t(kW) * kH, 0xBEEF), bg(size_t(kW) * kH, 0xBEEF);
    CORR_OIMG dGray{}, dBg{};
    dGray.eBufferType = dBg.eBufferType = OIMG_BUFFER_USER;
    dGray.pcBuffer = reinterpret_cast<char*>(gray.data());
    dBg.pcBuffer = reinterpret_cast<char*>(bg.data());
    CORR_OUTDATAS out{};
    if (grayId >= 0)
        out.pstOutGray = &dGray;
    if (bgId >= 0)
        out.pstOutBg[0] = &dBg;
    qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
    EXPECT_EQ(s, 0u);

    // Every delivered image keeps the read-out orientation (see above).
    const CORR_PIXEL_MIRROR_MODE off = CORR_PIXEL_MIRROR_OFF;
    if (bgId >= 0) {
        std::vector<uint16_t> want = copyOut(img[size_t(bgId)], wi, c.binning, off);
        for (uint16_t& v : want)
            v = zeroConvert(v, c.mode);
        EXPECT_EQ(bg, want) << "background";
    }
    if (grayId >= 0) {
        std::vector<uint16_t> want = copyOut(img[size_t(grayId)], wi, c.binning, off);
        if (bgId >= 0) {
            // The random background is never all zero, so it is subtracted.
            const std::vector<uint16_t> b0 = copyOut(img[size_t(bgId)], wi, c.binning, off);
            for (size_t i = 0; i < want.size(); ++i) {
                const int g = want[i], bv = b0[i];
                want[i] = static_cast<uint16_t>(c.mode == CORR_PIXEL_GRAYBG_MODE_2048DOWN
                                                    ? std::max(bv - g, 0)
                                                    : std::max(g - bv, 0));
            }
        } else {
            for (uint16_t& v : want)
                v = zeroConvert(v, c.mode);
        }
        EXPECT_EQ(gray, want) << "gray";
    }
    qytcorrRelease(&h, 0);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (CORR_USECASE_ID u : {CORR_USECASE_ID_GRAY, CORR_USECASE_ID_BG, CORR_USECASE_ID_GRAY_BG})
        for (int m = 0; m < 3; ++m)
            for (int r = 0; r < 4; ++r)
                for (bool bin : {false, true})
                    cases.push_back({u, static_cast<CORR_PIXEL_GRAYBG_MODE>(m),
                                     static_cast<CORR_PIXEL_MIRROR_MODE>(r), bin});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ModesMirrorsBinning, CorrGrayRunners, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return name(i.param); });

}  // namespace
