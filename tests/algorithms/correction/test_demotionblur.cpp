// De-motion-blur: the rules on single pixels of a hand-built block, the switch and its
// buffers, and a moving edge through qytcorrRunCorrection against a naive reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "corr_rawframe.h"
#include "corr_rig.h"
#include "corr_test_util.h"
#include "modules/dmb/dmb_process.h"
#include "korvane/rawframe_builder.h"
#include "modules/module_table.h"
#include "phase_synth.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;

namespace {

// A block of its own around caller images: n pixels, four phases, flags, offsets.
struct Pixels {
    DMB_GLBVAR v{};
    DMB_GLB_BUFFERS b{};
    std::vector<uint16_t> ph[4];
    std::vector<FLAG_PIXEL> flag;
    std::vector<int16_t> off;
    DMB_INOUTPARAS p{};
    explicit Pixels(int n) : flag(size_t(n)), off(size_t(n)) {
        v.bEnableInitOnce = 1;
        v.bEnableDeMotionBlur = 1;
        v.fMotionBlurThresh = 0.008f;
        b.pstGlbVars = &v;
        b.psOffsetImage = off.data();
        p.pThisGlbBuffer = &b;
        for (int k = 0; k < 4; ++k) {
            ph[k].assign(size_t(n), 0);
            p.pusPhases[k] = ph[k].data();
        }
        p.pstFlag = flag.data();
        p.usWidth = static_cast<uint16_t>(n);
        p.usHeight = 1;
        p.ucDepthPhaseNum = 4;
        p.ucModFreqsNum = 1;
    }
    void set(int i, uint16_t p0, uint16_t p1, uint16_t p2, uint16_t p3) {
        ph[0][size_t(i)] = p0;
        ph[1][size_t(i)] = p1;
        ph[2][size_t(i)] = p2;
        ph[3][size_t(i)] = p3;
    }
};

// The reference update of an unmarked pixel, in int16 offsets.
int16_t naiveUpdate(int A, int B, int o) {
    const int half = int16_t((A + B) >> 1);
    return int16_t(((2662 * half + 1434 * (4096 + o)) >> 12) - 4096);
}

}  // namespace

