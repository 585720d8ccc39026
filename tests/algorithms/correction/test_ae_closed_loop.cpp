// Auto exposure in closed loop through qytcorrRunCorrection: the test plays the camera, rendering
// every frame at the integration time last proposed (written into the embedded records), and
// checks each proposal against the naive reference of the rules and the loop's course: dark
// scenes go to 2000 µs at once and stay, normal scenes settle where the brightest block meets
// the target, saturated scenes come down, very bright ones reach 50 µs, and a target that lies
// inside saturation keeps the time in a bounded band. Also: the module's image buffers follow
// its switch, and frames with auto exposure on allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ae_reference.h"
#include "corr_rawframe.h"
#include "corr_rig.h"
#include "corr_test_util.h"
#include "new_counter.h"
#include "modules/ae/mod_ae.h"
#include "phase_synth.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;

namespace {

constexpr int kW = 160, kH = 120;
constexpr size_t kN = size_t(kW) * kH;

// The scene: every pixel's signal grows with the integration time t (µs) at `gain` codes per
// µs, the 40 x 40 patch at (40, 40) 1.5 times as fast; ambient light lifts the phase offset by
// `ambient` codes per µs. In the gray variant the signal is the gray level; `speckGain` lights
// one pixel in 25 of the patch that much brighter (hot specks).
struct Scene {
    const char* name;
    double gain, ambient, speckGain;
    uint16_t t0;
};

bool inPatch(size_t i) {
    const int x = int(i % kW), y = int(i / kW);
    return x >= 40 && x < 80 && y >= 40 && y < 80;
}
double reflect(size_t i) {
    return inPatch(i) ? 1.5 : 1.0;
}

struct Loop {
    CorrRig rig;
    // The rig's parameters and handle, under the names the loop uses.
    CORR_FIXPARA& p = rig.p;
    void*& h = rig.h;
    std::vector<uint16_t> depth, amp, gray, bg;
    std::vector<uint8_t> flag, conf;
    CORR_OIMG dDepth{}, dAmp{}, dGray{}, dFlag{}, dConf{}, dBg{};
    CORR_OUTDATAS out{};
    bool grayOnly;

    explicit Loop(CORR_USECASE_ID u)
        : rig(u, kW, kH, 120.0f),
          depth(kN),
          amp(kN),
          gray(kN),
          bg(kN),
          flag(kN),
          conf(kN),
          grayOnly(u == CORR_USECASE_ID_GRAY) {
        p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
        p.usPixelGrayBgZeroValue = 2048;
        rig.userOutputs({&CORR_FIXPARA::eOutBufferType_Depth, &CORR_FIXPARA::eOutBufferType_Amp,
                         &CORR_FIXPARA::eOutBufferType_Gray, &CORR_FIXPARA::eOutBufferType_Bg,
                         &CORR_FIXPARA::eOutBufferType_Confidence,
                         &CORR_FIXPARA::eOutBufferType_Flag});
        rig.open(nullptr);
        userImage(dDepth, depth.data());
        userImage(dAmp, amp.data());
        userImage(dGray, gray.data());
        userImage(dFlag, flag.data());
        userImage(dConf, conf.data());
        userImage(dBg, bg.data());
        out.pstOutDepth = &dDepth;
        out.pstOutAmp = &dAmp;
        out.pstOutGray = &dGray;
        out.pstOutFlag = &dFlag;
        out.pstOutConfidence = &dConf;
        out.pstOutBg[0] = &dBg;
    }

    void setAE(uint8_t on) {
        CORR_DYNPARA d;
        std::memset(&d, 0, sizeof d);
        d.ucEnableAE = on;
        d.usAERoiXMax = 639;
        d.usAERoiYMax = 479;
        d.usAEOverExposureThres = 240;
        d.usAEOptAmpThres = 200;
        d.usAEContrast = 100;
        d.fFusionErrorExpandMinTsh = 0.3f;
        uint32_t s = 0, a = 0;
        qytcorrSetDynamicConfig(h, &d, &s, &a, 0);
        ASSERT_EQ(s, 0u);
    }

