// Denoising filters against the naive references of denoise_ref.h, bit for bit, through the
// three dispatchers: sizes from 1 x 1 up, regions at the borders and inside, every level,
// flags, constant and random images; temporal sequences with their own reference histories;
// reset rules; tables; thread counts and scalar lanes.
#include <random>

#include "common/den_filters.h"
#include "common/pp_buffers.h"
#include "denoise_ref.h"
#include "modules/bf/bf_filters.h"
#include "pipeline/pp_denoise.h"
#include "pp_test_util.h"
#include "qyaCommonImgFilter.h"
#include "qyaToolkitExec.h"

using namespace pptest;
using namespace NAMESPACE_PP;
using ppref::Flags;
using ppref::Img;

namespace {

constexpr int kMaxW = 23, kMaxH = 17;

class PpDenoise : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t s = 0;
        h_ = qytppInit(&s, kMaxW, kMaxH, 0, 0);
        ASSERT_NE(h_, nullptr);
        // Every denoising module gets its buffers.
        PP_DYNPARA p = quietParas(kMaxW, kMaxH);
        p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_1;
        p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_MF;
        p.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
        p.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD_FIR;
        p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_1;
        p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
        p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
        p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_NLM;
        uint32_t succ = 0, abn = 0;
        qytppSetDynamicConfig(h_, &p, kMaxW, kMaxH, &succ, &abn, 0);
        ASSERT_EQ(succ, 0u);
        DEN_SetDefalutCtrlParas(&ctrl_);
    }
    void TearDown() override { qytppRelease(&h_, 0); }
    GLB_BUFFERS* g() { return internals(h_); }

    void depth(Img& img, Flags& fl, int W, int H, RECT16S roi, int lt, int ls,
               PP_TDENOISE_METHOD tm, PP_SDENOISE_METHOD sm, int ltLast, PP_TDENOISE_METHOD tmLast,
               float unit = 1.0f) {
        DEN_DeNoise_Depth(g(), img.data(), nullptr,
                          fl.empty() ? nullptr : reinterpret_cast<FLAG_PIXEL*>(fl.data()), W, H,
                          roi, PP_DENOISE_LEVEL(lt), PP_DENOISE_LEVEL(ls), tm, sm,
                          PP_DENOISE_LEVEL(ltLast), PP_DENOISE_LEVEL(ls), tmLast, sm, unit, ctrl_);
    }
    void gray(Img& img, const uint16_t* guide, int W, int H, int lt, int ls, PP_TDENOISE_METHOD tm,
              PP_SDENOISE_METHOD sm, int ltLast, PP_TDENOISE_METHOD tmLast) {
        DEN_DeNoise_Gray(g(), img.data(), const_cast<uint16_t*>(guide), W, H, PP_DENOISE_LEVEL(lt),
                         PP_DENOISE_LEVEL(ls), tm, sm, PP_DENOISE_LEVEL(ltLast),
                         PP_DENOISE_LEVEL(ls), tmLast, sm, ctrl_);
    }

    void* h_ = nullptr;
    DEN_CTRLPARA ctrl_{};
};

enum Fill { kZero, kMax, kRandom, kNoisy };

Img makeImage(int W, int H, Fill f, uint32_t seed) {
    std::mt19937 rng(seed);
    Img im(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < im.size(); ++i) {
        switch (f) {
            case kZero:
                im[i] = 0;
                break;
            case kMax:
                im[i] = 65535;
                break;
            case kRandom:
                im[i] = static_cast<uint16_t>(rng());
                break;
            // A step between two planes with noise, so that ranges and windows matter.
            case kNoisy:
                im[i] = static_cast<uint16_t>((i % W < static_cast<size_t>(W) / 2 ? 1000 : 1900) +
                                              rng() % 400);
                break;
        }
    }
    return im;
}

Flags makeFlags(int W, int H, uint32_t seed) {
    std::mt19937 rng(seed);
    Flags f(static_cast<size_t>(W) * H, 0);
    for (uint8_t& v : f) {
        const uint32_t r = rng() % 10;
        v = r == 0 ? 0x40 : (r == 1 ? 0x10 : (r == 2 ? 0x08 : 0));
    }
    return f;
}

struct Shape {
    int W, H;
};
const Shape kShapes[] = {{1, 1}, {9, 1}, {1, 9}, {3, 3}, {7, 5}, {13, 11}, {23, 17}};

