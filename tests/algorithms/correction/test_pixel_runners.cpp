// Bad pixels, lens, mask, FPN and LUMA as the runners call them: frames through
// qytcorrRunCorrection with a written calibration (or none), small images, tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cali_writer.h"
#include "corr_rawframe.h"
#include "corr_rig.h"
#include "corr_test_util.h"
#include "modules/crr_glue.h"
#include "modules/len/mod_len.h"
#include "modules/luma/mod_luma.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;
using namespace Korvane;

namespace {

constexpr int kW = 16, kH = 8, kN = kW * kH;

// Pixels of the bad-pixel calibration: one bad in depth and amplitude only (K = 1), one in gray
// and background only (K = 2).
constexpr int kBadDepthX = 5, kBadDepthY = 3, kBadGrayX = 10, kBadGrayY = 4;

struct Blocks {
    bool bp = true, len = true, mask = false, fpn = false, luma = false;
    float lens[9] = {20, 21, 8.5f, 4.5f, 0, 0, 0, 0, 0};  // no distortion
    float zoom = 1.0f;
    std::vector<int16_t> fpnCols = std::vector<int16_t>(kW, 0);
    float lumaGain = 1.0f;
    std::vector<uint8_t> maskBits = std::vector<uint8_t>((kN + 7) / 8, 0xFF);
};

std::vector<uint8_t> blob(const Blocks& b) {
    CaliHeaderFields hf;
    hf.width = kW;
    hf.height = kH;
    hf.maxFreqMHz = 100.0f;
    CaliWriter w(hf);
    if (b.bp)
        w.setBlock(CaliBlock::BP, 0,
                   caliBPBlock({{kBadDepthX, uint16_t(1000 + kBadDepthY)},
                                {kBadGrayX, uint16_t(2000 + kBadGrayY)}}));
    if (b.len)
        w.setBlock(CaliBlock::LEN, 0, caliLENBlock(b.lens, b.zoom, 0.0f));
    if (b.mask)
        w.setBlock(CaliBlock::MASK, 0, caliMaskImageBlock(b.maskBits));
    if (b.fpn)
        w.setBlock(CaliBlock::FPN, 0, caliFPNBlock(true, 1, b.fpnCols));
    if (b.luma)
        w.setBlock(CaliBlock::LUMA, 0,
                   caliLUMABlock(1, kW / 2, kH / 2, std::vector<float>(4, b.lumaGain)));
    return w.build();
}

struct Switches {
    uint8_t bp = 1, len = 1, mask = 0, fpn = 1, luma = 0;
};

// A handle for one usecase on 16 x 8 images in gray mode NORMAL, every output caller-owned; the
// depth error corrections off so that only the modules under test act.
struct Rig : CorrRig {
    Rig(CORR_USECASE_ID usecase, const Blocks* blocks, Switches sw)
        : CorrRig(usecase, kW, kH, 100.0f) {
        p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
        userOutputs({&CORR_FIXPARA::eOutBufferType_Depth, &CORR_FIXPARA::eOutBufferType_Amp,
                     &CORR_FIXPARA::eOutBufferType_Gray, &CORR_FIXPARA::eOutBufferType_Bg,
                     &CORR_FIXPARA::eOutBufferType_Confidence, &CORR_FIXPARA::eOutBufferType_Flag});
        if (blocks)
            useCali(blob(*blocks));
        CORR_DYNPARA d{};
        d.ucEnableCorrBP = sw.bp;
        d.ucEnableCorrLen = sw.len;
        d.ucEnableCorrMask = sw.mask;
        d.ucEnableCorrFPN = sw.fpn;
        d.ucEnableCorrLUMA = sw.luma;
        d.ucEnableLenFillInvalidPixels = d.ucEnableLenCutInalidPixels = 1;
        d.ucEnableCorrSingleDepth = 1;
        d.usAERoiXMax = kW - 1;
        d.usAERoiYMax = kH - 1;
        d.usAEOverExposureThres = 240;
        d.usAEOptAmpThres = 200;
        d.usAEContrast = 100;
        d.usPresetMaxDist = 4000;
        d.fFusionErrorExpandMinTsh = 0.2f;
        open(&d);
    }
};

// Caller-owned outputs.
struct Outs {
    std::vector<uint16_t> depth = std::vector<uint16_t>(kN), amp = depth, gray = depth, bg = depth;
    std::vector<uint8_t> flag = std::vector<uint8_t>(kN), conf = flag;
    CORR_OIMG dDepth{}, dAmp{}, dGray{}, dBg{}, dFlag{}, dConf{};
    CORR_OUTDATAS out{};
    Outs(bool depthOut, bool grayOut, bool bgOut) {
        userImage(dDepth, depth.data());
        userImage(dAmp, amp.data());
        userImage(dGray, gray.data());
        userImage(dBg, bg.data());
        userImage(dFlag, flag.data());
        userImage(dConf, conf.data());
        if (depthOut) {
            out.pstOutDepth = &dDepth;
            out.pstOutAmp = &dAmp;
            out.pstOutFlag = &dFlag;
            out.pstOutConfidence = &dConf;
        }
        if (grayOut)
            out.pstOutGray = &dGray;
        if (bgOut)
            out.pstOutBg[0] = &dBg;
    }
};

size_t at(int x, int y) {
    return size_t(y) * kW + x;
}

// One frame of the rig's usecase: phases x = 600, y = 600 everywhere except the two calibrated
// bad pixels (another phase and amplitude there); gray and background images as given.
RawFrame frame(const Rig& r, const std::vector<uint16_t>& gray, const std::vector<uint16_t>& bg) {
    const GLB_FIXVAR& v = *vars(r.h);
    const int n = qytcorrGetUsecaseImagesCnt(uint8_t(r.p.eUsecaseID), 4);
    RawFrameBuilder b(kW, kH, n, toPlacement(CORR_ADDINFO_AFTER_IMG), r.p.uiEbdBytes);
    for (int k = 0; k < n; ++k) {
        std::vector<uint16_t> img(kN, 2000);
        const int j = k - v.cIn1stPhaseId[0];
        if (k == v.cInGrayId) {
            img = gray;
        } else if (k == v.cInBgId[0]) {
            img = bg;
        } else if (v.cIn1stPhaseId[0] >= 0 && j >= 0 && j < 4) {
            const uint16_t plain[4] = {2300, 1700, 1700, 2300};
            const uint16_t spike[4] = {1100, 1700, 2300, 2300};
            std::fill(img.begin(), img.end(), plain[j]);
            img[at(kBadDepthX, kBadDepthY)] = img[at(kBadGrayX, kBadGrayY)] = spike[j];
        }
        b.setImage(k, img);
    }
    return b.build();
}

std::string runLog() {
    std::ifstream in("zuzeda_tofcorrection_run_log.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The module failure lines of the run log, each as "<FLAG> <label>", in log order.
std::vector<std::string> failureLines(const std::string& log) {
    std::vector<std::string> lines;
    const std::string key = "CORR_ARITH_ABNORMAL_CORRECT_";
    for (size_t i = log.find(key); i != std::string::npos; i = log.find(key, i + 1)) {
        const size_t close = log.find(')', i);
        lines.push_back(log.substr(i, close + 1 - i));
    }
    return lines;
}

constexpr uint32_t kModuleBits =
    CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL | CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL |
    CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL | CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL;

class PixelRunners : public TempDirTest {};

}  // namespace

// Guards the wiring of each module's failure: the abnormal bit and one log line per image the
// module ran on, in the runner's order, and nothing once the calibration holds the block.
TEST_F(PixelRunners, AbnormalBitsAndLogLinesPerImage) {
    const std::string BP = "CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL ",
                      LEN = "CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL ",
                      FPN = "CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL ",
                      LUMA = "CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL ";
    Blocks all;
    all.fpn = all.luma = true;
    struct Case {
        const char* name;
        CORR_USECASE_ID usecase;
        const Blocks* blocks;
        Switches sw;
        uint32_t bits;
        std::vector<std::string> lines;
    } cases[] = {
        // Without calibration BP and LEN (on by default) fail on every image they see.
        {"sf_gray_uncalibrated",
         CORR_USECASE_ID_SF_GRAY,
         nullptr,
         Switches{},
         kModuleBits & ~CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL,
         {BP + "(DEPTH)", LEN + "(DEPTH)", BP + "(AMP)", LEN + "(AMP)", FPN + "(GRAY)",
          BP + "(GRAY)", LEN + "(GRAY)"}},
        {"gray_uncalibrated_luma_on",
         CORR_USECASE_ID_GRAY,
         nullptr,
         Switches{1, 1, 0, 1, 1},
         kModuleBits,
         {FPN + "(GRAY)", LUMA + "(GRAY)", BP + "(GRAY)", LEN + "(GRAY)"}},
        {"gray_uncalibrated_all_off",
         CORR_USECASE_ID_GRAY,
         nullptr,
         Switches{0, 0, 0, 0, 0},
         0,
         {}},
        // The background runner runs no module on the background.
        {"bg_uncalibrated", CORR_USECASE_ID_BG, nullptr, Switches{}, 0, {}},
        {"sf_gray_calibrated", CORR_USECASE_ID_SF_GRAY, &all, Switches{1, 1, 1, 1, 1}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("zuzeda_tofcorrection_run_log.txt");
        Rig r(c.usecase, c.blocks, c.sw);
        ASSERT_NE(r.h, nullptr);
        ASSERT_EQ(r.s, 0u);
        const std::vector<uint16_t> gray(kN, 900), bg(kN, 100);
        RawFrame fr = frame(r, gray, bg);
        CORR_INDATAS in = inDatas(fr, true);
        Outs o(vars(r.h)->cIn1stPhaseId[0] >= 0, vars(r.h)->cInGrayId >= 0,
               vars(r.h)->cInBgId[0] >= 0);
        uint32_t s = 0, a = 0;
        qytcorrRunCorrection(r.h, &in, &o.out, &s, &a, 1);
        EXPECT_EQ(s, 0u);
        EXPECT_EQ(a & kModuleBits, c.bits);
        EXPECT_EQ(failureLines(runLog()), c.lines);
    }
}

// Guards the image class each image gives the bad-pixel module: the depth and amplitude repair
// the K = 1 pixel only, the gray the K = 2 pixel only.
TEST_F(PixelRunners, ImageClassSelectsTheBadPixels) {
    Blocks b;
    b.len = false;
    Rig r(CORR_USECASE_ID_SF_GRAY, &b, Switches{1, 0, 0, 0, 0});
    ASSERT_NE(r.h, nullptr);
    std::vector<uint16_t> gray(kN, 900);
    gray[at(kBadDepthX, kBadDepthY)] = gray[at(kBadGrayX, kBadGrayY)] = 3000;
    RawFrame fr = frame(r, gray, gray);
    CORR_INDATAS in = inDatas(fr, true);
    Outs o(true, true, false);
    uint32_t s = 0, a = 0;
    qytcorrRunCorrection(r.h, &in, &o.out, &s, &a, 0);
    ASSERT_EQ(s, 0u);
    EXPECT_EQ(a & kModuleBits, 0u);
    const size_t d = at(kBadDepthX, kBadDepthY), g = at(kBadGrayX, kBadGrayY), plain = at(0, 0);
    EXPECT_EQ(o.depth[d], o.depth[plain]);
    EXPECT_EQ(o.amp[d], o.amp[plain]);
    EXPECT_NE(o.depth[g], o.depth[plain]);
    EXPECT_NE(o.amp[g], o.amp[plain]);
    EXPECT_EQ(o.gray[g], 900);
    EXPECT_EQ(o.gray[d], 3000);
}

// Guards the class numbers and labels at the glue: class 0 (phase images) matches no kind bit,
// 1 the depth kind, 2 the gray kind; the label names the image in the log.
TEST_F(PixelRunners, GlueClassesAndLabels) {
    Blocks b;
    Rig r(CORR_USECASE_ID_SF_GRAY, &b, Switches{});
    ASSERT_NE(r.h, nullptr);
    GLB_BUFFERS* g = glb(r.h);
    struct Case {
        CRR_BP_IMAGE_CLASS cls;
        bool depthRepaired, grayRepaired;
    } cases[] = {{CRR_BP_IMAGE_PHASE, false, false},
                 {CRR_BP_IMAGE_DEPTH_AMP, true, false},
                 {CRR_BP_IMAGE_GRAY_BG, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cls));
        std::vector<uint16_t> img(kN, 50);
        img[at(kBadDepthX, kBadDepthY)] = img[at(kBadGrayX, kBadGrayY)] = 777;
        uint32_t a = 0;
        CRR_RunCorrectBP(g, img.data(), c.cls, CRR_LABEL_BG, &a, 0);
        EXPECT_EQ(img[at(kBadDepthX, kBadDepthY)], c.depthRepaired ? 50 : 777);
        EXPECT_EQ(img[at(kBadGrayX, kBadGrayY)], c.grayRepaired ? 50 : 777);
    }
    // Labels: the BP module without calibration fails; each label reaches the log.
    Rig bare(CORR_USECASE_ID_SF_GRAY, nullptr, Switches{});
    ASSERT_NE(bare.h, nullptr);
    const char* labels[] = {"(DEPTH)", "(AMP)", "(GRAY)", "(BG)"};
    for (int l = 0; l < 4; ++l) {
        std::remove("zuzeda_tofcorrection_run_log.txt");
        std::vector<uint16_t> img(kN, 50);
        uint32_t a = 0;
        EXPECT_EQ(CRR_RunCorrectBP(glb(bare.h), img.data(), CRR_BP_IMAGE_GRAY_BG,
                                   CRR_IMAGE_LABEL(l), &a, 1),
                  CRR_CORRECT_FAILED);
        EXPECT_EQ(a, uint32_t(CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL));
        EXPECT_EQ(failureLines(runLog()),
                  std::vector<std::string>{std::string("CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL ") +
                                           labels[l]});
    }
}

// Guards MASK then LEN on the flags: the mask marks its pixels (flag bit 0x04 = outside the
// valid area), and lens correction then moves those marks with the image; without LEN they stay.
TEST_F(PixelRunners, MaskThenLensOnTheFlags) {
    Blocks b;
    b.mask = true;
    std::fill(b.maskBits.begin(), b.maskBits.end(), 0xFF);
    b.maskBits[0] &= uint8_t(~1u);  // (0, 0) masked
    const size_t masked = at(4, 6);
    b.maskBits[masked / 8] &= uint8_t(~(1u << (masked % 8)));
    // A pure shift would be tidier, but the model has none: strong barrel distortion moves the
    // mark at (4, 6) away from its place.
    b.lens[4] = -0.6f;
    struct Case {
        uint8_t len;
        bool moved;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.len));
        Rig r(CORR_USECASE_ID_SF, &b, Switches{0, c.len, 1, 0, 0});
        ASSERT_NE(r.h, nullptr);
        RawFrame fr = frame(r, {}, {});
        CORR_INDATAS in = inDatas(fr, true);
        Outs o(true, false, false);
        uint32_t s = 0, a = 0;
        qytcorrRunCorrection(r.h, &in, &o.out, &s, &a, 0);
        ASSERT_EQ(s, 0u);
        EXPECT_EQ(a & kModuleBits, 0u);
        std::vector<uint8_t> want(kN, 0);
        want[0] = want[masked] = 4;
        std::vector<uint8_t> marks(kN);
        for (int i = 0; i < kN; ++i)
            marks[size_t(i)] = o.flag[size_t(i)] & 4;
        if (!c.moved) {
            EXPECT_EQ(marks, want);
        } else {
            EXPECT_NE(marks, want);
            // The undistortion map pulls (4, 6) from further out: its mark is now elsewhere.
            int count = int(std::count(marks.begin(), marks.end(), uint8_t(4)));
            EXPECT_GE(count, 1);
            EXPECT_NE(marks, std::vector<uint8_t>(kN, 0));
        }
    }
}