    // Renders the scene at t: the raw phases (or gray) and their records.
    std::vector<std::vector<uint16_t>> render(const Scene& sc, uint16_t t) {
        const int n = qytcorrGetUsecaseImagesCnt(uint8_t(p.eUsecaseID), 4);
        std::vector<std::vector<uint16_t>> img(size_t(n), std::vector<uint16_t>(kN, 2048));
        const GLB_FIXVAR* v = vars(h);
        if (v->cIn1stPhaseId[0] >= 0) {
            std::vector<float> dist(kN, 500.0f), a(kN), off(kN);
            for (size_t i = 0; i < kN; ++i) {
                a[i] = float(sc.gain * t * reflect(i));
                off[i] = float(std::min(2048.0 + sc.ambient * t, 4095.0));
            }
            uint16_t* ph[4];
            for (int k = 0; k < 4; ++k)
                ph[k] = img[size_t(v->cIn1stPhaseId[0] + k)].data();
            Korvane::PhaseSynthParams sp;
            EXPECT_TRUE(
                Korvane::synthesizePhases(dist.data(), a.data(), off.data(), kW, kH, sp, ph));
        }
        if (v->cInGrayId >= 0) {
            for (size_t i = 0; i < kN; ++i) {
                double g = sc.gain * t * reflect(i);
                if (inPatch(i) && i % 25 == 0)
                    g += sc.speckGain * t;
                img[size_t(v->cInGrayId)][i] = uint16_t(std::min(2048.0 + g, 4095.0));
            }
        }
        return img;
    }

    // One frame at t; returns the proposal booked for the variant (0: none).
    uint16_t frame(const Scene& sc, uint16_t t, std::vector<std::vector<uint16_t>>* rendered,
                   long* allocations = nullptr) {
        *rendered = render(sc, t);
        const int n = int(rendered->size());
        Korvane::RawFrameBuilder b(kW, kH, n, Korvane::EbdPlacement::AddInfoAfterImage,
                                   p.uiEbdBytes);
        Korvane::EmbeddedFields rec;
        rec.intDuty = uint16_t(24 * t);  // µs at the 960 MHz base frequency
        for (int k = 0; k < n; ++k) {
            b.setRecord(k, rec);
            b.setImage(k, (*rendered)[size_t(k)]);
        }
        Korvane::RawFrame fr = b.build();
        CORR_INDATAS in = inDatas(fr, true);
        uint32_t s = 1, a = 0;
        const long before = AllocationCount();
        qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
        if (allocations)
            *allocations = AllocationCount() - before;
        EXPECT_EQ(s, 0u);
        if (!out.ucSetAEIntTimeFlag)
            return 0;
        return grayOnly ? out.usAEIntTimeUS[4] : out.usAEIntTimeUS[0];
    }
};

// Runs the loop over `frames` frames; returns the time of each frame, checking every proposal
// against the reference on the frame's own images.
std::vector<uint16_t> runLoop(CORR_USECASE_ID u, const Scene& sc, int frames) {
    Loop l(u);
    EXPECT_NE(l.h, nullptr);
    if (!l.h)
        return {};
    l.setAE(1);
    aeref::Rule rule;
    const aeref::Layout lay = aeref::layout(0, 0, kW - 1, kH - 1, 1, 1);
    std::vector<uint16_t> times;
    uint16_t t = sc.t0;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        times.push_back(t);
        std::vector<std::vector<uint16_t>> img;
        const uint16_t got = l.frame(sc, t, &img);
        uint16_t want;
        if (l.grayOnly) {
            std::vector<FLAG_PIXEL> flags(kN);
            want = aeref::gray(rule, lay, l.gray, nullptr, flags, kW, kH, t, 0, 100);
        } else {
            const GLB_FIXVAR* v = vars(l.h);
            std::vector<uint16_t> mean(kN);
            for (size_t i = 0; i < kN; ++i) {
                uint32_t s = 0;
                for (int k = 0; k < 4; ++k)
                    s += img[size_t(v->cIn1stPhaseId[0] + k)][i];
                mean[i] = uint16_t(std::min<uint32_t>(s, 65535) >> 2);
            }
            std::vector<FLAG_PIXEL> flags(kN);
            for (size_t i = 0; i < kN; ++i)
                flags[i].ucFlagValue = l.flag[i];
            want = aeref::phase(rule, lay, mean, l.amp, flags, kW, kH, t, 240, 200);
        }
        EXPECT_EQ(got, want);
        if (got)
            t = got;
    }
    return times;
}