// Regions: whole, each border strip, inner, and the all-zero region (whole image after the
// window-fit test on the region as given).
std::vector<RECT16S> regions(int W, int H) {
    const int16_t r = static_cast<int16_t>(W - 1), b = static_cast<int16_t>(H - 1);
    std::vector<RECT16S> out = {{0, 0, r, b}, {0, 0, 0, 0}};
    if (W >= 6 && H >= 6) {
        out.push_back({0, 0, r, 4});                                                      // top
        out.push_back({0, static_cast<int16_t>(H - 5), r, b});                            // bottom
        out.push_back({0, 0, 4, b});                                                      // left
        out.push_back({static_cast<int16_t>(W - 6), 1, r, b});                            // right
        out.push_back({1, 1, static_cast<int16_t>(W - 2), static_cast<int16_t>(H - 2)});  // inner
    }
    return out;
}

std::string describe(Shape s, RECT16S r, int level, int fill) {
    return std::to_string(s.W) + "x" + std::to_string(s.H) + " roi " + std::to_string(r.sXL) + "," +
           std::to_string(r.sYT) + "," + std::to_string(r.sXR) + "," + std::to_string(r.sYB) +
           " level " + std::to_string(level) + " fill " + std::to_string(fill);
}

// Weight tables against their formulas, and rebuilt only when their parameters change.
TEST_F(PpDenoise, TablesFollowTheirFormulasAndRebuildOnlyOnChange) {
    uint32_t t[3000];
    IF_CalcIntensityGaussianWeightTable(t, 3000, 1200.0f);
    for (int d : {0, 1, 500, 1200, 2999})
        EXPECT_EQ(t[d], ppref::gauss4096(double(d) * d, 1200.0)) << d;
    uint32_t dist[20];
    IF_CalcDistGaussianWeightTable(dist, 4, 5, 4.0f);
    int k = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 1; ++dx, ++k)
            EXPECT_EQ(dist[k], ppref::gauss4096(dx * dx + dy * dy, 4.0)) << dx << "," << dy;

    auto* bf = static_cast<BF_Gloabl_Buffer_Pointer*>(g()->pGlbBuffer_BF);
    BF_UpdateGaussianIntensityWeightTable(bf, 2, 150, 450);
    BF_UpdateGaussianDistWeightTable(bf, 0, 4, 4, 4.0f);
    bf->puiIntensityGWT[2 * 3000 + 7] = 1;  // a rebuild would overwrite these
    bf->puiDistGWT[0] = 1;
    BF_UpdateGaussianIntensityWeightTable(bf, 2, 150, 450);
    BF_UpdateGaussianDistWeightTable(bf, 0, 4, 4, 4.0f);
    EXPECT_EQ(bf->puiIntensityGWT[2 * 3000 + 7], 1u);
    EXPECT_EQ(bf->puiDistGWT[0], 1u);
    BF_UpdateGaussianIntensityWeightTable(bf, 2, 150, 451);
    BF_UpdateGaussianDistWeightTable(bf, 0, 4, 4, 4.5f);
    EXPECT_EQ(bf->puiIntensityGWT[2 * 3000 + 7], ppref::gauss4096(49, 150));
    EXPECT_EQ(bf->puiDistGWT[0], ppref::gauss4096(8, 4.5));
    BF_UpdateGaussianIntensityWeightTable(bf, 2, 150, 60000);  // held at 3000 entries
    EXPECT_EQ(bf->pstGlbVars->usIntensityGWTLen_PreFrm[2], 3000);

    // FIR: the history weight caps every entry (2048 at 0.5).
    uint16_t fir[12];
    FIR_CalcGaussianWeightTable(fir, 12, 3, 1, 0.5f);
    EXPECT_EQ(fir[0], 2048);
    for (int d = 1; d < 12; ++d) {
        const double gg = std::exp(-double(d) * d / (2.0 * 9 + 1e-6));
        EXPECT_EQ(fir[d], std::min(std::floor(4096.0 * 2 * gg / (gg + 1) + 0.5), 2048.0)) << d;
    }
}