// Guards the mark test, the recursive update and the rebuild (with the saturation and the
// int16 reference): one pixel per case, marks and rebuild through their steps.
TEST(DmbRules, PixelCases) {
    const struct Case {
        const char* name;
        uint16_t p[4];
        int16_t o;
        bool marked;
        uint16_t p0, p1;  // after the rebuild (marked) or unchanged
    } cases[] = {
        {"moved: A above (1 + x) B", {1000, 1100, 1000, 1000}, 0, true, 3096, 3096},
        {"within the threshold", {1000, 1010, 1000, 1000}, 0, false, 1000, 1010},
        {"moved: A below (1 - x) B", {1000, 900, 1000, 1000}, 0, true, 3096, 3096},
        {"rebuild from reference 10", {1, 3000, 2000, 2050}, 10, true, 2106, 2056},
        {"rebuild saturates at 0", {0, 3000, 4095, 4095}, 3970 - 4096, true, 0, 0},
        {"reference 300 above 4096", {10, 3000, 2000, 2000}, 300, true, 2396, 2396},
        {"reference 1096 below 4096", {10, 3000, 1000, 1100}, -1096, true, 2000, 1900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels px(1);
        px.set(0, c.p[0], c.p[1], c.p[2], c.p[3]);
        px.off[0] = c.o;
        px.flag[0].ucFlagValue = c.marked ? 0xF0 : 0xF1;  // other bits kept, bit 0 rewritten
        EXPECT_EQ(DMB_MotionBlurMarks(&px.p), 0u);
        EXPECT_EQ(px.flag[0].ucFlagValue, c.marked ? 0xF1 : 0xF0);
        const int A = uint16_t(c.p[1] + c.p[3]), B = uint16_t(c.p[0] + c.p[2]);
        EXPECT_EQ(px.off[0], c.marked ? c.o : naiveUpdate(A, B, c.o));
        EXPECT_EQ(DMB_BlurAreaCorrection(&px.p), 0u);
        EXPECT_EQ(px.ph[0][0], c.p0);
        EXPECT_EQ(px.ph[1][0], c.p1);
        EXPECT_EQ(px.ph[2][0], c.p[2]);
        EXPECT_EQ(px.ph[3][0], c.p[3]);
    }
}

// Guards the offset start: half the four-phase sum minus 4096, kept whole (|S - 4096| > 127
// too); from the background the byte of half its value, widened.
TEST(DmbRules, OffsetStart) {
    Pixels px(3);
    px.set(0, 1000, 1000, 1000, 1000);  // S = 2000
    px.set(1, 2100, 2100, 2100, 2100);  // S = 4200
    px.set(2, 2049, 2048, 2048, 2048);  // S = 4096
    EXPECT_EQ(DMB_CalcPhaseOffsetMean(&px.p, 3, 1), 1);
    EXPECT_EQ(px.off[0], -2096);
    EXPECT_EQ(px.off[1], 104);
    EXPECT_EQ(px.off[2], 0);
    const std::vector<uint16_t> bg = {600, 300, 8192};
    px.p.pusBg = bg.data();
    EXPECT_EQ(DMB_CalcPhaseOffsetMean(&px.p, 3, 1), 1);
    EXPECT_EQ(px.off[0], 44);                            // 300 -> byte 44
    EXPECT_EQ(px.off[1], -106);                          // 150 -> byte -106
    EXPECT_EQ(px.off[2], 0);                             // 4096 -> byte 0
    EXPECT_EQ(DMB_CalcPhaseOffsetMean(&px.p, 0, 0), 1);  // empty image
    px.p.pusPhases[3] = nullptr;
    EXPECT_EQ(DMB_CalcPhaseOffsetMean(&px.p, 3, 1), 0);
}

// Guards the entry: its order, the words of its failures, init-once and images left alone
// where it must not act (off, two phases).
TEST(DmbRules, EntryFlow) {
    EXPECT_EQ(DMB_DeMotionBlurProcess(nullptr, 0), uint32_t(DMB_FAIL_INVALID_GLB_VARS_POINTER));
    {
        Pixels px(2);
        px.set(0, 1000, 1100, 1000, 1000);
        px.v.bEnableDeMotionBlur = 0;
        EXPECT_EQ(DMB_DeMotionBlurProcess(&px.p, 0), 0u);
        EXPECT_EQ(px.ph[0][0], 1000);
        EXPECT_EQ(px.v.bEnableInitOnce, 1);
    }
    {
        // First frame: the offset is built, then marks and rebuild in the same call.
        Pixels px(2);
        px.set(0, 1000, 1100, 1000, 1000);  // S = 2050 -> o = -2046
        px.set(1, 2000, 2000, 2000, 2000);
        EXPECT_EQ(DMB_DeMotionBlurProcess(&px.p, 0), 0u);
        EXPECT_EQ(px.v.bEnableInitOnce, 0);
        EXPECT_EQ(px.v.bHasPhaseOffsetCreated, 1);
        EXPECT_EQ(px.flag[0].ucFlagValue, 1);
        EXPECT_EQ(px.ph[0][0], 2050 - 1000);
        EXPECT_EQ(px.ph[1][0], 2050 - 1000);
        EXPECT_EQ(px.flag[1].ucFlagValue, 0);
        EXPECT_EQ(px.off[1], naiveUpdate(4000, 4000, -96));
    }
    {
        // Two phases: offset attempted (no phases 2, 3: abnormal, retried), nothing touched.
        Pixels px(1);
        px.set(0, 1000, 1100, 1000, 1000);
        px.p.ucDepthPhaseNum = 2;
        px.p.pusPhases[2] = px.p.pusPhases[3] = nullptr;
        px.flag[0].ucFlagValue = 0x80;
        EXPECT_EQ(DMB_DeMotionBlurProcess(&px.p, 0), 0u);
        EXPECT_EQ(px.p.uiAbnormalFlag, uint32_t(DMB_FAIL_INVALID_PHASE_OFFSET_FLAG));
        EXPECT_EQ(px.v.bEnableInitOnce, 1);
        EXPECT_EQ(px.ph[0][0], 1000);
        EXPECT_EQ(px.ph[1][0], 1100);
        EXPECT_EQ(px.flag[0].ucFlagValue, 0x80);
    }
    {
        // No flag image: marks fail, phases unchanged.
        Pixels px(1);
        px.set(0, 1000, 1100, 1000, 1000);
        px.p.pstFlag = nullptr;
        EXPECT_EQ(DMB_DeMotionBlurProcess(&px.p, 0),
                  uint32_t(DMB_FAIL_INVALID_IN_IMG | DMB_FAIL_INVALID_MOTION_BLUR_MARKS));
        EXPECT_EQ(px.ph[0][0], 1000);
    }
}

namespace {

class DmbFrames : public TempDirTest {};

constexpr int kW = 48, kH = 6;

// Single frequency with gray, fixed frame parameters at 120 MHz, caller outputs; only
// de-motion-blur among the optional modules.
struct Rig : CorrRig {
    Rig(int inW, int outW) : CorrRig(CORR_USECASE_ID_SF_GRAY, uint16_t(inW), kH, 120.0f) {
        p.usOutImgWidth = uint16_t(outW);
        userOutputs({&CORR_FIXPARA::eOutBufferType_Depth, &CORR_FIXPARA::eOutBufferType_Amp,
                     &CORR_FIXPARA::eOutBufferType_Gray, &CORR_FIXPARA::eOutBufferType_Flag});
        CORR_DYNPARA d = quietDynParas();
        d.ucEnableDeMotionBlur = 1;
        d.ucEnableDeALI = 1;
        open(&d);
    }
};

// Phases of a scene whose left part (x < edge) is 100 mm away and whose right part is a
// quarter period further, amplitude 600 and offset 1500 everywhere.
std::vector<std::vector<uint16_t>> scene(int w, int edge) {
    const size_t n = size_t(w) * kH;
    std::vector<float> dist(n), amp(n, 600.0f), off(n, 1500.0f);
    for (size_t i = 0; i < n; ++i)
        dist[i] = int(i % size_t(w)) < edge ? 100.0f : 100.0f + 1249.1352f / 4;
    std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(n));
    uint16_t* pp[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
    Korvane::PhaseSynthParams sp;
    EXPECT_TRUE(Korvane::synthesizePhases(dist.data(), amp.data(), off.data(), w, kH, sp, pp));
    return ph;
}

struct Frame {
    Korvane::RawFrame fr;
    std::vector<uint16_t> depth, amp, gray;
    std::vector<uint8_t> flag;
    CORR_OIMG dDepth{}, dAmp{}, dGray{}, dFlag{};
    CORR_OUTDATAS out{};
    // Phases 0 and 1 from state a, 2 and 3 from state b.
    Frame(const Rig& r, int inW, int outW, const std::vector<std::vector<uint16_t>>& a,
          const std::vector<std::vector<uint16_t>>& b, int first)
        : depth(size_t(outW) * kH), amp(depth.size()), gray(depth.size()), flag(depth.size()) {
        Korvane::RawFrameBuilder bld(uint16_t(inW), kH, 5, Korvane::EbdPlacement::AddInfoAfterImage,
                                     r.p.uiEbdBytes);
        Korvane::EmbeddedFields rec;
        for (int k = 0; k < 5; ++k) {
            bld.setRecord(k, rec);
            bld.fillImage(k, 2100);
        }
        for (int k = 0; k < 4; ++k)
            bld.setImage(first + k, (k < 2 ? a : b)[size_t(k)]);
        fr = bld.build();
        userImage(dDepth, depth.data());
        userImage(dAmp, amp.data());
        userImage(dGray, gray.data());
        userImage(dFlag, flag.data());
        out.pstOutDepth = &dDepth;
        out.pstOutAmp = &dAmp;
        out.pstOutGray = &dGray;
        out.pstOutFlag = &dFlag;
    }
};

}  // namespace

// Guards the module in the frame: a still frame, then an edge moving 4 columns per frame over 5
// frames; phases 0/1 from one scene state, 2/3 from the next. The marks are the band the edge
// crossed, the rebuilt phases those of the later state within +-1, static pixels keep their phases
// bit for bit with bit 0 clear, and the offset image follows a naive recursion of the rules.
TEST_F(DmbFrames, MovingEdge) {
    Rig r(kW, kW);
    ASSERT_NE(r.h, nullptr);
    ASSERT_EQ(r.s, 0u);
    GLB_BUFFERS* g = glb(r.h);
    const int first = vars(r.h)->cIn1stPhaseId[0];
    const DMB_GLB_BUFFERS* b = MOD_Block<DMB_GLB_BUFFERS>(g->pGlbBuffer_DMB);
    ASSERT_NE(b->psOffsetImage, nullptr);
    const size_t n = size_t(kW) * kH;
    std::vector<int> ref(n);
    // Frame 0 is still (the offset image starts from it), frames 1..5 move.
    for (int k = 0; k <= 5; ++k) {
        SCOPED_TRACE(k);
        const int e0 = 10 + 4 * (k > 0 ? k - 1 : 0), e1 = k > 0 ? e0 + 4 : e0;
        const auto a = scene(kW, e0), later = scene(kW, e1);
        Frame f(r, kW, kW, a, later, first);
        CORR_INDATAS in = inDatas(f.fr, false);
        uint32_t s = 1, ab = 0;
        qytcorrRunCorrection(r.h, &in, &f.out, &s, &ab, 0);
        ASSERT_EQ(s, 0u);
        const uint16_t* ph[4];
        for (int j = 0; j < 4; ++j)
            ph[j] = reinterpret_cast<const uint16_t*>(f.fr.subframes[size_t(first + j)].data());
        for (size_t i = 0; i < n; ++i) {
            const int x = int(i % kW);
            const bool band = x >= e0 && x < e1;
            const uint16_t in0 = a[0][i], in1 = a[1][i], in2 = later[2][i], in3 = later[3][i];
            const int A = uint16_t(in1 + in3), B = uint16_t(in0 + in2);
            if (k == 0)
                ref[i] = ((int(in0) + in1 + in2 + in3) >> 1) - 4096;
            ASSERT_EQ((f.flag[i] & 1) != 0, band) << i;
            if (band) {
                EXPECT_NEAR(ph[0][i], later[0][i], 1) << i;
                EXPECT_NEAR(ph[1][i], later[1][i], 1) << i;
            } else {
                ASSERT_EQ(ph[0][i], in0) << i;
                ASSERT_EQ(ph[1][i], in1) << i;
                ref[i] = naiveUpdate(A, B, ref[i]);
            }
            ASSERT_EQ(ph[2][i], in2);
            ASSERT_EQ(ph[3][i], in3);
            ASSERT_EQ(b->psOffsetImage[i], ref[i]) << i;
        }
    }
}

// Guards the binned geometry (output half the input width): the marks go into the module's
// own input-sized plane, the output flags carry none; nothing is read or written past either.
TEST_F(DmbFrames, HalfWidthOutputMarksIntoOwnPlane) {
    Rig r(kW, kW / 2);
    ASSERT_NE(r.h, nullptr);
    ASSERT_EQ(r.s, 0u);
    const int first = vars(r.h)->cIn1stPhaseId[0];
    const DMB_GLB_BUFFERS* b = MOD_Block<DMB_GLB_BUFFERS>(glb(r.h)->pGlbBuffer_DMB);
    ASSERT_NE(b->pstMarkFlag, nullptr);
    Frame f(r, kW, kW / 2, scene(kW, 10), scene(kW, 14), first);
    CORR_INDATAS in = inDatas(f.fr, false);
    uint32_t s = 1, ab = 0;
    qytcorrRunCorrection(r.h, &in, &f.out, &s, &ab, 0);
    for (size_t i = 0; i < f.flag.size(); ++i)
        EXPECT_EQ(f.flag[i] & 1, 0) << i;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            EXPECT_EQ((b->pstMarkFlag[y * kW + x].ucFlagValue & 1) != 0, x >= 10 && x < 14);
}

// Guards the switch: on allocates and restarts the offset image (init-once set, "created"
// cleared), on again keeps it, off frees both buffers and clears both states; the byte counts
// come back to where they were.
TEST_F(DmbFrames, SwitchStates) {
    Rig r(kW, kW);
    ASSERT_NE(r.h, nullptr);
    GLB_BUFFERS* g = glb(r.h);
    DMB_GLB_BUFFERS* b = MOD_Block<DMB_GLB_BUFFERS>(g->pGlbBuffer_DMB);
    DMB_GLBVAR* v = b->pstGlbVars;
    EXPECT_EQ(v->bEnableInitOnce, 1);
    EXPECT_EQ(v->bHasPhaseOffsetCreated, 0);
    const uint32_t on = g->uiDynBufferBytes;
    EXPECT_EQ(b->uiDynBufferBytes, uint32_t(kW * kH * 3));
    v->bEnableInitOnce = 0;
    v->bHasPhaseOffsetCreated = 1;
    CORR_DYNPARA d = quietDynParas();
    d.ucEnableDeMotionBlur = 1;
    d.ucEnableDeALI = 1;
    uint32_t s, a;
    qytcorrSetDynamicConfig(r.h, &d, &s, &a, 0);  // still on: the reference is kept
    EXPECT_EQ(v->bHasPhaseOffsetCreated, 1);
    d.ucEnableDeMotionBlur = 0;
    qytcorrSetDynamicConfig(r.h, &d, &s, &a, 0);
    EXPECT_EQ(b->psOffsetImage, nullptr);
    EXPECT_EQ(b->pstMarkFlag, nullptr);
    EXPECT_EQ(v->bEnableInitOnce, 0);
    EXPECT_EQ(v->bHasPhaseOffsetCreated, 0);
    EXPECT_EQ(g->uiDynBufferBytes, on - uint32_t(kW * kH * 3));
    d.ucEnableDeMotionBlur = 1;
    qytcorrSetDynamicConfig(r.h, &d, &s, &a, 0);
    EXPECT_EQ(v->bEnableInitOnce, 1);
    EXPECT_EQ(v->bHasPhaseOffsetCreated, 0);
    EXPECT_EQ(g->uiDynBufferBytes, on);
}
