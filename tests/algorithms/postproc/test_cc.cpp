// Confidence against a reference that keeps its own ten-frame history and finds the frame
// statistics by sorting the sampled pixels; flag rules, the low-confidence repair, failures,
// thread counts and the set-up's log lines.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/pp_buffers.h"
#include "modules/cc/cc.h"
#include "pp_test_util.h"
#include "qyaToolkitExec.h"

using namespace pptest;
using namespace NAMESPACE_PP;

namespace {

// The module with its tables and the library's working buffers for W x H.
class Cc {
public:
    // Order matters: the fixed buffers are allocated before their variables are initialised, then
    // the dynamic buffers, then the library's work buffers sized for W x H.
    Cc(int W, int H) : W_(W), H_(H) {
        b_ = CC_AllocateFixGlbBuffers();
        CC_InitGlbVars(b_);
        CC_AllocateDynGlbBuffers(b_);
        dyn_ = PP_AllocateWorkBuffers(W, H);
    }
    // The release call takes a pointer to a void pointer, so b_ is passed through a local copy.
    ~Cc() {
        void* p = b_;
        CC_ReleaseGlbBuffers(&p);
        PP_ReleaseWorkBuffers(&dyn_);
    }
    // Depth is taken by non-const reference because the repair step writes repaired depths back
    // into it. Amplitude may be null, which selects the depth-only confidence.
    uint32_t run(std::vector<uint16_t>& d, const std::vector<uint16_t>* amp,
                 std::vector<uint8_t>& f, std::vector<uint8_t>& conf, int style = 0) {
        CC_INPARAS in{};
        in.pThisGlbBuffer = b_;
        in.pGlbDynBuffers = dyn_;
        in.pusDepth = d.data();
        // The input field is a non-const pointer, so the amplitude data is passed through a
        // const_cast.
        in.pusAmp = amp ? const_cast<uint16_t*>(amp->data()) : nullptr;
        in.pucFlag = reinterpret_cast<FLAG_PIXEL*>(f.data());
        in.iWidth = W_;
        in.iHeight = H_;
        // Any non-zero style switches the module to its second flag rule, in which bit 0x10 also
        // gives confidence 0.
        in.bEnableDeFlyPixelStyle = static_cast<BBOOL>(style);
        CC_OUTPARAS out{};
        out.pucConfidence = conf.data();
        return CC_CalculateConfidence(&in, &out, 0);
    }
    int W_, H_;
    CC_GLB_BUFFERS* b_;
    GLB_DYN_BUFFERS* dyn_;
};

// Reference: statistics by sorting, history as its own ring, tables and values from the
// formulas with floating-point rounding.
struct Reference {
    // Per-frame amplitude and depth statistics, kept as a ring of ten entries.
    float amp[10] = {}, dep[10] = {};
    // cnt counts the filled slots, capped at 10. end is the slot of the newest frame; it starts at
    // -1 so the first frame writes slot 0.
    int cnt = 0, end = -1;
    // Threshold from which CC_CalcHistFractions derives the skip and percentile fractions.
    uint8_t th;

    explicit Reference(uint8_t t) : th(t) {}

