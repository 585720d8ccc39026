// Calibration blobs through qytcorrInit, then a synthetic 640 x 480 depth image with injected
// temperature drift, column offsets, FPPN pattern and wiggling: the module entries and, apart,
// the slot terms applied as the pipeline applies them must remove most of the injected error.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cali_writer.h"
#include "corr_test_util.h"
#include "modules/crr_inparas.h"
#include "modules/depth_terms.h"
#include "modules/fppn/mod_fppn.h"
#include "modules/ofs/mod_ofs.h"
#include "modules/t/mod_t.h"
#include "modules/wig/mod_wig.h"

using namespace NAMESPACE_CORR;
using namespace Korvane;
using namespace corrtest;

namespace {

constexpr int W = 640, H = 480, N = W * H;
constexpr float kP = 0.1f;  // mm per calibration unit
const std::vector<float> kOfsBlocks{1.5f, -2.0f, 3.0f, 0.5f};
constexpr float kOfsGlobal = 12.0f;
const std::vector<float> kFit{2.0f, 0.01f, -0.02f, 1e-5f, 2e-5f, -1e-5f};
constexpr float kTSens = 30, kTDrv = 40, kTSensNow = 55, kTDrvNow = 60;
const std::vector<float> kTPoly{1.2f, 0.8f, 0.5f};  // binary, order 1: p0 + p1 x + p2 y

std::vector<int16_t> wigPoints() {  // every 100 mm from 0, in units of kP
    std::vector<int16_t> v;
    for (int i = 0; i < 40; ++i)
        v.push_back(int16_t(std::lround(60 * std::sin(i * 0.7))));
    return v;
}
double wigMM(double d) {  // the injected wiggling error at distance d (mm), linear between points
    const std::vector<int16_t> v = wigPoints();
    double t = d / 100.0;
    int i = int(std::floor(t));
    if (i < 0)
        return v[0] * kP;
    if (i >= int(v.size()) - 1)
        return v.back() * kP;
    t -= i;
    return ((1 - t) * v[size_t(i)] + t * v[size_t(i) + 1]) * kP;
}
double imgMM(int x, int y) {  // high-frequency FPPN image, units of kP
    return 20.0 * std::sin(x * 0.3) * std::cos(y * 0.2);
}

std::vector<uint8_t> blob(bool withImage) {
    CaliWriter w = caliFullWriter(true, {100}, W, H);
    w.setBlock(CaliBlock::T, 0, caliTBlock(true, 1, 1, kTSens, kTDrv, kP, 1, kTPoly));
    w.setBlock(CaliBlock::OFS, 0, caliOFSBlock(true, kOfsGlobal, kOfsBlocks));
    w.setBlock(CaliBlock::WIG, 0, caliWIGLutBlock(true, kP, 1, 1, 0, 100, wigPoints()));
    std::optional<CaliFPPNImage> img;
    if (withImage) {
        img = CaliFPPNImage{};
        img->zoom = 1;
        img->elemType = 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img->values.push_back(imgMM(x, y));
    }
    w.setBlock(CaliBlock::FPPN, 0,
               caliFPPNBlock(true, withImage ? 3 : 2, 0, kP, {CaliFPPNFit{2, kFit}}, img));
    return w.build();
}

struct Scene {
    std::vector<int32_t> truth, measured;
};

// Truth and measured depth (depth units) for unit u; what each correction stage should remove.
Scene makeScene(float u, bool withImage) {
    Scene s;
    s.truth.resize(N);
    s.measured.resize(N);
    const double tMM = (kTPoly[0] + kTPoly[1] * kTSensNow + kTPoly[2] * kTDrvNow) -
                       (kTPoly[0] + kTPoly[1] * kTSens + kTPoly[2] * kTDrv);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // The depth after the other corrections (m) indexes the wiggling table.
            const double mMM = 400.0 + 3.0 * x + 2.0 * y;
            const double trueMM = mMM - wigMM(mMM);
            const double X = x + 1, Y = y + 1;
            double fppn = kFit[0] + kFit[1] * X + kFit[2] * Y + kFit[3] * X * X + kFit[4] * X * Y +
                          kFit[5] * Y * Y;
            if (withImage)
                fppn += imgMM(x, y);
            const double ofs = kOfsGlobal + kOfsBlocks[size_t(x / (W / 4))];
            const double errMM = tMM * kP + fppn * kP + ofs;
            s.truth[size_t(y) * W + x] = int32_t(std::lround(trueMM / u));
            s.measured[size_t(y) * W + x] = int32_t(std::lround((mMM + errMM) / u));
        }
    }
    return s;
}

double rms(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += double(a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s / double(a.size()));
}