// Depth bilateral and NLM over every level, shape, region, fill and flags.
TEST_F(PpDenoise, DepthSpatialMatchesReference) {
    for (PP_SDENOISE_METHOD m : {PP_SDENOISE_METHOD_BF, PP_SDENOISE_METHOD_NLM})
        for (Shape s : kShapes)
            for (RECT16S r : regions(s.W, s.H))
                for (int lvl = 1; lvl <= 6; ++lvl)  // 6 acts as 5
                    for (int f = kZero; f <= kNoisy; ++f)
                        for (bool withFlags : {false, true}) {
                            Img img = makeImage(s.W, s.H, Fill(f), lvl * 31 + f);
                            Flags fl = withFlags ? makeFlags(s.W, s.H, lvl + f) : Flags{};
                            Img ref = img;
                            const int L = std::min(lvl, 5);
                            if (m == PP_SDENOISE_METHOD_BF)
                                ppref::bilateral(ref, fl, s.W, s.H, r, ppref::kBfWin[L - 1],
                                                 ppref::kBfWin[L - 1], L, 0, false, 1.0f);
                            else
                                ppref::nlm(ref, {}, fl, s.W, s.H, r, ppref::kNlmRadius[L - 1], L,
                                           0);
                            Flags flCopy = fl;
                            depth(img, flCopy, s.W, s.H, r, 0, lvl, PP_TDENOISE_METHOD_FIR, m, 0,
                                  PP_TDENOISE_METHOD_FIR);
                            ASSERT_EQ(img, ref) << "method " << m << " " << describe(s, r, lvl, f)
                                                << " flags " << withFlags;
                            ASSERT_EQ(flCopy, fl);
                        }
}

// Gray spatial filters: unilateral with enhancement when a depth image is given, the bilateral
// with every pixel unflagged and enhancement without one, NLM with gray as the joint image.
// Amplitude: BF and NLM alike give the enhanced unilateral filter.
TEST_F(PpDenoise, GrayAndAmplitudeSpatialMatchReference) {
    for (Shape s : kShapes)
        for (int lvl = 1; lvl <= 5; ++lvl)
            for (int f = kZero; f <= kNoisy; ++f) {
                const RECT16S whole{0, 0, int16_t(s.W - 1), int16_t(s.H - 1)};
                const Img src = makeImage(s.W, s.H, Fill(f), lvl * 7 + f);
                const Img guide(src.size(), 1000);
                const std::string what = describe(s, whole, lvl, f);

                Img img = src, ref = src;
                ppref::unilateral(ref, {}, s.W, s.H, whole, 3, 3, lvl, 2, true, 1.2f);
                gray(img, guide.data(), s.W, s.H, 0, lvl, PP_TDENOISE_METHOD_FIR,
                     PP_SDENOISE_METHOD_BF, 0, PP_TDENOISE_METHOD_FIR);
                EXPECT_EQ(img, ref) << "gray unilateral " << what;

                img = ref = src;
                ppref::bilateral(ref, {}, s.W, s.H, whole, ppref::kBfWin[lvl - 1],
                                 ppref::kBfWin[lvl - 1], lvl, 2, true, 1.2f);
                gray(img, nullptr, s.W, s.H, 0, lvl, PP_TDENOISE_METHOD_FIR, PP_SDENOISE_METHOD_BF,
                     0, PP_TDENOISE_METHOD_FIR);
                EXPECT_EQ(img, ref) << "gray bilateral " << what;

                img = ref = src;
                ppref::nlm(ref, src, {}, s.W, s.H, whole, ppref::kNlmRadius[lvl - 1], lvl, 2);
                gray(img, guide.data(), s.W, s.H, 0, lvl, PP_TDENOISE_METHOD_FIR,
                     PP_SDENOISE_METHOD_NLM, 0, PP_TDENOISE_METHOD_FIR);
                EXPECT_EQ(img, ref) << "gray NLM " << what;

                for (PP_SDENOISE_METHOD m : {PP_SDENOISE_METHOD_BF, PP_SDENOISE_METHOD_NLM}) {
                    img = ref = src;
                    ppref::unilateral(ref, {}, s.W, s.H, whole, 3, 3, lvl, 1, true, 3.0f);
                    DEN_DeNoise_Amplitude(g(), img.data(), nullptr, s.W, s.H, PP_DENOISE_LEVEL_0,
                                          PP_DENOISE_LEVEL(lvl), m, PP_DENOISE_LEVEL_0,
                                          PP_DENOISE_LEVEL(lvl), m, ctrl_);
                    EXPECT_EQ(img, ref) << "amplitude " << m << " " << what;
                }
            }
}