    void frame(const std::vector<uint16_t>& d, const std::vector<uint16_t>* a,
               std::vector<uint8_t>& conf) {
        // M is N / 4 rounded down, while the loop below takes ceil(N / 4) samples. For N = 7 there
        // are two samples and M = 1, so the chosen index stays inside the list.
        const size_t N = d.size(), M = N / 4;
        float skip = 0, pct = 0;
        CC_CalcHistFractions(th, &skip, &pct);
        std::vector<int> sd, sa;
        // Only every fourth pixel is sampled. Amplitudes are held at 499 before sorting, so the
        // values 500 to 699 that the tests draw all count as 499.
        for (size_t i = 0; i < N; i += 4) {
            sd.push_back(d[i]);
            if (a)
                sa.push_back(std::min<int>((*a)[i], 499));
        }
        std::sort(sd.begin(), sd.end());
        // Amplitudes are sorted in descending order and depths in ascending order, so each
        // percentile counts from the other end.
        std::sort(sa.rbegin(), sa.rend());
        // The running count exceeds th exactly at the element of index floor(th).
        const float thD = static_cast<float>(M) * (pct + skip), thA = static_cast<float>(M) * pct;
        // Example at 40 x 30 with th 51: M = 300 and 300 * (0.475 + 0.047) = 156.6, which
        // truncates to index 156. The amplitude index is 300 * 0.475 = 142.5, giving 142.
        const float D = static_cast<float>(sd[static_cast<size_t>(thD)]);
        const float A = a ? static_cast<float>(sa[static_cast<size_t>(thA)]) : 0.0f;
        // Advancing before writing puts frame k in slot (k - 1) mod 10, which matches the module's
        // iCoefBufferEndId.
        end = (end + 1) % 10;
        amp[end] = A;
        dep[end] = D;
        cnt = std::min(cnt + 1, 10);
        float ma = 0, md = 0;
        // The ring fills from slot 0, so while cnt < 10 the first cnt slots are exactly the
        // written ones. After that, the mean covers all ten.
        for (int k = 0; k < cnt; ++k)
            ma += amp[k], md += dep[k];
        ma /= static_cast<float>(cnt);
        md /= static_cast<float>(cnt);
        for (size_t i = 0; i < N; ++i) {
            int dc = 20;
            // A zero mean depth, for example when every sampled depth is 0, leaves the depth
            // coefficient at its floor of 20.
            if (md != 0.0f) {
                const float fi = d[i];
                const float sq = fi * fi;
                const float prod = (25.599998f / (md * md)) * sq;
                const float v = 128.0f - prod;
                // The result is held to the range 20 to 128. For mean 1000 and depth 1000: 128 -
                // 25.6 = 102.4, which rounds to 102. Depth 0 gives 128.
                dc = v + 0.5f >= 21.0f ? static_cast<int>(v + 0.5f) : 20;
            }
            if (a) {
                const int ai = std::min<int>((*a)[i], 499);
                // The values set here survive only while the mean amplitude is 0: amplitude 0
                // gives 0, and any other amplitude gives 128.
                int ac = ai == 0 ? 0 : 128;
                if (ma != 0.0f) {
                    // Example: an amplitude equal to the mean gives x = 0, so 128 / 1.0204 =
                    // 125.44, which rounds to 125.
                    const float x = 10.0f - static_cast<float>(ai) / (ma / 10.0f);
                    ac = static_cast<int>(128.0f / (1.0f + std::exp(x) * 0.020408153533935547f) +
                                          0.5f);
                }
                const int P = dc * ac;
                // The product is at most 128 * 128 = 16384. Example: 102 * 125 = 12750 stays below
                // 13107, giving 12750 * 255 / 16384 = 198.44, which rounds to 198.
                conf[i] = P >= 13107 ? 255 : static_cast<uint8_t>(P * 255.0f / 16384.0f + 0.5f);
            } else {
                // dc 102 reaches 255. The floor dc 20 gives 20 * 255 / 128 = 39.8, which rounds to
                // 40.
                conf[i] = dc >= 102 ? 255 : static_cast<uint8_t>(dc * 255.0f / 128.0f + 0.5f);
            }
        }
    }
};

TEST(CcFractions, FromTheRepairThreshold) {
    float skip = 0, pct = 0;
    CC_CalcHistFractions(51, &skip, &pct);
    EXPECT_NEAR(skip, 0.047f, 1e-6f);
    EXPECT_NEAR(pct, 0.475f, 1e-6f);
    CC_CalcHistFractions(0, &skip, &pct);
    EXPECT_FLOAT_EQ(skip, 0.012f);
    EXPECT_FLOAT_EQ(pct, 0.5f);
}

// Histories of 1 to 12 frames, with and without amplitude, at two thresholds and odd sizes:
// every frame's bytes equal the reference's, and the ring stays within its ten entries.
TEST(CcReference, HistoriesOfOneToTwelveFrames) {
    // The sizes include single rows, single columns and widths that are not multiples of four.
    const int sizes[][2] = {{1, 1}, {7, 1}, {1, 5}, {13, 9}, {40, 30}};
    for (const auto& sz : sizes)
        for (bool withAmp : {false, true})
            for (uint8_t th : {uint8_t(51), uint8_t(120)}) {
                const int W = sz[0], H = sz[1], N = W * H;
                Cc m(W, H);
                // The threshold is set before the first run, and the same value drives the
                // reference's fractions.
                m.b_->pstGlbVars->ucThRepairLowConfidence = th;
                Reference ref(th);
                std::mt19937 g(W * 31 + H + th + withAmp);
                for (int frame = 1; frame <= 12; ++frame) {
                    std::vector<uint16_t> d(N), a(N);
                    const int base = 400 + static_cast<int>(g() % 3000);
                    for (int i = 0; i < N; ++i) {
                        // About one pixel in seven has depth 0, and each frame gets its own base,
                        // so the history mean moves from frame to frame.
                        d[i] = static_cast<uint16_t>(g() % 7 == 0 ? 0 : base + g() % 2000);
                        a[i] = static_cast<uint16_t>(g() % 700);
                    }
                    // got starts at 9 so that any byte the module leaves unwritten shows up as a
                    // mismatch.
                    std::vector<uint8_t> f(N, 0), got(N, 9), want(N, 0);
                    ASSERT_EQ(m.run(d, withAmp ? &a : nullptr, f, got), CC_SUCCESS);
                    ref.frame(d, withAmp ? &a : nullptr, want);
                    ASSERT_EQ(got, want) << W << "x" << H << " amp " << withAmp << " th " << int(th)
                                         << " frame " << frame;
                    EXPECT_EQ(m.b_->pstGlbVars->iCoefBufferCnt, std::min(frame, 10));
                    EXPECT_EQ(m.b_->pstGlbVars->iCoefBufferEndId, (frame - 1) % 10);
                }
            }
}

TEST(CcEdgeCases, ZeroDepthStatisticGivesFortyAndAmplitudeSaturates) {
    const int W = 8, H = 4, N = W * H;
    Cc m(W, H);
    // Threshold 0 gives fractions 0.012 and 0.5. With 8 samples both indices truncate to 4, and
    // every sampled depth is 0.
    m.b_->pstGlbVars->ucThRepairLowConfidence = 0;
    std::vector<uint16_t> d(N, 0);  // every sample 0: D = 0
    for (int i = 1; i < N; i += 4)
        d[i] = 3000;
    std::vector<uint8_t> f(N, 0), conf(N);
    ASSERT_EQ(m.run(d, nullptr, f, conf), CC_SUCCESS);
    EXPECT_EQ(conf, std::vector<uint8_t>(N, 40));

    // With amplitude: depth coefficient 128 (depth 0 against a non-zero mean) times a large
    // amplitude coefficient passes 13107 and saturates.
    Cc m2(W, H);
    std::vector<uint16_t> d2(N, 1000), a(N, 499);
    for (int i = 0; i < N; i += 2)
        a[i] = 10;
    // Depth 0 against a non-zero mean keeps the full depth coefficient of 128. Pixel 3 has an odd
    // index, so its amplitude is 499.
    d2[3] = 0;
    ASSERT_EQ(m2.run(d2, &a, f, conf), CC_SUCCESS);
    EXPECT_EQ(conf[3], 255);
    // Pixel 2 has an even index, so its amplitude is 10 and its depth is the flat 1000.
    EXPECT_LT(conf[2], 255);
}

// Which flag bits give confidence 0 in each style; the others never do.
TEST(CcEdgeCases, FlagRulesOfBothStyles) {
    const int W = 16, H = 2, N = W * H;
    const uint8_t bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    for (int style = 0; style <= 1; ++style) {
        Cc m(W, H);
        // A flat depth of 1000 without amplitude gives dc 102, so every unflagged pixel reads 255.
        std::vector<uint16_t> d(N, 1000);
        std::vector<uint8_t> f(N, 0), conf(N);
        // The same bit is placed in both rows, so the second row repeats the first.
        for (int i = 0; i < 8; ++i)
            f[i] = f[i + 16] = bits[i];
        ASSERT_EQ(m.run(d, nullptr, f, conf, style), CC_SUCCESS);
        for (int i = 0; i < 8; ++i) {
            const bool zero = bits[i] == 0x04 || bits[i] == 0x20 || bits[i] == 0x40 ||
                              (style == 1 && bits[i] == 0x10);
            EXPECT_EQ(conf[i], zero ? 0 : 255) << style << " bit " << int(bits[i]);
            EXPECT_EQ(conf[i + 16], conf[i]);
        }
    }
}

TEST(CcEdgeCases, LowConfidenceRepairTakesTheLargestUsableNeighbour) {
    const int W = 3, H = 3;
    Cc m(W, H);
    m.b_->pstGlbVars->bEnableRepairLowConfidence = 1;
    m.b_->pstGlbVars->ucThRepairLowConfidence = 120;
    std::vector<uint16_t> d = {100, 200, 300, 400, 50, 600, 700, 800, 900};
    std::vector<uint8_t> f(9, 0), conf(9);
    f[4] = 0x01;  // the pixel to repair
    f[8] = 0x40;  // a flying neighbour is not used (and gets confidence 0)
    f[7] = 0x01;  // nor is another low-phase pixel
    ASSERT_EQ(m.run(d, nullptr, f, conf), CC_SUCCESS);
    // Neighbours 800 (low phase) and 900 (flying) are skipped, which leaves 700 as the largest
    // usable depth. The repaired pixel's confidence becomes the threshold, 120.
    EXPECT_EQ(d[4], 700);
    EXPECT_EQ(conf[4], 120);
    EXPECT_EQ(conf[8], 0);
}

TEST(CcEdgeCases, FailuresAndHistoryRestart) {
    Cc m(4, 4);
    std::vector<uint16_t> d(16, 1000);
    std::vector<uint8_t> f(16, 0), conf(16, 7);
    CC_INPARAS in{};
    CC_OUTPARAS out{};
    // The output pointer is checked first; only once it is set does the missing global-buffer
    // check report.
    EXPECT_EQ(CC_CalculateConfidence(&in, &out, 0), CC_FAIL_INVALID_OUTCONFIDENCE_POINTER);
    out.pucConfidence = conf.data();
    EXPECT_EQ(CC_CalculateConfidence(&in, &out, 0), CC_FAIL_INVALID_GLB_VARS_POINTER);
    // Without its tables nothing can be computed: a failure, not an unchanged success.
    CC_ReleaseDynBuffers(m.b_);
    EXPECT_EQ(m.run(d, nullptr, f, conf), CC_FAIL_CANNOT_CALCULATE);
    EXPECT_EQ(conf, std::vector<uint8_t>(16, 7));
    CC_AllocateDynGlbBuffers(m.b_);
    // 25 successful runs after the reallocation end at slot (25 - 1) mod 10 = 4, with the count
    // held at 10.
    for (int i = 0; i < 25; ++i)
        m.run(d, nullptr, f, conf);
    EXPECT_EQ(m.b_->pstGlbVars->iCoefBufferCnt, 10);
    EXPECT_EQ(m.b_->pstGlbVars->iCoefBufferEndId, 4);
    m.b_->pstGlbVars->bEnableInitOnce = 1;  // restarts the history
    m.run(d, nullptr, f, conf);
    EXPECT_EQ(m.b_->pstGlbVars->iCoefBufferCnt, 1);
    EXPECT_EQ(m.b_->pstGlbVars->iCoefBufferEndId, 0);
}

TEST(CcThreads, SameBytesOnAnyThreadCountAndLanes) {
    const int W = 61, H = 37, N = W * H;
    std::mt19937 g(4);
    std::vector<uint16_t> d(N), a(N);
    std::vector<uint8_t> f(N);
    for (int i = 0; i < N; ++i) {
        d[i] = static_cast<uint16_t>(500 + g() % 3000);
        a[i] = static_cast<uint16_t>(g() % 600);
        f[i] = static_cast<uint8_t>(g() % 5 == 0 ? (1u << (g() % 8)) : 0);
    }
    // One result per style, taken from the single-thread run, which comes first in the option
    // list.
    std::vector<uint8_t> want[2];
    for (IF_ExecOptions o :
         {IF_ExecOptions{1, false}, IF_ExecOptions{2, false}, IF_ExecOptions{3, false},
          IF_ExecOptions{7, false}, IF_ExecOptions{3, true}}) {
        IF_ScopedExecOptions scope(o);
        for (int style = 0; style <= 1; ++style) {
            // A fresh module for each run, so every run starts from an empty history.
            Cc m(W, H);
            m.b_->pstGlbVars->bEnableRepairLowConfidence = 1;
            std::vector<uint16_t> dd = d;
            std::vector<uint8_t> ff = f, conf(N);
            m.run(dd, &a, ff, conf, style);
            // The repaired depth bytes are appended to the confidence so that both outputs are
            // compared in one check.
            conf.insert(conf.end(), reinterpret_cast<uint8_t*>(dd.data()),
                        reinterpret_cast<uint8_t*>(dd.data() + N));
            if (o.iThreadNum == 1)
                want[style] = conf;
            else
                EXPECT_EQ(conf, want[style]) << o.iThreadNum << " " << o.bScalarLanes;
        }
    }
}

class CcSetUp : public TempDirTest {};

TEST_F(CcSetUp, RefusedInputsSetTheAbnormalBitWithTheirLines) {
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, 4, 2, 0, 0);
    ASSERT_NE(h, nullptr);
    uint16_t d[8] = {};
    FLAG_PIXEL f[8] = {};
    uint8_t c[8] = {};
    CC_INPARAS in;
    CC_OUTPARAS out;
    struct Case {
        uint16_t* d;
        FLAG_PIXEL* f;
        uint8_t* c;
        int w;
        float unit;
        const char* text;
    } cases[] = {
        {nullptr, f, c, 4, 1.0f,
         "\n------ PP_ARITH_ABNORMAL_CALC_CONFIDENCE: \xD6\xC3\xD0\xC5\xB6\xC8\xBC\xC6\xCB\xE3\xCA"
         "\xA7\xB0\xDC\n       Error: externally incoming pstInParas->pusDepth == NULL\n"},
        {d, nullptr, c, 4, 1.0f, "       Error: externally incoming pstInParas->pucFlag == NULL\n"},
        {d, f, c, 0, 1.0f,
         "\n------ CORR_ARITH_FAIL_CALC_CONFIDENCE: \xD6\xC3\xD0\xC5\xB6\xC8\xBC\xC6\xCB\xE3\xCA"
         "\xA7\xB0\xDC\n       Error: pstInParas->iWidth    = 0\n              "
         "pstInParas->iHeight   = 2\n"},
        {d, f, c, 4, 0.0f, "       Error: pstInParas->fUnitOfDepthMM = 0.000000\n"},
        {d, f, nullptr, 4, 1.0f,
         "       Error: in MAINP_SetInOutParasCC(), the output 'pstOutParas->pucConfidence' = "
         "NULL\n"},
    };
    // The log file is removed before each case so the search finds only the text written by that
    // call.
    for (const Case& k : cases) {
        std::remove("zuzeda_tofpostproc_run_log.txt");
        abn = 0;
        // Each case breaks exactly one input: depth, flag or output pointer, width 0, or unit 0.
        EXPECT_FALSE(MAINP_SetInOutParasCC(internals(h), k.d, nullptr, k.f, k.c, k.w, 2, k.unit, 1,
                                           &in, &out, &abn, 1));
        EXPECT_EQ(abn, 0x20000u);
        EXPECT_NE(readFile("zuzeda_tofpostproc_run_log.txt").find(k.text), std::string::npos)
            << k.text;
    }
    // With valid inputs the call succeeds, binds the handle's CC buffers, and passes the frequency
    // count (here 2) through as ucModFreqsNum.
    EXPECT_TRUE(
        MAINP_SetInOutParasCC(internals(h), d, nullptr, f, c, 4, 2, 1.0f, 2, &in, &out, &abn, 0));
    EXPECT_EQ(in.pThisGlbBuffer, internals(h)->pGlbBuffer_CC);
    EXPECT_EQ(in.ucModFreqsNum, 2);
    qytppRelease(&h, 0);
}

}  // namespace