// First frame from which every time stays within `tol` µs of the last one.
size_t settledAt(const std::vector<uint16_t>& t, int tol = 50) {
    size_t k = t.size();
    while (k > 0 && std::abs(int(t[k - 1]) - int(t.back())) <= tol)
        --k;
    return k;
}

struct LoopCase {
    CORR_USECASE_ID usecase;
    Scene scene;
};

class AeClosedLoop : public TempDirTest {};

}  // namespace

// Guards the loop's course for both variants (see the file comment). The frame counts are those
// of the reference rules on these scenes.
TEST_F(AeClosedLoop, CourseOfTheLoop) {
    const CORR_USECASE_ID P = CORR_USECASE_ID_SF, G = CORR_USECASE_ID_GRAY;
    // Phase: target amplitude 200 on the brightest block; gray: level 400.
    const Scene dark{"dark", 0.005, 0.0, 0.0, 1000};
    const Scene phaseNormal{"normal", 200.0 / 1.5 / 600.0, 0.0, 0.0, 1000};
    const Scene grayNormal{"normal", 400.0 / 1.5 / 800.0, 0.0, 0.0, 1000};
    const Scene phaseSaturated{"saturated", 0.19, 0.2, 0.0, 2000};
    const Scene graySaturated{"saturated", 0.38, 0.0, 0.6, 2000};
    const Scene bright{"very_bright", 100.0, 0.0, 0.0, 1000};
    const Scene phaseInside{"target_in_saturation", 0.1, 0.3, 0.0, 1000};
    const Scene grayInside{"target_in_saturation", 400.0 / 1.5 / 800.0, 0.0, 20.0, 1000};

    {
        SCOPED_TRACE("dark");
        for (CORR_USECASE_ID u : {P, G}) {
            const std::vector<uint16_t> t = runLoop(u, dark, 10);
            ASSERT_EQ(t.size(), 10u);
            // 2000 at the first update and no more proposals (no 50 <-> 2000 oscillation).
            EXPECT_TRUE(std::all_of(t.begin() + 1, t.end(), [](uint16_t v) { return v == 2000; }));
        }
    }
    {
        SCOPED_TRACE("normal");
        for (auto c : {LoopCase{P, phaseNormal}, LoopCase{G, grayNormal}}) {
            const std::vector<uint16_t> t = runLoop(c.usecase, c.scene, 8);
            ASSERT_EQ(t.size(), 8u);
            EXPECT_EQ(settledAt(t, 0), 1u);
            EXPECT_NEAR(t.back(), c.usecase == P ? 600.0 : 800.0, 50.0);
        }
    }
    {
        SCOPED_TRACE("saturated");
        for (auto c : {LoopCase{P, phaseSaturated}, LoopCase{G, graySaturated}}) {
            const std::vector<uint16_t> t = runLoop(c.usecase, c.scene, 14);
            ASSERT_EQ(t.size(), 14u);
            EXPECT_EQ(settledAt(t), 6u);
            EXPECT_NEAR(t.back(), c.usecase == P ? 700 : 670, 1);
        }
    }
    {
        SCOPED_TRACE("very_bright");
        // Phase: level far above the target, 50 µs at once. Gray: a very bright gray is always
        // over-exposed (clipped at 2047 > 2000), so the time falls by the over-exposure factor,
        // smoothed, and stops within the 20 µs dead band of 50 µs.
        const std::vector<uint16_t> tp = runLoop(P, bright, 30);
        ASSERT_EQ(tp.size(), 30u);
        EXPECT_EQ(settledAt(tp, 0), 1u);
        EXPECT_EQ(tp.back(), 50);
        const std::vector<uint16_t> tg = runLoop(G, bright, 30);
        ASSERT_EQ(tg.size(), 30u);
        EXPECT_EQ(settledAt(tg, 0), 17u);
        EXPECT_EQ(tg.back(), 57);
    }
    {
        SCOPED_TRACE("target_in_saturation");
        // The limit cycle of the rules: the target lies above the over-exposure limit, so the
        // time alternates between a cut and a climb, inside a fixed band.
        struct Band {
            LoopCase c;
            uint16_t lo, hi;
        } bands[] = {{{P, phaseInside}, 670, 840}, {{G, grayInside}, 70, 128}};
        for (const Band& b : bands) {
            const std::vector<uint16_t> t = runLoop(b.c.usecase, b.c.scene, 30);
            ASSERT_EQ(t.size(), 30u);
            const auto [lo, hi] = std::minmax_element(t.begin() + 15, t.end());
            EXPECT_EQ(*lo, b.lo);
            EXPECT_EQ(*hi, b.hi);
        }
    }
}