// The spatial median's window: min(level + 2, 4), so level 3 uses 4 x 4 (11 samples), and
// only pixels within level x 50 mm of the median change.
TEST_F(PpDenoise, DepthSpatialMedianWindowAndThreshold) {
    const int W = 23, H = 17;
    for (int lvl = 1; lvl <= 5; ++lvl)
        for (float unit : {1.0f, 0.25f, 0.0f}) {
            Img img = makeImage(W, H, kNoisy, lvl), ref = img;
            Flags fl(img.size(), 0);
            const RECT16S whole{0, 0, W - 1, H - 1};
            const int w = std::min(lvl + 2, 4);
            const int th = unit < 1e-6f ? lvl * 500 : lvl * int(50.0f / unit);
            const IF_PP_SCRATCH sc = PP_MedianScratch(g()->pstGlbDynBuffers);
            IF_ImageMedianFilter_SelectedNear(ref.data(), reinterpret_cast<FLAG_PIXEL*>(fl.data()),
                                              &sc, W, H, whole, w, w, th);
            depth(img, fl, W, H, whole, 0, lvl, PP_TDENOISE_METHOD_FIR, PP_SDENOISE_METHOD_MF, 0,
                  PP_TDENOISE_METHOD_FIR, unit);
            EXPECT_EQ(img, ref) << lvl << " " << unit;
        }
}

// Twelve-frame sequences of depth and gray through the temporal filters against references
// that keep their own history and cache: every level, both methods, several regions.
TEST_F(PpDenoise, TemporalSequencesMatchReference) {
    for (PP_TDENOISE_METHOD m : {PP_TDENOISE_METHOD_FIR, PP_TDENOISE_METHOD_MF})
        for (Shape s : {Shape{3, 3}, Shape{13, 11}, Shape{23, 17}, Shape{2, 5}})
            for (RECT16S r : regions(s.W, s.H))
                for (int lvl = 1; lvl <= 5; ++lvl)
                    for (bool isGray : {false, true}) {
                        ppref::FirGauss fir;
                        ppref::MfTemporal mf;
                        std::mt19937 rng(lvl * 100 + s.W);
                        const float unit = 0.5f;
                        const RECT16S roi =
                            isGray ? RECT16S{0, 0, int16_t(s.W - 1), int16_t(s.H - 1)} : r;
                        for (int frame = 0; frame < 12; ++frame) {
                            Img img(static_cast<size_t>(s.W) * s.H);
                            for (size_t i = 0; i < img.size(); ++i)
                                img[i] = static_cast<uint16_t>(1000 + (i % 3) * 40 +
                                                               rng() % (frame == 7 ? 4000 : 120));
                            Img ref = img;
                            const int idx = isGray ? 2 : 0;
                            if (m == PP_TDENOISE_METHOD_FIR)
                                fir.run(ref, s.W, s.H, roi, lvl, idx);
                            else
                                mf.run(ref, s.W, s.H, roi, lvl, idx, isGray ? 1.0f : unit);
                            const int last = frame == 0 ? 0 : lvl;
                            if (isGray) {
                                gray(img, nullptr, s.W, s.H, lvl, 0, m, PP_SDENOISE_METHOD_BF, last,
                                     m);
                            } else {
                                Flags fl;
                                depth(img, fl, s.W, s.H, roi, lvl, 0, m, PP_SDENOISE_METHOD_BF,
                                      last, m, unit);
                            }
                            ASSERT_EQ(img, ref) << "method " << m << (isGray ? " gray " : " depth ")
                                                << describe(s, roi, lvl, 0) << " frame " << frame;
                        }
                    }
}