// Guards the gray order FPN -> background subtraction -> LUMA -> BP on a gray-and-background
// frame (NORMAL values, gain 0.5, LEN off): a successful FPN takes the place of the subtraction;
// LUMA scales what the first step left; BP then repairs from scaled neighbours.
TEST_F(PixelRunners, GrayOrder) {
    const uint16_t G = 1001, B = 300, O = 40, spike = 4000;
    struct Case {
        const char* name;
        bool fpnBlock;
        uint16_t want;  // every gray pixel, the bad one repaired
    } cases[] = {
        {"fpn_succeeds", true, uint16_t((G - O) / 2)},  // (1001 - 40) * 0.5 = 480.5 -> 480
        {"fpn_fails_background_subtracted", false, uint16_t((G - B) / 2)},  // 350.5 -> 350
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Blocks b;
        b.len = false;
        b.fpn = c.fpnBlock;
        b.fpnCols.assign(kW, int16_t(O));
        b.luma = true;
        b.lumaGain = 0.5f;
        Rig r(CORR_USECASE_ID_GRAY_BG, &b, Switches{1, 0, 0, 1, 1});
        ASSERT_NE(r.h, nullptr);
        ASSERT_EQ(r.s, 0u);
        std::vector<uint16_t> gray(kN, G);
        gray[at(kBadGrayX, kBadGrayY)] = spike;
        RawFrame fr = frame(r, gray, std::vector<uint16_t>(kN, B));
        CORR_INDATAS in = inDatas(fr, true);
        Outs o(false, true, true);
        uint32_t s = 0, a = 0;
        qytcorrRunCorrection(r.h, &in, &o.out, &s, &a, 0);
        ASSERT_EQ(s, 0u);
        EXPECT_EQ(a & kModuleBits,
                  c.fpnBlock ? 0u : uint32_t(CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL));
        EXPECT_EQ(o.gray, std::vector<uint16_t>(kN, c.want));
    }
}