// Guards the image buffers behind the switch (on, off, on gives the same byte counts; the mean
// image borrows the slot-0 amplitude work image when there is one and is owned otherwise) and
// that frames with auto exposure on allocate nothing.
TEST_F(AeClosedLoop, SwitchHoldsBuffersAndFramesAllocateNothing) {
    const Scene normal{"normal", 0.2, 0.0, 0.0, 1000};
    for (CORR_USECASE_ID u : {CORR_USECASE_ID_SF, CORR_USECASE_ID_GRAY}) {
        SCOPED_TRACE(u);
        Loop l(u);
        ASSERT_NE(l.h, nullptr);
        GLB_BUFFERS* g = glb(l.h);
        const AE_GLB_BUFFERS* b = MOD_Block<AE_GLB_BUFFERS>(g->pGlbBuffer_AE);
        l.setAE(0);  // the other switches of the test's configuration, auto exposure off
        const uint32_t off = g->uiDynBufferBytes;
        const uint32_t held = uint32_t(AE_DynBufferBytes(g->pstGlbFixVars));
        EXPECT_EQ(held, 221u * 6 + (u == CORR_USECASE_ID_GRAY ? kN * 2 : 0));
        l.setAE(1);
        EXPECT_EQ(g->uiDynBufferBytes, off + held);
        EXPECT_EQ(b->uiDynBufferBytes, held);
        if (u == CORR_USECASE_ID_SF) {
            EXPECT_EQ(b->pusPhaseMeanImg, g->pstGlbDynBuffers->pusAmps[0]);
            EXPECT_EQ(b->bAllocate_PhaseMeanImg, 0);
        } else {
            EXPECT_NE(b->pusPhaseMeanImg, nullptr);
            EXPECT_EQ(b->bAllocate_PhaseMeanImg, 1);
        }
        l.setAE(0);
        EXPECT_EQ(g->uiDynBufferBytes, off);
        EXPECT_EQ(b->pusPhaseMeanImg, nullptr);
        EXPECT_EQ(b->pusBlksMean, nullptr);
        l.setAE(1);
        EXPECT_EQ(g->uiDynBufferBytes, off + held);
        std::vector<std::vector<uint16_t>> img;
        uint16_t t = 1000;
        for (int f = 0; f < 4; ++f) {
            long allocations = -1;
            const uint16_t next = l.frame(normal, t, &img, &allocations);
            EXPECT_EQ(allocations, 0) << f;
            if (next)
                t = next;
        }
        EXPECT_NE(t, 1000);  // the loop ran
    }
}

// Guards the booking of a depth frame with gray: the phase proposal in the first F entries, the
// gray one in entry 4, the others keeping this frame's times.
TEST_F(AeClosedLoop, DepthFrameWithGrayBooksBothVariants) {
    Loop l(CORR_USECASE_ID_SF_GRAY);
    ASSERT_NE(l.h, nullptr);
    l.setAE(1);
    const Scene sc{"normal", 200.0 / 1.5 / 600.0, 0.0, 0.0, 1000};
    std::vector<std::vector<uint16_t>> img;
    EXPECT_EQ(l.frame(sc, 1000, &img), 600);
    EXPECT_EQ(l.out.ucSetAEIntTimeFlag, 1);
    // Gray level 1.5 x 0.222 x 1000 = 333 against the target 400: 1000 x 400 / 333.
    EXPECT_EQ(l.out.usAEIntTimeUS[4], 1200);
    EXPECT_EQ(l.out.usAEIntTimeUS[1], 0);
    EXPECT_EQ(l.out.usAEIntTimeUS[5], 0);
}