// When the temporal state restarts: the first frame after a restart passes unchanged and the
// history starts there. Depth restarts on any change of level or method, or after level 0;
// gray keeps its history through a level change.
TEST_F(PpDenoise, TemporalResetRules) {
    struct Step {
        int level;
        PP_TDENOISE_METHOD m;
    };
    const auto F = PP_TDENOISE_METHOD_FIR, M = PP_TDENOISE_METHOD_MF;
    const std::vector<std::vector<Step>> sequences = {
        {{2, F}, {2, F}, {3, F}, {3, F}, {3, F}},  // level 2 -> 3 restarts depth only
        {{1, M}, {1, M}, {1, F}, {1, F}, {1, M}},  // method changes restart both
        {{3, F}, {0, F}, {3, F}, {3, F}},          // after level 0 both restart
        {{4, M}, {4, M}, {4, M}, {2, M}, {2, M}, {5, M}},
    };
    const int W = 13, H = 11;
    const RECT16S whole{0, 0, W - 1, H - 1};
    for (size_t si = 0; si < sequences.size(); ++si)
        for (bool isGray : {false, true}) {
            ppref::FirGauss fir;
            ppref::MfTemporal mf;
            Step last{0, F};
            std::mt19937 rng(static_cast<uint32_t>(si));
            for (size_t k = 0; k < sequences[si].size(); ++k) {
                const Step st = sequences[si][k];
                Img img(W * H);
                for (uint16_t& v : img)
                    v = static_cast<uint16_t>(2000 + rng() % 100);
                Img ref = img;
                if (st.level > 0) {
                    const bool keep =
                        last.level > 0 && last.m == st.m && (isGray || last.level == st.level);
                    if (!keep)
                        (st.m == F ? fir.started : mf.started) = false;
                    if (st.m == F)
                        fir.run(ref, W, H, whole, st.level, isGray ? 2 : 0);
                    else
                        mf.run(ref, W, H, whole, st.level, isGray ? 2 : 0, 1.0f);
                }
                if (isGray) {
                    gray(img, nullptr, W, H, st.level, 0, st.m, PP_SDENOISE_METHOD_BF, last.level,
                         last.m);
                } else {
                    Flags fl;
                    depth(img, fl, W, H, whole, st.level, 0, st.m, PP_SDENOISE_METHOD_BF,
                          last.level, last.m);
                }
                ASSERT_EQ(img, ref)
                    << "sequence " << si << " step " << k << (isGray ? " gray" : "");
                last = st;
            }
        }
}

// Amplitude FIR (simple): restarts after level 0; otherwise blends with motion weighting.
TEST_F(PpDenoise, AmplitudeTemporalMatchesReference) {
    const int W = 13, H = 11;
    ppref::FirSimple ref;
    std::mt19937 rng(5);
    for (int frame = 0; frame < 12; ++frame) {
        Img img(W * H);
        for (uint16_t& v : img)
            v = static_cast<uint16_t>(300 + rng() % 20);
        Img expect = img;
        ref.run(expect, W, H);
        DEN_DeNoise_Amplitude(g(), img.data(), nullptr, W, H, PP_DENOISE_LEVEL_2,
                              PP_DENOISE_LEVEL_0, PP_SDENOISE_METHOD_MF,
                              frame == 0 ? PP_DENOISE_LEVEL_0 : PP_DENOISE_LEVEL_2,
                              PP_DENOISE_LEVEL_0, PP_SDENOISE_METHOD_MF, ctrl_);
        ASSERT_EQ(img, expect) << frame;
    }
}

// On a static noisy scene the temporal filters lower the frame-to-frame deviation; a step
// beyond the motion threshold passes unchanged; level 0 leaves everything as it is.
TEST_F(PpDenoise, StaticNoiseDropsStepPassesLevelZeroKeeps) {
    const int W = 23, H = 17;
    const RECT16S whole{0, 0, W - 1, H - 1};
    for (PP_TDENOISE_METHOD m : {PP_TDENOISE_METHOD_FIR, PP_TDENOISE_METHOD_MF}) {
        std::mt19937 rng(9);
        std::normal_distribution<double> noise(0.0, 10.0);
        double devIn = 0, devOut = 0;
        for (int frame = 0; frame < 12; ++frame) {
            Img img(W * H);
            for (uint16_t& v : img)
                v = static_cast<uint16_t>(2000 + std::lround(noise(rng)));
            const Img in = img;
            Flags fl;
            depth(img, fl, W, H, whole, 3, 0, m, PP_SDENOISE_METHOD_BF, frame ? 3 : 0, m);
            if (frame >= 4)
                for (size_t i = 0; i < img.size(); ++i) {
                    devIn += (in[i] - 2000.0) * (in[i] - 2000.0);
                    devOut += (img[i] - 2000.0) * (img[i] - 2000.0);
                }
        }
        const double ratio = std::sqrt(devOut / devIn);
        EXPECT_LT(ratio, 0.9) << m;
        RecordProperty(m == PP_TDENOISE_METHOD_FIR ? "fir_deviation_ratio" : "mf_deviation_ratio",
                       std::to_string(ratio));
        // A step of 2 m (FIR: beyond the table length; MF level 3: beyond 100 mm).
        Img step(W * H, 4000);
        const Img before = step;
        Flags fl;
        depth(step, fl, W, H, whole, 3, 0, m, PP_SDENOISE_METHOD_BF, 3, m);
        EXPECT_EQ(step, before) << m;
    }
    Img img = makeImage(W, H, kRandom, 3);
    const Img before = img;
    Flags fl = makeFlags(W, H, 3);
    depth(img, fl, W, H, whole, 0, 0, PP_TDENOISE_METHOD_FIR, PP_SDENOISE_METHOD_BF, 0,
          PP_TDENOISE_METHOD_FIR);
    gray(img, nullptr, W, H, 0, 0, PP_TDENOISE_METHOD_MF, PP_SDENOISE_METHOD_NLM, 0,
         PP_TDENOISE_METHOD_MF);
    EXPECT_EQ(img, before);
}