// Guards BP before LEN on the gray: the spike is repaired where the calibration puts it, before
// lens correction resamples the image, so no trace of it survives.
TEST_F(PixelRunners, BadPixelsBeforeLens) {
    Blocks b;
    b.lens[4] = -0.3f;
    Rig r(CORR_USECASE_ID_GRAY, &b, Switches{1, 1, 0, 0, 0});
    ASSERT_NE(r.h, nullptr);
    std::vector<uint16_t> gray(kN, 800);
    gray[at(kBadGrayX, kBadGrayY)] = 60000;
    RawFrame fr = frame(r, gray, {});
    CORR_INDATAS in = inDatas(fr, true);
    Outs o(false, true, false);
    uint32_t s = 0, a = 0;
    qytcorrRunCorrection(r.h, &in, &o.out, &s, &a, 0);
    ASSERT_EQ(s, 0u);
    EXPECT_EQ(a & kModuleBits, 0u);
    EXPECT_LE(*std::max_element(o.gray.begin(), o.gray.end()), 800);
    // Without BP the lens spreads the spike: the check above has teeth.
    Rig r2(CORR_USECASE_ID_GRAY, &b, Switches{0, 1, 0, 0, 0});
    RawFrame fr2 = frame(r2, gray, {});
    CORR_INDATAS in2 = inDatas(fr2, true);
    Outs o2(false, true, false);
    qytcorrRunCorrection(r2.h, &in2, &o2.out, &s, &a, 0);
    EXPECT_GT(*std::max_element(o2.gray.begin(), o2.gray.end()), 800);
}

