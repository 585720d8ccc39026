// Single-frequency de-aliasing against a naive reference of its steps over frame sequences,
// and on hand-made scenes and neighbourhoods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/corr_log.h"
#include "corr_test_util.h"
#include "modules/sda/sda_dealiasing.h"
#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"

using namespace NAMESPACE_CORR;

namespace {

// Depths are sorted into kB bins of 128 units, so 235 bins cover 0..30079, just over one period
// kP; any deeper value is clamped into the last bin at the binning step.
constexpr int kB = 235, kP = 30000;

// The variables the reference carries from frame to frame.
struct RefVars {
    // cnt is the aliasing evidence counter (0..10), clean counts consecutive frames without
    // evidence, frames counts frames since the last reset and makes the next frame the first when
    // it is 0.
    int cnt = 0, clean = 0, frames = 0;
    uint16_t th = 0;
    float thMM = 0.0f;
};

// Second pass over pixels still inside the period: a pixel is lifted by kP when enough of its 3 x
// 3 neighbours were already lifted, judged by depth closeness, amplitude similarity and how many
// neighbours are still unlifted.
void refNeighbourhood(std::vector<uint16_t>& D, const std::vector<uint16_t>& A, int W, int H,
                      int th, int mean, float u) {
    // 100 mm, 300 mm and 30 mm expressed in depth units; with u = 1 they are 100, 300 and 30
    // units.
    const int a = int(100.0f / u), b = int(300.0f / u), c = int(30.0f / u);
    // Amplitude ceiling for the similarity rule: 1.5 times the mean amplitude of the pixels lifted
    // in the first pass, at most 1000; a mean of 100 gives 150.
    const uint16_t amax = uint16_t(std::min(float(mean) * 1.5f, 1000.0f));
    std::vector<uint16_t> order(static_cast<size_t>(W));
    // Columns run from the centre outwards and D is changed in place, so a pixel sees corrections
    // made earlier in the same pass; the reference must keep this order to match bit for bit.
    IP_ReorderColCoors_Center2End(order.data(), W);
    for (int y = 0; y < H; ++y)
        for (int j = 0; j < W; ++j) {
            const int x = order[size_t(j)];
            uint16_t& d = D[size_t(y * W + x)];
            // Already lifted pixels, and those more than 300 mm beyond the threshold, stay as they
            // are.
            if (d > kP || d > th + b)
                continue;
            int n = 0, k = 0, sa = 0, sd = 0;
            for (int yy = y - 1; yy <= y + 1; ++yy)
                for (int xx = x - 1; xx <= x + 1; ++xx) {
                    if (yy < 0 || yy >= H || xx < 0 || xx >= W)
                        continue;
                    // n counts the pixel itself; since its depth is at most kP here, it is never
                    // counted in k.
                    ++n;
                    if (D[size_t(yy * W + xx)] > kP) {
                        ++k;
                        sa += A[size_t(yy * W + xx)];
                        sd += D[size_t(yy * W + xx)];
                    }
                }
            if (k == 0)
                continue;
            const int dA = std::abs(A[size_t(y * W + x)] - sa / k);
            // Similar means within 2 of the lifted neighbours' mean amplitude, or within 9 when at
            // least about half the neighbours are lifted.
            const bool similar = dA <= 2 || (dA <= 9 && k >= (n - 1) / 2 - 1);
            // q is the number of neighbours not yet lifted, the pixel itself excluded.
            const int q = n - k - 1, dD = std::abs(kP + d - sd / k);
            // n - 1 below 8 marks a border pixel, which gets the tighter 30 mm closeness instead
            // of 100 mm.
            const bool close = n - 1 <= 7 ? dD < c : dD < a;
            // The test reduces to q <= 2, or close, similar and dimmer than amax; with u = 1, th
            // 1000 and mean 100, a depth of 1050 among five lifted neighbours at 31000 gives dD =
            // 50, close, q = 3, and is lifted.
            if ((close && (q <= 2 || (similar && A[size_t(y * W + x)] < amax))) ||
                (!close && q <= 2))
                d = uint16_t(kP + d);
        }
}

void refFrame(std::vector<uint16_t>& D, const std::vector<uint16_t>& A, int W, int H, float u,
              RefVars& v) {
    // Reference of one frame: histogram and per-bin amplitude maximum, a threshold bin from their
    // smoothed shapes, a smoothed threshold in mm, the evidence counters and, while evidence
    // lasts, the lift of every depth below the threshold.
    std::vector<int> hist(kB, 0), curve(kB, 0), Sc(kB), C(kB), Sh(kB);
    const bool first = ++v.frames == 1;
    for (size_t i = 0; i < D.size(); ++i) {
        const int bin = std::min(D[i] / 128, kB - 1);
        hist[size_t(bin)]++;
        curve[size_t(bin)] = std::max<int>(curve[size_t(bin)], A[i]);
    }
    const int lo = IP_GetLowBeginPosOfHist(hist.data(), kB, 10);
    const int hi = IP_GetHighEndPosOfHist(hist.data(), kB, 10);
    // Spread of the occupied histogram in units, computed in uint16 arithmetic as the module does;
    // with 235 bins it stays below 30000.
    const uint16_t span = uint16_t(uint16_t((hi - lo) * 128) + 1);
    int maxBin = 0, minBin = 0;
    for (int x = 0; x < kB; ++x) {
        int l, r;
        IF_GetArrayNearWin_Full(x, kB, 4, 8, &l, &r);
        Sc[size_t(x)] = Sh[size_t(x)] = 0;
        for (int k = l; k <= r; ++k) {
            Sc[size_t(x)] += curve[size_t(k)];
            Sh[size_t(x)] += hist[size_t(k)];
        }
        C[size_t(x)] = Sc[size_t(x)] / 8;
    }
    for (int x = 0; x < kB; ++x) {
        // Strict comparisons keep the first bin of equal maxima and minima.
        if (Sc[size_t(x)] > Sc[size_t(maxBin)])
            maxBin = x;
        if (Sc[size_t(x)] < Sc[size_t(minBin)])
            minBin = x;
    }
    // o is the floor of the averaged amplitude curve, the base for the near-floor tests below.
    const int o = Sc[size_t(minBin)] / 8;
    auto firstMin = [](const std::vector<int>& s, int last) {
        return int(std::min_element(s.begin(), s.begin() + last + 1) - s.begin());
    };
    // t starts at the first minimum of the summed curve before its peak bin, or 0 when the peak is
    // in bin 0 or 1.
    int t = maxBin <= 1 ? 0 : firstMin(Sc, maxBin - 1);
    if (t < maxBin && C[size_t(t)] != 0) {
        int end = t;
        while (end + 1 < maxBin && C[size_t(end + 1)] != 0)
            ++end;
        int nt = t;
        // Within the run of non-zero curve values after t, the last bin that is a minimum over
        // five bins each side and sits near the floor replaces t.
        for (int j = t + 5; j <= std::min(end, maxBin - 5); ++j) {
            const int peak = *std::max_element(C.begin() + t, C.begin() + j + 1);
            bool localMin = C[size_t(j)] - o <= 9 && peak - o <= 19;
            for (int k = 1; k <= 5; ++k)
                localMin = localMin && C[size_t(j)] <= C[size_t(j - k)] &&
                           C[size_t(j)] <= C[size_t(j + k)];
            if (localMin)
                nt = j;
        }
        t = nt;
    }
    int vb = t;
    // vb walks right from t for at most 20 bins while the bins stay occupied and the curve rises
    // no more than 1 above its value at t.
    for (int j = t + 1; j <= std::min(t + 20, maxBin); ++j) {
        if (Sc[size_t(j)] < 1 || C[size_t(j)] - C[size_t(t)] > 1)
            break;
        vb = j;
    }
    // A vb whose curve stands 15 or more above the floor is replaced by the overall minimum bin.
    if (vb != minBin && C[size_t(vb)] - o >= 15)
        vb = minBin;
    const int h = firstMin(Sh, std::max(maxBin - 1, 0));
    int bin;
    // On the first frame vb wins when h lies near the floor or both have similar histogram sums;
    // afterwards the bin nearer the previous threshold wins, with ties going to h.
    if (first)
        bin = std::abs(C[size_t(h)] - o) < 10 || std::abs(Sh[size_t(vb)] - Sh[size_t(h)]) < 11 ? vb
                                                                                               : h;
    else
        bin = std::abs(vb - v.th / 128) < std::abs(h - v.th / 128) ? vb : h;
    const float tmm = u * float(bin * 128);
    const float p = v.thMM;
    // fma keeps the float result identical to the module's: the first frame takes the new value, a
    // lower value is followed quickly (70 %), a higher one slowly (7 %).
    v.thMM = first     ? std::fma(0.93f, tmm, 0.06999999f * tmm)
             : p > tmm ? std::fma(0.3f, p, 0.7f * tmm)
                       : std::fma(0.93f, p, 0.06999999f * tmm);
    const float q = v.thMM / u;
    // After the unit drops, a threshold kept in mm can exceed one period in units; it is capped at
    // 30000.
    v.th = q >= 30000.0f ? 30000 : uint16_t(q);  // at most one period
    int G = 0;
    for (int k = bin; k < kB; ++k)
        G += hist[size_t(k)] > 0;
    // Evidence needs depths spread over at least 27000 units, a threshold and at least 40 % of the
    // bins from the chosen bin upwards occupied.
    if (span >= 27000 && v.th != 0 && float(G) / (float(kB - bin) + 1e-6f) >= 0.4f) {
        v.clean = 0;
        v.cnt = std::min(v.cnt + 1, 10);
    } else {
        ++v.clean;
        v.cnt = std::max(v.cnt - 1, 0);
        // After 1000 clean frames the threshold is forgotten and frames returns to 0, so the next
        // frame is treated as a first frame again; clean keeps counting.
        if (v.clean > 999) {
            v.th = 0;
            v.thMM = 0.0f;
            v.frames = 0;
        }
    }
    // No correction while the counter is 0, even on a frame with fresh evidence only when it had
    // reached 0 before.
    if (v.cnt < 1)
        return;
    long sum = 0, n = 0;
    for (size_t i = 0; i < D.size(); ++i)
        if (D[i] < v.th) {
            D[i] = uint16_t(D[i] + kP);
            sum += A[i];
            ++n;
        }
    if (n > 0)
        refNeighbourhood(D, A, W, H, v.th, int(sum / n), u);
}

// The module's block with its own buffers, run directly.
struct SdaBed {
    int W, H;
    // The flag set by the constructor makes the module initialise its variables on the first run.
    SDA_GLBVAR vars{};
    std::vector<uint16_t> curve = std::vector<uint16_t>(kB), curveF = std::vector<uint16_t>(kB);
    std::vector<int32_t> curveS = std::vector<int32_t>(kB), hist = std::vector<int32_t>(kB),
                         histS = std::vector<int32_t>(kB);
    std::vector<uint16_t> order;
    SDA_GLB_BUFFERS b{};
    SdaBed(int w, int h) : W(w), H(h), order(size_t(w)) {
        vars.bEnableCorrSingleDepth = 1;
        vars.bEnableInitOnce = 1;
        b.pstGlbVars = &vars;
        b.pusDepthAmpCurve = curve.data();
        b.piDepthAmpCurveFilterSum = curveS.data();
        b.pusDepthAmpCurveFilter = curveF.data();
        b.piDepthHist = hist.data();
        b.piDepthHistFilterSum = histS.data();
        b.pusSecCorretXSort = order.data();
    }
    void run(std::vector<uint16_t>& D, const std::vector<uint16_t>& A, float u) {
        SDA_INPARAS in{&b, D.data(), A.data(), W, H, u, kP, 0};
        SDA_OUTPARAS out{};
        SDA_SFDepthDeAliasing(&in, &out, nullptr);
    }
    void expectVars(const RefVars& r) const {
        EXPECT_EQ(vars.cDepthAliasingFrmCnt, r.cnt);
        EXPECT_EQ(vars.iDepthUnaliasContiFrmCnt, r.clean);
        EXPECT_EQ(vars.usThAliasDepthMax_PreFrm, r.th);
        // Exact float comparison: the reference must reproduce every rounding of the module.
        EXPECT_EQ(vars.fThAliasDepthMaxMM_PreFrm, r.thMM);
        EXPECT_EQ(vars.iDepthAliasCorrFrmCnt, r.frames);
    }
};

// One period, 1249.1352 mm, spread over kP units.
constexpr float kU120 = 1249.1352f / 30000.0f;  // mm per unit at 120 MHz

// A room: a floor ramp from 520 mm (bright) to the end of the period (dim) and, in the top
// third, a wall beyond one period that folds back to depths below 400 mm, dim; without the wall
// the floor ends at 950 mm and the top third is a near wall.
void roomScene(int W, int H, bool wall, std::vector<uint16_t>& D, std::vector<uint16_t>& A,
               std::vector<double>* truthMM) {
    D.assign(size_t(W) * H, 0);
    A.assign(D.size(), 0);
    if (truthMM)
        truthMM->assign(D.size(), 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            double mm;
            if (y < H / 3)
                mm = wall ? 1252.0 + 400.0 * x / W : 600.0 + 100.0 * x / W;
            else
                mm = 520.0 + (wall ? 690.0 : 400.0) * (H - 1 - y) / (H - 1 - H / 3) + 30.0 * x / W;
            const double unitsTotal = mm / kU120;
            // Depth wraps at one period: a wall at 1252 mm is about 30068.8 units, rounded to
            // 30069, and stored as 69.
            D[i] = uint16_t(std::lround(unitsTotal) % kP);
            // Amplitude falls with the square of distance; at 1252 mm it is about 25, at 520 mm
            // about 147.
            A[i] = uint16_t(std::clamp(4.0e7 / (mm * mm), 1.0, 2000.0));
            if (truthMM)
                (*truthMM)[i] = mm;
        }
}

}  // namespace

