// Auto exposure on hand-made images: the next-time rule and its smoothing, the block layout,
// both variants against a naive reference of the rules, and the input failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ae_reference.h"
#include "modules/ae/auto_exposure.h"
#include "qyaToolkitExec.h"

using namespace NAMESPACE_CORR;

namespace {

using AeState = aeref::ModuleState;

// Builds a 640 × 480 raw sensor with four phases and no mirror. The tests vary only the read-out
// steps and the binning to reach the other layouts and the failures of the block tables.
GLB_WORK_SENSOR_STATUS sensor(uint8_t sx = 1, uint8_t sy = 1,
                              CORR_PIXEL_BINNING_MODE bin = CORR_PIXEL_BINNING_OFF) {
    GLB_WORK_SENSOR_STATUS s{};
    s.usPixelRawResoWidth = 640;
    s.usPixelRawResoHeight = 480;
    s.ucPixelLowResoStepX = sx;
    s.ucPixelLowResoStepY = sy;
    s.ePixelBinningMode = bin;
    s.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_4;
    return s;
}

// Images of one phase frame in output geometry.
struct PhaseFrame {
    int w, h;
    std::vector<std::vector<uint16_t>> ph;
    std::vector<uint16_t> amp;
    std::vector<FLAG_PIXEL> flag;
    // Four phase images at the zero level 2048, amplitude 100 everywhere and value-initialised
    // flags, so each test writes only the pixels it cares about.
    PhaseFrame(int w_, int h_)
        : w(w_),
          h(h_),
          ph(4, std::vector<uint16_t>(size_t(w_) * h_, 2048)),
          amp(size_t(w_) * h_, 100),
          flag(size_t(w_) * h_) {}
    // The returned record points into this frame's vectors and at st's buffer, so the frame must
    // outlive the call. The state, not the record, carries the layout and the smoothing from one
    // call to the next.
    AE_INPARAS_PHASE in(AeState& st, uint16_t t) {
        AE_INPARAS_PHASE p{};
        p.pThisGlbBuffer = &st.b;
        for (int k = 0; k < 4; ++k)
            p.pusPhases[k] = ph[size_t(k)].data();
        p.uiPhasePixels = uint32_t(w * h);
        p.pusAmp = amp.data();
        p.pstFlag = flag.data();
        p.usWidth = uint16_t(w);
        p.usHeight = uint16_t(h);
        p.stSensorStatus = sensor();
        p.usCurrExposureTimeUS_Phase = t;
        return p;
    }
    // The reference mean image sums the four phases, clamps to 16 bits and divides by four. For
    // example, 4 × 2048 = 8192 gives 2048.
    std::vector<uint16_t> naiveMean() const {
        std::vector<uint16_t> m(amp.size());
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = uint16_t(
                std::min<uint32_t>(uint32_t(ph[0][i]) + ph[1][i] + ph[2][i] + ph[3][i], 65535) >>
                2);
        return m;
    }
};

}  // namespace