struct Init {
    std::vector<uint8_t> bytes;
    CORR_FRMPARA_FIX frm{};
    std::unique_ptr<Handle> h;
    explicit Init(bool withImage) : bytes(blob(withImage)) {
        CORR_FIXPARA p = defaultFixParas(CORR_USECASE_ID_SF, W, H);
        frm.fModFreqMHZ[0] = 100;
        frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
        p.ucEnableFixFrmPara = 1;
        p.pstFixFrmPara = &frm;
        p.pcInCaliParas = reinterpret_cast<char*>(bytes.data());
        h = std::make_unique<Handle>(p);
        GLB_FIXVAR* v = vars(h->h);
        v->fTSensorDEG[0] = kTSensNow;
        v->fTDriverDEG[0] = kTDrvNow;
    }
};

class Removal : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

// Guards against a calibration that loads but whose tables, wired through the handle, do not
// undo the error the same coefficients describe (sign, units, indexing or the OFS hand-over).
TEST_P(Removal, ModuleEntriesRemoveInjectedError) {
    const auto [withImage, combine] = GetParam();
    Init in(withImage);
    ASSERT_NE(in.h->h, nullptr);
    ASSERT_EQ(in.h->succ, 0u);
    GLB_BUFFERS* g = glb(in.h->h);
    ASSERT_EQ(g->pstGlbFixVars->bLoadCaliParasSuccFlag, 1);
    const float u = g->pstGlbFixVars->fThisUnitOfDepthMM[0];
    ASSERT_GT(u, 0.0f);
    MOD_Vars<OFS_GLB_BUFFERS>(g->pGlbBuffer_OFS)->bEnableCombineCorrectOfsFppn = combine;
    // The combination is read when FPPN builds: force both to build again.
    for (BBOOL& b : MOD_Vars<FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN)->bHasErrImgCreated)
        b = 0;
    for (BBOOL& b : MOD_Vars<OFS_GLB_BUFFERS>(g->pGlbBuffer_OFS)->bHasOffsetErrCreated)
        b = 0;
    Scene s = makeScene(u, withImage);
    std::vector<int32_t> img = s.measured;

    TCorrectInputParas t;
    CRR_SetCorrectInParasT(g, 0, 0, 0, &t);
    EXPECT_EQ(T_CorrectTemperatureShift(img.data(), &t, nullptr), 0u);
    OffsetCorrectInputParas o;
    CRR_SetCorrectInParasOFS(g, 0, 0, 0, 0, &o);
    EXPECT_EQ(OFS_CorrectGlobalOffset(img.data(), &o, nullptr), 0u);
    FPPNCorrectInputParas f;
    CRR_SetCorrectInParasFPPN(g, 0, 0, 0, 0, &f);
    EXPECT_EQ(FPPN_CorrectFixedPhasePatternNoise(img.data(), &f, nullptr), 0u);
    WigglingCorrectInputParas wg;
    CRR_SetCorrectInParasWig(g, 0, 0, 0, 0, &wg);
    EXPECT_EQ(WIG_CorrectWigglingError(img.data(), &wg, nullptr), 0u);

    const double before = rms(s.measured, s.truth), after = rms(img, s.truth);
    EXPECT_LT(after, 0.1 * before) << "before " << before << " after " << after;
}

// Guards the accessor: the pipeline's own pass over the slot terms removes the same error.
TEST_P(Removal, SlotTermsRemoveInjectedError) {
    const auto [withImage, combine] = GetParam();
    if (!combine)
        GTEST_SKIP() << "the pipeline reads OFS only through the combined FPPN image";
    Init in(withImage);
    ASSERT_NE(in.h->h, nullptr);
    GLB_BUFFERS* g = glb(in.h->h);
    const float u = g->pstGlbFixVars->fThisUnitOfDepthMM[0];
    // The temperature offset is a per-frame term: the T entry computes it.
    std::vector<int32_t> scratch(N, 0);
    TCorrectInputParas t;
    CRR_SetCorrectInParasT(g, 0, 0, 0, &t);
    ASSERT_EQ(T_CorrectTemperatureShift(scratch.data(), &t, nullptr), 0u);

    CRR_SLOT_DEPTH_TERMS terms;
    CRR_GetSlotDepthTerms(g, 0, &terms);
    ASSERT_NE(terms.piWigLUT, g->pstGlbDynBuffers->piZeroWigLUT);
    ASSERT_NE(terms.piFPPNErrImage, g->pstGlbDynBuffers->piZeroImg);
    Scene s = makeScene(u, withImage);
    std::vector<int32_t> img = s.measured;
    for (int i = 0; i < N; ++i) {
        int32_t d = img[size_t(i)] - terms.sTempOffset - terms.piFPPNErrImage[i];
        int32_t k = int32_t(u * float(d) + 0.5f) - terms.iWigLUTStartMM;
        k = k < 0 ? 0 : k > terms.iWigLUTLen - 1 ? terms.iWigLUTLen - 1 : k;
        img[size_t(i)] = d - terms.piWigLUT[k];
    }
    const double before = rms(s.measured, s.truth), after = rms(img, s.truth);
    EXPECT_LT(after, 0.1 * before) << "before " << before << " after " << after;
}

INSTANTIATE_TEST_SUITE_P(FitOrImage, Removal,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param) ? "fit_and_image" : "fit") +
                                    (std::get<1>(i.param) ? "_combined" : "_separate");
                         });

}  // namespace