// Guards the whole analysis bit-exactly: random scenes, rooms with and without the folded wall,
// depths of 30080 and more, a unit change mid-sequence (the threshold follows the unit) and a
// unit so small that the threshold is capped at one period; depth and variables after each frame.
TEST(SdaDeAliasing, SequencesMatchReference) {
    const int W = 40, H = 30;
    std::mt19937 rng(11);
    SdaBed bed(W, H);
    RefVars ref;
    std::vector<uint16_t> D, A;
    for (int f = 0; f < 80; ++f) {
        SCOPED_TRACE(f);
        // Frames 0..39 at 120 MHz, 40..59 at half the unit, 60..79 at 0.004 mm, where the carried
        // threshold hits the one-period cap.
        const float u = f < 40 ? kU120 : f < 60 ? kU120 * 0.5f : 0.004f;
        const int kind = f % 5;
        if (kind <= 1) {
            roomScene(W, H, kind == 0, D, A, nullptr);
        } else {
            D.resize(size_t(W) * H);
            A.resize(D.size());
            for (size_t i = 0; i < D.size(); ++i) {
                const uint32_t r = rng();
                // About one pixel in seven of kind 4 gets a depth from 30080 to 65535, already
                // beyond the period, so it lands in the last bin and counts as lifted in the
                // neighbourhood pass.
                D[i] = kind == 4 && r % 7 == 0 ? uint16_t(30080 + r % 35456) : uint16_t(r % kP);
                A[i] = uint16_t(rng() % (kind == 3 ? 40 : 1500));
            }
        }
        std::vector<uint16_t> want = D;
        refFrame(want, A, W, H, u, ref);
        bed.run(D, A, u);
        // ASSERT stops at the first mismatch, since every later frame depends on the carried
        // state.
        ASSERT_EQ(D, want);
        bed.expectVars(ref);
    }
}