// Guards the lens parameters in the depth descriptor: the lens calibration's (centre already
// moved to 0-based by the loader) when the module holds one, the defaults otherwise.
TEST_F(PixelRunners, LensParametersPublished) {
    Blocks b;
    b.lens[0] = 300;
    b.lens[1] = 310;
    b.zoom = 0.9f;
    struct Case {
        const char* name;
        const Blocks* blocks;
        uint8_t cut;
        float want[5];
    } cases[] = {
        {"calibrated_cut_on", &b, 1, {300, 310, 7.5f, 3.5f, 0.9f}},
        {"calibrated_cut_off", &b, 0, {300, 310, 7.5f, 3.5f, 1.0f}},
        {"uncalibrated", nullptr, 1, {528, 528, kW * 0.5f, kH * 0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(CORR_USECASE_ID_SF, c.blocks, Switches{0, 1, 0, 0, 0});
        ASSERT_NE(r.h, nullptr);
        MOD_Vars<LEN_GLB_BUFFERS>(glb(r.h)->pGlbBuffer_LEN)->bEnableCutUnvalidPixels = c.cut;
        RawFrame fr = frame(r, {}, {});
        CORR_INDATAS in = inDatas(fr, true);
        Outs o(true, false, false);
        uint32_t s = 0, a = 0;
        qytcorrRunCorrection(r.h, &in, &o.out, &s, &a, 0);
        ASSERT_EQ(s, 0u);
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(o.dDepth.stInfo.stDepthInfo.fLensParas[k], c.want[k]) << k;
    }
}