// Every filter gives the same bytes on 1, 2, 3 and 7 threads and with scalar lanes.
TEST_F(PpDenoise, ThreadCountsAndScalarLanesAgree) {
    const int W = 23, H = 17;
    auto runAll = [&](const IF_ExecOptions& o) {
        IF_ScopedExecOptions scope(o);
        qytppRelease(&h_, 0);
        SetUp();
        std::vector<Img> out;
        const RECT16S roi{1, 2, W - 2, H - 1};
        for (PP_TDENOISE_METHOD tm : {PP_TDENOISE_METHOD_FIR, PP_TDENOISE_METHOD_MF})
            for (int frame = 0; frame < 6; ++frame) {
                Img img = makeImage(W, H, kNoisy, frame);
                Flags fl;
                depth(img, fl, W, H, roi, 4, 0, tm, PP_SDENOISE_METHOD_BF, frame ? 4 : 0, tm);
                out.push_back(img);
            }
        for (PP_SDENOISE_METHOD sm :
             {PP_SDENOISE_METHOD_MF, PP_SDENOISE_METHOD_BF, PP_SDENOISE_METHOD_NLM})
            for (int lvl = 1; lvl <= 5; ++lvl) {
                Img img = makeImage(W, H, kNoisy, lvl);
                Flags fl = makeFlags(W, H, lvl);
                depth(img, fl, W, H, roi, 0, lvl, PP_TDENOISE_METHOD_FIR, sm, 0,
                      PP_TDENOISE_METHOD_FIR);
                out.push_back(img);
                Img gimg = makeImage(W, H, kNoisy, lvl + 10);
                gray(gimg, lvl % 2 ? img.data() : nullptr, W, H, 0, lvl, PP_TDENOISE_METHOD_MF, sm,
                     0, PP_TDENOISE_METHOD_MF);
                out.push_back(gimg);
            }
        return out;
    };
    const std::vector<Img> base = runAll({1, false});
    for (int t : {2, 3, 7})
        for (bool scalar : {false, true})
            EXPECT_EQ(runAll({t, scalar}), base) << t << " " << scalar;
}

// The bilateral filter's lane paths (sixteen AVX2 lanes where the processor has them, eight
// SSE2/NEON lanes, the one-pixel loop) give the same bytes on rows wide enough for several
// lane blocks and a tail, with and without flags, for every window and region.
TEST(PpDenoiseLanes, BilateralLanePathsAgree) {
    const int W = 61, H = 13;
    std::vector<uint32_t> inten(3000), dist(441);
    for (int lvl = 1; lvl <= 5; ++lvl)
        for (int f = kZero; f <= kNoisy; ++f)
            for (bool withFlags : {false, true})
                for (RECT16S r : {RECT16S{0, 0, W - 1, H - 1}, RECT16S{3, 2, W - 5, H - 1},
                                  RECT16S{0, 1, 36, 7}}) {
                    const int win = ppref::kBfWin[lvl - 1];
                    IF_CalcIntensityGaussianWeightTable(inten.data(), 150 * lvl, 50.0f * lvl);
                    IF_CalcDistGaussianWeightTable(dist.data(), win, win, float(win));
                    const Img img = makeImage(W, H, Fill(f), lvl * 13 + f);
                    const Flags fl = makeFlags(W, H, lvl * 3 + f);
                    auto run = [&](const IF_ExecOptions& o) {
                        IF_ScopedExecOptions scope(o);
                        Img low(img.size(), 7), wt(img.size(), 9);
                        Img ex(static_cast<size_t>(W + 2 * win) * (H + 2 * win));
                        std::vector<FLAG_PIXEL> exf(ex.size());
                        std::vector<int> shift(441);
                        IF_ImageBilteralFilter(
                            img.data(),
                            withFlags ? reinterpret_cast<const FLAG_PIXEL*>(fl.data()) : nullptr,
                            low.data(), wt.data(), ex.data(), exf.data(), shift.data(),
                            inten.data(), 150 * lvl, dist.data(), W, H, r, win, win);
                        low.insert(low.end(), wt.begin(), wt.end());
                        return low;
                    };
                    const Img scalar = run({1, true});
                    const std::string what = describe({W, H}, r, lvl, f);
                    EXPECT_EQ(run({1, false, true}), scalar) << "narrow " << what;
                    EXPECT_EQ(run({1, false}), scalar) << "widest " << what;
                    EXPECT_EQ(run({3, false}), scalar) << "three threads " << what;
                }
}