// Guards the next-time rule: scaling, over-exposure, the low-exposure range without
// quantisation, the clamps, the 20 µs dead band and the dark scene that wrapped in 16 bits
// (2000 µs, level 12, target 400 gave 1150 µs, and with a clamp alone oscillated 50 <-> 2000).
TEST(AeRule, NextTimeTable) {
    // Worked rows: scale gives 1000 × 200 / 400 = 500. low_exposure gives 100 × 200 / 50 = 400.
    // low_not_quantised keeps 100 × 200 / 60 = 333 exactly. below_50 scales to 20 and is clamped
    // up to 50. dark_from_1000 scales to about 33 333 and is clamped down to 2000.
    struct Case {
        const char* name;
        uint16_t t;
        bool over;
        uint32_t level, target;
        // Dead band rows: 520 × 200 / 208 = 500 lies exactly 20 µs from 520, so there is no
        // update. In dead_band_21 the level equals the target, yet the rule reports 500, 21 µs
        // away, which counts. In dark_stays_2000, 2000 × 400 / 12 = 66 666 exceeds 65 535.
        uint16_t want;  // 0: no update
    } cases[] = {
        {"scale", 1000, false, 400, 200, 500},
        {"over", 1000, true, 400, 200, 600},
        {"low_exposure", 100, false, 50, 200, 400},
        {"low_not_quantised", 100, false, 60, 200, 333},
        {"low_over_t125", 125, true, 400, 200, 75},
        {"quantised_t130", 130, true, 400, 200, 100},
        {"below_50_to_50", 100, false, 1000, 200, 50},
        {"dead_band_20", 520, false, 208, 200, 0},
        {"dead_band_21", 521, false, 200, 200, 500},
        {"dark_stays_2000", 2000, false, 12, 400, 0},
        {"dark_from_1000", 1000, false, 12, 400, 2000},
        {"dark_max_target", 2000, false, 1, 4095, 0},
        {"bright_to_50", 2000, false, 65535, 10, 50},
        {"over_at_50", 50, true, 400, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AE_INTFILTER f;
        AE_InitFilterInfo(&f);
        // 7 is a value no row expects; the time is compared only when the row wants an update.
        uint16_t next = 7;
        const BBOOL upd = AE_AdjustPhase(&f, c.t, c.over, c.level, uint16_t(c.target), &next);
        EXPECT_EQ(upd, c.want != 0);
        if (c.want) {
            EXPECT_EQ(next, c.want);
        }
        // The naive reference must give the same answer on every row, so the module and the
        // reference that the other tests lean on cannot drift apart.
        aeref::Rule ref;
        EXPECT_EQ(ref.next(c.t, c.over, c.level, c.target), c.want);
    }
    // The gray rule aims at 400.
    AE_INTFILTER f;
    AE_InitFilterInfo(&f);
    uint16_t next = 0;
    // 1000 × 400 / 800 = 500.
    EXPECT_EQ(AE_AdjustGray(&f, 1000, 0, 800, &next), 1);
    EXPECT_EQ(next, 500);
}

// Guards the five-frame smoothing: the running mean while it fills, the oldest entry replaced,
// and a proposal at or below 50 µs emptying it.
TEST(AeRule, FilterSequence) {
    AE_INTFILTER f;
    AE_InitFilterInfo(&f);
    // Running mean while filling: (500 + 600) / 2 = 550, then 600, 650 and 700 for five entries.
    // The sixth entry, 1000, replaces 500: (600 + 700 + 800 + 900 + 1000) / 5 = 800.
    const uint16_t in[] = {500, 600, 700, 800, 900, 1000};
    const uint16_t want[] = {500, 550, 600, 650, 700, 800};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(AE_FilterIntTime(&f, in[i]), want[i]) << i;
    // 40 comes back as 50 and resets the filter, so the following 300 is not averaged with older
    // entries.
    EXPECT_EQ(AE_FilterIntTime(&f, 40), 50);
    EXPECT_EQ(f.iFilterIndex, -1);
    EXPECT_EQ(f.iFilterTotalFrms, 0);
    EXPECT_EQ(AE_FilterIntTime(&f, 300), 300);
}

// Guards the block layout: window normalisation and cutting, the whole-image fallback (abnormal
// only), binning, centring, and read-out steps too fine for the 221-entry tables (steps of 2 or
// 3, or 0 which reads as 32), which fail instead of writing past the tables.
TEST(AeLayout, Table) {
    // word is the expected fail word, abn the expected abnormal bits and want the expected start,
    // block size and block counts. Examples: cut keeps 600..639 (one 40-pixel block) and 400..479
    // (two blocks). negative is cut to 0..99, holding two blocks of 40 centred with a margin of
    // (100 − 80) / 2 = 10. centred 100 × 90 gives offsets 10 and 5.
    struct Case {
        const char* name;
        int w, h;
        RECT16S roi;
        GLB_WORK_SENSOR_STATUS s;
        // Step 2 or 2x2 binning halves the block edge (40 → 20) and 4x4 binning quarters it (10).
        // The 320 × 240 window at step 2 fits as 16 × 12 = 192 blocks, but the whole image at
        // steps 2, 3 or 0 is refused.
        uint32_t word, abn;
        aeref::Layout want;
    } cases[] = {
        {"whole", 640, 480, {0, 0, 639, 479}, sensor(), 0, 0, {0, 0, 40, 40, 16, 12}},
        {"sdk_default", 640, 480, {160, 120, 480, 360}, sensor(), 0, 0, {160, 120, 40, 40, 8, 6}},
        {"reversed", 640, 480, {480, 360, 160, 120}, sensor(), 0, 0, {160, 120, 40, 40, 8, 6}},
        {"cut", 640, 480, {600, 400, 700, 500}, sensor(), 0, 0, {600, 400, 40, 40, 1, 2}},
        {"outside", 640, 480, {700, 0, 800, 479}, sensor(), 0, 2, {0, 0, 40, 40, 16, 12}},
        {"single_line", 640, 480, {0, 5, 639, 5}, sensor(), 0, 2, {0, 0, 40, 40, 16, 12}},
        {"negative", 640, 480, {-50, -50, 99, 99}, sensor(), 0, 0, {10, 10, 40, 40, 2, 2}},
        {"centred", 100, 90, {0, 0, 99, 89}, sensor(), 0, 0, {10, 5, 40, 40, 2, 2}},
        {"binning_2x2",
         320,
         240,
         {0, 0, 319, 239},
         sensor(1, 1, CORR_PIXEL_BINNING_2x2),
         0,
         0,
         {0, 0, 20, 20, 16, 12}},
        {"binning_4x4",
         160,
         120,
         {0, 0, 639, 479},
         sensor(1, 1, CORR_PIXEL_BINNING_4x4),
         0,
         0,
         {0, 0, 10, 10, 16, 12}},
        {"small_window", 640, 480, {0, 0, 9, 9}, sensor(), 0, 0, {0, 0, 10, 10, 1, 1}},
        {"steps_2", 640, 480, {0, 0, 639, 479}, sensor(2, 2), AE_FAIL_INVALID_BLOCK_NUM, 0, {}},
        {"steps_3", 640, 480, {0, 0, 639, 479}, sensor(3, 3), AE_FAIL_INVALID_BLOCK_NUM, 0, {}},
        {"steps_0", 640, 480, {0, 0, 639, 479}, sensor(0, 0), AE_FAIL_INVALID_BLOCK_NUM, 0, {}},
        {"steps_2_window",
         640,
         480,
         {160, 120, 480, 360},
         sensor(2, 2),
         0,
         0,
         {160, 120, 20, 20, 16, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout needs only the module variables, so the mean image is a single pixel here.
        AeState st(1);
        st.v.rsAERoiRect = c.roi;
        uint32_t abn = 0;
        EXPECT_EQ(AE_InitOnce(&st.v, &c.s, c.w, c.h, &abn), c.word);
        EXPECT_EQ(abn, c.abn);
        // The block flag must be set exactly when the layout succeeded, so a failed layout is
        // retried on the next frame.
        EXPECT_EQ(st.v.bHasSetBlock, c.word == 0);
        if (c.word != 0)
            continue;
        EXPECT_EQ(st.v.iBlockStartX, c.want.x0);
        EXPECT_EQ(st.v.iBlockStartY, c.want.y0);
        EXPECT_EQ(st.v.iBlockWidth, c.want.bw);
        EXPECT_EQ(st.v.iBlockHeight, c.want.bh);
        EXPECT_EQ(st.v.iBlockNumX, c.want.nx);
        EXPECT_EQ(st.v.iBlockNumY, c.want.ny);
        // The last block's far corner must lie inside the image, so no block reads past the right
        // or bottom edge.
        const RECT16S last = AE_GetBlockRect(&st.v, c.want.count() - 1);
        EXPECT_LT(last.sXR, c.w);
        EXPECT_LT(last.sYB, c.h);
    }
}

// Guards that the layout is made once per window: a new window redoes it, new steps alone do not.
TEST(AeLayout, RedoneOnlyForANewWindow) {
    AeState st(1);
    uint32_t abn = 0;
    const GLB_WORK_SENSOR_STATUS s1 = sensor(), s2 = sensor(2, 2);
    ASSERT_EQ(AE_InitOnce(&st.v, &s1, 640, 480, &abn), 0u);
    // A new step alone keeps the old 40-pixel blocks because the window did not change.
    EXPECT_EQ(AE_InitOnce(&st.v, &s2, 640, 480, &abn), 0u);
    EXPECT_EQ(st.v.iBlockWidth, 40);
    st.v.rsAERoiRect = RECT16S{0, 0, 319, 239};
    // The new 320 × 240 window redoes the layout with the step-2 sensor: 20-pixel blocks, 320 / 20
    // = 16 across.
    EXPECT_EQ(AE_InitOnce(&st.v, &s2, 640, 480, &abn), 0u);
    EXPECT_EQ(st.v.iBlockWidth, 20);
    EXPECT_EQ(st.v.iBlockNumX, 16);
}

// Guards the phase variant against the naive reference on a scene with a bright, partly saturated
// block, flagged pixels and noise: mean image, block tables, the proposal, over several frames
// (the smoothing), and the same bytes on one and three threads.
TEST(AePhase, MatchesReference) {
    const int W = 200, H = 120;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        IF_ExecOptions o;
        o.iThreadNum = threads;
        // Sets the worker count for this pass only. Both passes reseed the generator with 5 below,
        // so they see identical frames and must match the same reference results.
        IF_ScopedExecOptions scope(o);
        // One state for all six frames, so the five-frame smoothing carries over and shapes the
        // later proposals.
        AeState st(size_t(W) * H);
        aeref::Rule rule;
        const aeref::Layout l = aeref::layout(0, 0, W - 1, H - 1, 1, 1);
        std::mt19937 rng(5);
        uint16_t t = 1500;
        for (int frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(frame);
            PhaseFrame f(W, H);
            std::uniform_int_distribution<int> noise(-30, 30), ampD(50, 400);
            for (size_t i = 0; i < f.amp.size(); ++i) {
                const int x = int(i % W), y = int(i / W);
                // The 40 × 40 hot block sits near saturation at 2400 for frames 0 to 2 and then
                // drops to 2048, so the loop sees both the over-exposed and the normal case.
                const bool hot = x >= 80 && x < 120 && y >= 40 && y < 80;
                for (int k = 0; k < 4; ++k)
                    f.ph[size_t(k)][i] = uint16_t(
                        std::clamp((hot && frame < 3 ? 2400 : 2048) + noise(rng), 0, 4095));
                // Amplitude scales with the current time t, so an accepted proposal shows up in
                // the next frame's brightness as it would on a camera.
                f.amp[i] = uint16_t(ampD(rng) * t / 1000);
                // About one pixel in ten gets 0x02 and about a quarter of the others get 0x01. The
                // reference reads the same flag vector.
                f.flag[i].ucFlagValue = uint8_t(rng() % 10 == 0 ? 0x02 : rng() % 4 == 0 ? 0x01 : 0);
            }
            const std::vector<uint16_t> mean = f.naiveMean();
            AE_INPARAS_PHASE in = f.in(st, t);
            BBOOL upd = 9;
            uint16_t next = 0;
            ASSERT_EQ(AE_AutoExposureTimeOfPhase(&in, &upd, &next), 0u);
            // The module writes its mean image into the state's buffer, which must equal the naive
            // mean byte for byte.
            EXPECT_EQ(st.mean, mean);
            for (int k = 0; k < l.count(); ++k) {
                EXPECT_EQ(st.stdv[size_t(k)], IP_CalcStdOfImageROI_Select(
                                                  mean.data(), f.flag.data(), W, H, l.block(k)));
                EXPECT_EQ(st.blks[size_t(k)], uint16_t(IP_CalcMeanOfImageROI_Select(
                                                  f.amp.data(), f.flag.data(), W, H, l.block(k))));
            }
            const uint16_t want = aeref::phase(rule, l, mean, f.amp, f.flag, W, H, t, 240, 200);
            EXPECT_EQ(upd, want != 0);
            // Without an update the module reports the current time rather than leaving the output
            // alone.
            EXPECT_EQ(next, want ? want : t);
            if (upd)
                t = next;
        }
    }
}

// Guards the source pixel of the mean image: with a mirror map and with digital binning it is
// the pixel the depth pipeline read, mirrored again like the amplitude (read-out orientation).
TEST(AePhase, MeanImageFollowsThePipelinesSourcePixel) {
    const int W = 6, H = 4;
    struct Case {
        const char* name;
        CORR_PIXEL_MIRROR_MODE mirror;
        bool binning;
    } cases[] = {{"lr", CORR_PIXEL_MIRROR_LR, false},
                 {"udlr", CORR_PIXEL_MIRROR_UDLR, false},
                 {"binning", CORR_PIXEL_MIRROR_OFF, true},
                 {"binning_ud", CORR_PIXEL_MIRROR_UD, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int Wi = c.binning ? 2 * W : W;
        std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(size_t(Wi) * H));
        // The +1 on phase 1 and the −1 on phase 2 cancel, so the sum is exactly 4 × (1000 + i) and
        // the mean is 1000 + i. A wrong source pixel therefore shows as a wrong value.
        for (int k = 0; k < 4; ++k)
            for (size_t i = 0; i < ph[0].size(); ++i)
                ph[size_t(k)][i] = uint16_t(1000 + i + (k == 1) - (k == 2));  // mean 1000 + index
        const bool ud = c.mirror == CORR_PIXEL_MIRROR_UD || c.mirror == CORR_PIXEL_MIRROR_UDLR;
        const bool lr = c.mirror == CORR_PIXEL_MIRROR_LR || c.mirror == CORR_PIXEL_MIRROR_UDLR;
        std::vector<int32_t> map(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int sx = lr ? W - 1 - x : x, sy = ud ? H - 1 - y : y;
                // The map sends output pixel (x, y) to its mirrored input index. With binning the
                // input rows are Wi = 12 wide and the column read is 2 · sx.
                map[size_t(y) * W + x] = sy * Wi + (c.binning ? 2 * sx : sx);
            }
        AeState st(size_t(W) * H);
        std::vector<uint16_t> amp(size_t(W) * H, 10);
        std::vector<FLAG_PIXEL> flag(amp.size());
        AE_INPARAS_PHASE in{};
        in.pThisGlbBuffer = &st.b;
        for (int k = 0; k < 4; ++k)
            in.pusPhases[k] = ph[size_t(k)].data();
        // With the mirror off no map is passed, and the binning case relies on bDigitalBinning
        // alone.
        in.piOut2PhaseCoorMap = c.mirror != CORR_PIXEL_MIRROR_OFF ? map.data() : nullptr;
        in.bDigitalBinning = c.binning;
        in.uiPhasePixels = uint32_t(Wi * H);
        in.pusAmp = amp.data();
        in.pstFlag = flag.data();
        in.usWidth = W;
        in.usHeight = H;
        in.stSensorStatus = sensor();
        in.stSensorStatus.ePixelMirrorMode = c.mirror;
        in.usCurrExposureTimeUS_Phase = 1000;
        BBOOL upd = 0;
        uint16_t next = 0;
        ASSERT_EQ(AE_AutoExposureTimeOfPhase(&in, &upd, &next), 0u);
        // The expected mean is the unmirrored source pixel. For lr, pixel (0, 0) maps to input 5
        // but holds 1000. For binning, pixel (1, 2) holds 1000 + 2 × 12 + 2 = 1026.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                EXPECT_EQ(st.mean[size_t(y) * W + x], 1000 + y * Wi + (c.binning ? 2 * x : x))
                    << x << "," << y;
    }
}

// Guards the gray variant against the reference: abnormal pixels marked with bit 0x02 (others
// kept), the 2048 level of non-normal value modes, the brightest block's over-exposure, and no
// pixel marked without an amplitude.
TEST(AeGray, MatchesReference) {
    const int W = 160, H = 120;
    struct Case {
        const char* name;
        CORR_PIXEL_GRAYBG_MODE mode;
        bool amp;
        int base, hot;
    } cases[] = {{"normal", CORR_PIXEL_GRAYBG_MODE_NORMAL, true, 300, 2500},
                 {"level_2048", CORR_PIXEL_GRAYBG_MODE_2048UP, true, 2300, 2600},
                 {"no_amplitude", CORR_PIXEL_GRAYBG_MODE_NORMAL, false, 300, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(9);
        std::vector<uint16_t> g(size_t(W) * H), amp(g.size());
        std::vector<FLAG_PIXEL> flag(g.size());
        for (size_t i = 0; i < g.size(); ++i) {
            const int x = int(i % W), y = int(i / W);
            // Every seventh column of the 40-pixel-wide band in the top 40 rows is lifted by hot,
            // so the brightest block is dominated by a few very bright pixels.
            g[i] = uint16_t(c.base + int(rng() % 200) +
                            (x >= 40 && x < 80 && y < 40 && x % 7 == 0 ? c.hot : 0));
            // Amplitudes of 0 to 29 are random, so the marking depends on each pixel's own
            // amplitude.
            amp[i] = uint16_t(rng() % 30);
            flag[i].ucFlagValue = uint8_t(rng() % 5 == 0 ? 0x01 : 0);
        }
        // The reference marks its own copy. Comparing both vectors afterwards shows the module set
        // exactly the same 0x02 bits and kept the existing 0x01 bits.
        std::vector<FLAG_PIXEL> wantFlag = flag;
        AeState st(g.size());
        AE_INPARAS_GRAY in{};
        in.pThisGlbBuffer = &st.b;
        in.pusGray = g.data();
        in.pusAmp = c.amp ? amp.data() : nullptr;
        in.pstFlag = flag.data();
        in.usWidth = W;
        in.usHeight = H;
        in.stSensorStatus = sensor();
        in.eGrayValueMode = c.mode;
        in.usCurrExposureTimeUS_Gray = 1000;
        BBOOL upd = 0;
        uint16_t next = 0;
        ASSERT_EQ(AE_AutoExposureTimeOfGray(&in, &upd, &next), 0u);
        aeref::Rule rule;
        // NORMAL gray has zero at 0 and the other modes at 2048, which is why level_2048 uses a
        // base of 2300 above it.
        const int level = c.mode == CORR_PIXEL_GRAYBG_MODE_NORMAL ? 0 : 2048;
        const uint16_t want = aeref::gray(rule, aeref::layout(0, 0, W - 1, H - 1, 1, 1), g,
                                          c.amp ? &amp : nullptr, wantFlag, W, H, 1000, level, 100);
        EXPECT_EQ(upd, want != 0);
        EXPECT_EQ(next, want ? want : 1000);
        for (size_t i = 0; i < g.size(); ++i)
            ASSERT_EQ(flag[i].ucFlagValue, wantFlag[i].ucFlagValue) << i;
        if (!c.amp) {
            // Without an amplitude image nothing may be marked abnormal.
            EXPECT_TRUE(std::none_of(flag.begin(), flag.end(),
                                     [](FLAG_PIXEL f) { return f.ucFlagValue & 0x02; }));
        }
    }
}

// Guards the failures: each reported with its bit, no proposal, the current time not replaced,
// and nothing read through a missing image (flags, phases, amplitude, gray) or written through
// an image that shares the mean image's memory (the amplitude stays as it was).
TEST(AeFailures, Table) {
    // Each row breaks one input of an otherwise accepted 80 × 80 frame and checks the returned
    // word and both outputs.
    const int W = 80, H = 80;
    enum What {
        kNone,
        kNoRecord,
        kNoBuffer,
        kNoVars,
        kNoFlag,
        kNoPhase,
        kNoAmp,
        kWidth0,
        kHeight481,
        kAmpIsMean,
        kPhaseIsMean,
        kNoTable,
        kSteps3,
        kOff
    };
    struct Case {
        const char* name;
        What what;
        uint32_t word;
    } cases[] = {
        {"ok", kNone, 0},
        {"no_record", kNoRecord, AE_FAIL_INVALID_INPARA},
        {"no_buffer", kNoBuffer, AE_FAIL_INVALID_THIS_GLB_BUFFER},
        {"no_vars", kNoVars, AE_FAIL_INVALID_GLB_VARS_POINTER},
        {"no_flag", kNoFlag, AE_FAIL_INVALID_INPUT_IMG},
        {"no_phase", kNoPhase, AE_FAIL_INVALID_IN_PHASE_IMG},
        {"no_amp", kNoAmp, AE_FAIL_INVALID_IN_AMP_IMG},
        {"width_0", kWidth0, AE_FAIL_INVALID_INSIZE},
        {"height_481", kHeight481, AE_FAIL_INVALID_INSIZE},
        {"amp_is_mean", kAmpIsMean, AE_FAIL_INVALID_ALLOCAT_BUFFER},
        {"phase_is_mean", kPhaseIsMean, AE_FAIL_INVALID_ALLOCAT_BUFFER},
        {"no_table", kNoTable, AE_FAIL_INVALID_ALLOCAT_BUFFER},
        {"steps_3", kSteps3, AE_FAIL_INVALID_BLOCK_NUM},
        {"off", kOff, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AeState st(size_t(W) * H);
        PhaseFrame f(W, H);
        for (uint16_t& a : f.amp)
            a = 50;  // dark: an accepted frame proposes a change
        AE_INPARAS_PHASE in = f.in(st, 1000);
        switch (c.what) {
            case kNoBuffer:
                in.pThisGlbBuffer = nullptr;
                break;
            case kNoVars:
                st.b.pstGlbVars = nullptr;
                break;
            case kNoFlag:
                in.pstFlag = nullptr;
                break;
            case kNoPhase:
                in.pusPhases[2] = nullptr;
                break;
            case kNoAmp:
                in.pusAmp = nullptr;
                break;
            case kWidth0:
                in.usWidth = 0;
                break;
            case kHeight481:
                in.usHeight = 481;
                break;
            case kAmpIsMean:
                // The amplitude is aliased onto the mean image, already filled with 50. The check
                // at the end shows the module refused without writing into it.
                std::fill(st.mean.begin(), st.mean.end(), 50);
                in.pusAmp = st.mean.data();
                break;
            case kPhaseIsMean:
                // Phase 1 starts ten pixels into the mean image, so its span overlaps the buffer
                // the module would write.
                in.pusPhases[1] = st.mean.data() + 10;
                break;
            case kNoTable:
                st.b.pfBlksStd = nullptr;
                break;
            case kSteps3:
                in.stSensorStatus = sensor(3, 3);
                in.usWidth = 640;
                in.usHeight = 480;
                break;
            case kOff:
                // With the module switched off the call succeeds with no proposal and reports the
                // current time.
                st.v.bEnableCorrect = 0;
                break;
            default:
                break;
        }
        // 640 x 480 inputs for the steps case, so that only the layout can fail.
        PhaseFrame big(640, 480);
        // Swaps in full 640 × 480 inputs at steps 3, so the size checks pass and only the layout
        // can fail.
        if (c.what == kSteps3) {
            AE_INPARAS_PHASE b = big.in(st, 1000);
            b.stSensorStatus = sensor(3, 3);
            in = b;
        }
        // Sentinels 9 and 4321 show whether each output was written at all.
        BBOOL upd = 9;
        uint16_t next = 4321;
        EXPECT_EQ(AE_AutoExposureTimeOfPhase(c.what == kNoRecord ? nullptr : &in, &upd, &next),
                  c.word);
        EXPECT_EQ(upd, c.what == kNone);
        // Input-pointer, size and record failures leave the time untouched. The vars, table,
        // layout and aliasing failures and the off switch report the current 1000, as does a
        // successful call that proposes nothing.
        if (c.word != 0 && c.what != kNoVars && c.what != kNoTable && c.what != kSteps3 &&
            c.what != kAmpIsMean && c.what != kPhaseIsMean) {
            EXPECT_EQ(next, 4321);  // input failures leave it alone
        } else if (c.what != kNone) {
            EXPECT_EQ(next, 1000);
        }
        if (c.what == kAmpIsMean) {
            EXPECT_TRUE(
                std::all_of(st.mean.begin(), st.mean.end(), [](uint16_t v) { return v == 50; }));
        }
    }
    // Gray: no gray image, no flags, the gray or the amplitude in the mean image's memory.
    AeState st(size_t(W) * H);
    std::vector<uint16_t> g(size_t(W) * H, 100), amp(g.size(), 1);
    std::vector<FLAG_PIXEL> flag(g.size());
    // Builds a gray call on the shared state. The update flag must be set exactly when the call
    // returns 0.
    auto gray = [&](const uint16_t* pg, const uint16_t* pa, FLAG_PIXEL* pf) {
        AE_INPARAS_GRAY in{};
        in.pThisGlbBuffer = &st.b;
        in.pusGray = pg;
        in.pusAmp = pa;
        in.pstFlag = pf;
        in.usWidth = W;
        in.usHeight = H;
        in.stSensorStatus = sensor();
        in.usCurrExposureTimeUS_Gray = 1000;
        BBOOL upd = 0;
        uint16_t next = 0;
        const uint32_t r = AE_AutoExposureTimeOfGray(&in, &upd, &next);
        EXPECT_EQ(upd, r == 0);
        return r;
    };
    EXPECT_EQ(gray(nullptr, amp.data(), flag.data()), AE_FAIL_INVALID_IN_GRAY_IMG);
    EXPECT_EQ(gray(g.data(), amp.data(), nullptr), AE_FAIL_INVALID_INPUT_IMG);
    // A gray image placed in the mean image's memory is refused before anything is written.
    EXPECT_EQ(gray(st.mean.data(), amp.data(), flag.data()), AE_FAIL_INVALID_ALLOCAT_BUFFER);
    EXPECT_EQ(gray(g.data(), st.mean.data(), flag.data()), AE_FAIL_INVALID_ALLOCAT_BUFFER);
    // A missing amplitude is accepted for gray; it only disables the abnormal marking.
    EXPECT_EQ(gray(g.data(), nullptr, flag.data()), 0u);
}