// Guards the judgement over time: near objects only change nothing; a folded wall is corrected
// from the first aliased frame, the evidence counter climbs to 10 and falls back to 0 once the
// wall is gone, and the correction stops then; 1000 clean frames forget the threshold; switching
// on again (init-once) resets the variables.
TEST(SdaDeAliasing, RoomOverTime) {
    const int W = 64, H = 48;
    SdaBed bed(W, H);
    std::vector<uint16_t> D, A, near, nearA;
    std::vector<double> truth;
    roomScene(W, H, false, near, nearA, nullptr);
    for (int f = 0; f < 3; ++f) {
        std::vector<uint16_t> d = near;
        bed.run(d, nearA, kU120);
        ASSERT_EQ(d, near);
        EXPECT_EQ(bed.vars.cDepthAliasingFrmCnt, 0);
    }
    // Setting init-once again resets the variables, so the wall frames below start counting at 1.
    bed.vars.bEnableInitOnce = 1;  // switched off and on
    for (int f = 1; f <= 12; ++f) {
        roomScene(W, H, true, D, A, &truth);
        bed.run(D, A, kU120);
        EXPECT_EQ(bed.vars.cDepthAliasingFrmCnt, std::min(f, 10)) << f;
        EXPECT_EQ(bed.vars.iDepthAliasCorrFrmCnt, f);
        // The wall is back beyond the period; the floor away from the wall stays.
        for (int y = 2; y < H / 3 - 2; ++y)
            for (int x = 2; x < W - 2; ++x)
                ASSERT_NEAR(D[size_t(y) * W + x] * kU120, truth[size_t(y) * W + x], 0.1)
                    << f << " " << x << " " << y;
        for (int y = H / 2; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_NEAR(D[size_t(y) * W + x] * kU120, truth[size_t(y) * W + x], 0.1)
                    << f << " " << x << " " << y;
    }
    for (int f = 1; f <= 10; ++f) {
        std::vector<uint16_t> d = near;
        bed.run(d, nearA, kU120);
        EXPECT_EQ(bed.vars.cDepthAliasingFrmCnt, 10 - f);
        // Only when the counter has fallen to 0 is the near scene left untouched.
        if (f == 10) {
            EXPECT_EQ(d, near);
        }
    }
    // Twelve wall frames plus ten near frames; frames goes on counting while the correction is
    // active.
    EXPECT_EQ(bed.vars.iDepthAliasCorrFrmCnt, 22);  // since the reset
    for (int f = 0; f < 990; ++f) {
        std::vector<uint16_t> d = near;
        bed.run(d, nearA, kU120);
    }
    // Ten plus 990 clean frames reach clean = 1000, which is past 999 and triggers the reset
    // checked below.
    EXPECT_EQ(bed.vars.iDepthUnaliasContiFrmCnt, 1000);
    EXPECT_EQ(bed.vars.usThAliasDepthMax_PreFrm, 0);
    EXPECT_EQ(bed.vars.fThAliasDepthMaxMM_PreFrm, 0.0f);
    EXPECT_EQ(bed.vars.iDepthAliasCorrFrmCnt, 0);
    // Init-once restarts the clean count, so one more clean frame leaves it at 1, and the run
    // clears the flag itself.
    bed.vars.bEnableInitOnce = 1;
    std::vector<uint16_t> d = near;
    bed.run(d, nearA, kU120);
    EXPECT_EQ(bed.vars.iDepthUnaliasContiFrmCnt, 1);
    EXPECT_EQ(bed.vars.bEnableInitOnce, 0);
    EXPECT_EQ(bed.vars.bEnableCorrSingleDepth, 1);
}

// Guards the neighbourhood pass on 3 x 3 and 4 x 3 neighbourhoods (u = 1 mm: close means within
// 100 units inside, 30 at the border): all eight neighbours corrected (q = 0) corrects whatever
// the amplitude; a border pixel needs the tighter closeness; a pixel above th + 300 is left.
TEST(SdaDeAliasing, NeighbourhoodPass) {
    struct Case {
        const char* name;
        int W, H, x, y;
        std::vector<int> corrected;  // neighbours already beyond the period
        uint16_t d, a;
        bool want;
    } cases[] = {
        {"q = 0, bright, far off", 3, 3, 1, 1, {0, 1, 2, 3, 5, 6, 7, 8}, 500, 5000, true},
        {"q = 3, inside, close", 4, 3, 1, 1, {0, 1, 2, 4, 8}, 1050, 100, true},
        {"q = 3, inside, not close", 4, 3, 1, 1, {0, 1, 2, 4, 8}, 1150, 100, false},
        {"border, within 30", 4, 3, 1, 0, {0, 2}, 1020, 100, true},
        {"border, 50 off", 4, 3, 1, 0, {0, 2}, 1050, 100, false},
        {"above th + 300", 3, 3, 1, 1, {0, 1, 2, 3, 5, 6, 7, 8}, 1400, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 5000 background lies above th + 300 and is never lifted; lifted neighbours sit at kP
        // + 1000.
        std::vector<uint16_t> D(size_t(c.W) * c.H, 5000), A(D.size(), 100);
        for (int k : c.corrected)
            D[size_t(k)] = uint16_t(kP + 1000);
        const size_t i = size_t(c.y) * c.W + c.x;
        D[i] = c.d;
        A[i] = c.a;
        std::vector<uint16_t> order(size_t(c.W));
        SDA_GLB_BUFFERS b{};
        b.pusSecCorretXSort = order.data();
        // -1 shows that the call writes the count of lifted pixels.
        int32_t n = -1;
        // Threshold 1000, mean amplitude 100 (so amax is 150) and u = 1 mm.
        SDA_IterCorrectAliasingPixels(D.data(), A.data(), c.W, c.H, 1000, 100, 1.0f, kP, &n, &b);
        EXPECT_EQ(D[i], c.want ? c.d + kP : c.d);
        EXPECT_EQ(n, c.want ? 1 : 0);
    }
}

class SdaSetup : public corrtest::TempDirTest {};

// Guards the set-up: each invalid input raises CORR_ARITH_FAIL_CORR_SINGLE_DEPTH with its log
// line, and a valid one passes without touching the success word.
TEST_F(SdaSetup, FailuresWithLogLines) {
    corrtest::Handle h(corrtest::defaultFixParas(CORR_USECASE_ID_SF, 16, 8));
    ASSERT_NE(h.h, nullptr);
    GLB_BUFFERS* g = corrtest::glb(h.h);
    std::vector<uint16_t> D(128), A(128);
    struct Case {
        const char* name;
        uint16_t *d, *a;
        float u;
        int32_t maxLSB;
        const char* line;
    } cases[] = {
        {"depth", nullptr, A.data(), 1.0f, kP,
         "       Error: externally incoming pstInParas->pusDepth == NULL\n"},
        {"amplitude", D.data(), nullptr, 1.0f, kP,
         "       Error: externally incoming pstInParas->pusAmp == NULL\n"},
        {"unit", D.data(), A.data(), 0.0f, kP,
         "       Error: pstInParas->fUnitOfDepthMM = 0.000000\n"},
        {"period", D.data(), A.data(), 1.0f, 70000,
         "       Error: pstInParas->iMaxDistLSB = 70000 (> 65535)\n"},
        {"valid", D.data(), A.data(), 1.0f, kP, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty run log, so a line found belongs to that case.
        std::remove(kRunLogFile);
        SDA_INPARAS in;
        SDA_OUTPARAS out;
        uint32_t s = 0;
        const bool ok = MAINC_SetInOutParasSDA(&in, &out, g, c.d, c.a, c.maxLSB, 0, &s, c.u, 1);
        EXPECT_EQ(ok, c.line == nullptr);
        // A valid set-up leaves the success word at 0; each failure writes the single-depth
        // failure code.
        EXPECT_EQ(s, c.line ? uint32_t(CORR_ARITH_FAIL_CORR_SINGLE_DEPTH) : 0u);
        const std::string log = readFile(kRunLogFile);
        if (c.line) {
            EXPECT_NE(log.find("\n------ CORR_ARITH_FAIL_CORR_SINGLE_DEPTH: "), std::string::npos);
            EXPECT_NE(log.find("           set input or output parameters failure!\n"),
                      std::string::npos);
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("CORR_ARITH_FAIL_CORR_SINGLE_DEPTH"), std::string::npos);
        }
    }
    // Missing variables: the init-once lines, and the depth stays.
    SDA_GLB_BUFFERS none{};
    std::FILE* fp = std::fopen("sda.txt", "wb");
    ASSERT_NE(fp, nullptr);
    // With no variable block, init-once fails and writes its own two lines to the given file.
    EXPECT_FALSE(SDA_InitOnce(&none, fp));
    std::fclose(fp);
    EXPECT_EQ(readFile("sda.txt"),
              "\n------ When processing single frequency deAliasing:\n"
              "       Error: 'SDA_GLBVAR* pstGlbVars' = NULL\n");
}