// Guards A40: a 21 x 21 window's weighted sums on a flat image must give the image back: a
// flat 1,000 image comes out 1,000 everywhere, with the Gaussian tables (weight sums about
// 6.6e9, past 32 bits: the one-pixel loop) and with narrow tables the lane paths take (each
// weight 8e6, sums 3.5e9), on every lane path, for whole images and regions at the borders
// (replicated pixels in the window).
TEST(PpDenoiseLanes, BilateralLargestWindowOnFlatImage) {
    std::vector<uint32_t> gaussI(3000), gaussD(441);
    IF_CalcIntensityGaussianWeightTable(gaussI.data(), 3000, 1000.0f);
    IF_CalcDistGaussianWeightTable(gaussD.data(), 21, 21, 21.0f);
    const std::vector<uint32_t> narrowI(3000, 4000), narrowD(441, 2000);
    const struct {
        int W, H;
        RECT16S r;
    } cases[] = {{40, 30, {0, 0, 39, 29}},
                 {21, 21, {0, 0, 20, 20}},
                 {77, 23, {0, 0, 76, 22}},
                 {60, 45, {39, 24, 59, 44}},
                 {60, 45, {0, 0, 20, 20}}};
    for (bool narrow : {false, true})
        for (const auto& c : cases)
            for (const IF_ExecOptions& o : {IF_ExecOptions{1, true}, IF_ExecOptions{1, false, true},
                                            IF_ExecOptions{2, false}}) {
                IF_ScopedExecOptions scope(o);
                const Img img(size_t(c.W) * c.H, 1000);
                Img low(img.size(), 7), wt(img.size(), 9);
                Img ex(static_cast<size_t>(c.W + 20) * (c.H + 20));
                std::vector<FLAG_PIXEL> exf(ex.size());
                std::vector<int> shift(441);
                IF_ImageBilteralFilter(
                    img.data(), nullptr, low.data(), wt.data(), ex.data(), exf.data(), shift.data(),
                    narrow ? narrowI.data() : gaussI.data(), 3000,
                    narrow ? narrowD.data() : gaussD.data(), c.W, c.H, c.r, 21, 21);
                int wrong = 0;
                for (int y = c.r.sYT; y <= c.r.sYB; ++y)
                    for (int x = c.r.sXL; x <= c.r.sXR; ++x)
                        wrong += low[size_t(y) * c.W + x] != 1000;
                EXPECT_EQ(wrong, 0) << c.W << "x" << c.H << " narrow " << narrow << " threads "
                                    << o.iThreadNum << " scalar " << o.bScalarLanes;
            }
}

// Weight remapping when every weight is near Z (flat image): the lowest weight lies beyond
// Z - 500 and the histogram is not read past its end; the enhancement then keeps flat pixels.
TEST_F(PpDenoise, EnhancementOfAFlatImage) {
    const int W = 13, H = 11;
    Img img(W * H, 700), low(W * H, 700), wimg(W * H, 4090);
    wimg[5] = 3900;
    const RECT16S whole{0, 0, W - 1, H - 1};
    Img ref = img;
    ppref::enhance(ref, low, wimg, W, H, {0, 0, W - 1, H - 1}, 1.2f);
    IF_ImageEnhance(img.data(), low.data(), wimg.data(), 12, W, H, whole, 1.2f);
    EXPECT_EQ(img, ref);
    EXPECT_EQ(img, low);
}

}  // namespace
