// Pipeline order and arguments through the step trace, image selection, the fly-point step
// against a direct toolkit call, and the median scratch lent to the toolkit.
#include <algorithm>

#include "common/pp_buffers.h"
#include "common/pp_trace.h"
#include "modules/rdo/rdo.h"
#include "pp_test_util.h"
#include "qyaCommonImgFilter.h"
#include "qyaToolkitExec.h"

using namespace pptest;
using namespace NAMESPACE_PP;

namespace {

// The image size every test in this file uses, both for init and for the images passed in.
constexpr int W = 16, H = 8;

// Each test gets a W x H handle with logs off and quiet parameters written straight into its
// internals. The handle's step trace points at trace_, so every pipeline step records its id and
// arguments there; TearDown releases the handle before the fixture's members go.
class PpPipeline : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        uint32_t s = 0;
        h_ = qytppInit(&s, W, H, 0, 0);
        ASSERT_NE(h_, nullptr);
        internals(h_)->pstGlbFixVars->stDynParas = quietParas(W, H);
        internals(h_)->pstStepTrace = &trace_;
    }
    void TearDown() override {
        qytppRelease(&h_, 0);
        TempDirTest::TearDown();
    }
    void configure(PP_DYNPARA p) {
        // Every parameter set a test configures must be accepted, because succ_ is asserted to be
        // 0 here.
        qytppSetDynamicConfig(h_, &p, W, H, &succ_, &abn_, 0);
        ASSERT_EQ(succ_, 0u);
    }
    void run(PP_DATAS& io) {
        // Clearing the trace before each run keeps only that run's steps, so steps() and args()
        // never mix two frames.
        trace_ = PP_STEP_TRACE{};
        qytppRunPostProcess(h_, &io, &succ_, &abn_, 0);
    }
    std::vector<int> steps() const {
        std::vector<int> s;
        // Step ids in call order, up to the recorded count.
        for (int i = 0; i < trace_.iCount; ++i)
            s.push_back(trace_.stSteps[i].iStep);
        return s;
    }
    // The first record of that id, or null when the step was not called in the last run.
    const PP_STEP_RECORD* step(PP_STEP_ID id) const {
        for (int i = 0; i < trace_.iCount; ++i)
            if (trace_.stSteps[i].iStep == id)
                return &trace_.stSteps[i];
        return nullptr;
    }
    std::vector<int> args(PP_STEP_ID id) const {
        const PP_STEP_RECORD* r = step(id);
        // An empty vector for a step that did not run, so indexing it in a test fails only where
        // that step is absent.
        return r ? std::vector<int>(r->iArgs, r->iArgs + r->iArgCount) : std::vector<int>{};
    }
    void* h_ = nullptr;
    PP_STEP_TRACE trace_{};
    uint32_t succ_ = 0, abn_ = 0;
};

// Order, skips and the settings each step receives.
TEST_F(PpPipeline, StepsRunInOrderWithTheirArguments) {
    Image depth = depthImage(W, H, 1.0f, 1000);
    Image gray(OIMG_NAME_GRAY, OIMG_DTYPE_UINT16, W, H, 2);
    // A 16-bit gray input with an 8-bit output requested, so the gray mapping step has work to do.
    gray.img.eOutDataType = OIMG_DTYPE_UINT8;
    PP_DATAS io{};
    io.pstDepth = &depth.img;
    io.pstGray = &gray.img;
    // Only 100 and 20 are above 1e-6; 0 and 1e-7 are not counted, which gives the confidence step
    // its count of 2.
    const float freqs[4] = {100.0f, 20.0f, 0.0f, 1e-7f};
    std::copy(freqs, freqs + 4, depth.img.stInfo.stDepthInfo.fModFreqMHZ);

    PP_DYNPARA first = quietParas(W, H);
    first.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_4;
    first.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_MF;
    first.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_1;
    first.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_NLM;
    // A first frame with other temporal and spatial settings, so the expected arguments show what
    // carries over into the second frame.
    configure(first);
    run(io);
    PP_DYNPARA second = quietParas(W, H);
    // The corners are given reversed (left 10, right 2, top 6, bottom 1); the expected arguments
    // end with 2, 1, 10, 6, the same rectangle with its corners sorted.
    second.sXL = 10, second.sYT = 6, second.sXR = 2, second.sYB = 1;
    second.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_2;
    second.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    second.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    second.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_MF;
    second.eRDOLvl = PP_DENOISE_LEVEL_2;
    second.ucEnableDeFlyPixelStyle = 0;
    second.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    configure(second);
    run(io);
    // The depth steps all come before the two gray steps, with outlier removal between the
    // temporal and spatial denoising.
    EXPECT_EQ(steps(), (std::vector<int>{
                           PP_STEP_TDENOISE_DEPTH, PP_STEP_RDO, PP_STEP_SDENOISE_DEPTH,
                           PP_STEP_FLY_POINT, PP_STEP_CONFIDENCE, PP_STEP_DIST_WINDOW,
                           PP_STEP_DEPTH_VALUE_TYPE, PP_STEP_DENOISE_GRAY, PP_STEP_GRAY_MAPPING}));
    // Temporal: spatial level 0, last frame's temporal settings, sorted corners.
    EXPECT_EQ(args(PP_STEP_TDENOISE_DEPTH),
              (std::vector<int>{2, 0, 1, 0, 4, 0, 0, 2, 2, 1, 10, 6}));
    // Spatial: temporal level 0, last frame's spatial settings.
    EXPECT_EQ(args(PP_STEP_SDENOISE_DEPTH),
              (std::vector<int>{0, 3, 1, 0, 0, 1, 0, 2, 2, 1, 10, 6}));
    EXPECT_EQ(args(PP_STEP_RDO), (std::vector<int>{2, 0, 0, 2, 1, 10, 6}));
    EXPECT_EQ(args(PP_STEP_CONFIDENCE)[2], 2);     // two frequencies above 1e-6
    EXPECT_EQ(args(PP_STEP_DENOISE_GRAY)[10], 1);  // the depth guides the gray filters
    EXPECT_EQ(succ_, 0u);
    EXPECT_EQ(abn_ & PP_ARITH_ABNORMAL_STEP_PASS_THROUGH, 0u);  // every step processes
}

// Levels 0 to 2 give the fly-point step radius 1 and levels 3 to 5 radius 2, in both directions.
// Outlier removal itself runs only for levels above 0.
TEST_F(PpPipeline, FlyPointRadiusFollowsTheOutlierLevelTable) {
    Image depth = depthImage(W, H, 1.0f, 1000);
    PP_DATAS io{};
    io.pstDepth = &depth.img;
    const int radius[6] = {1, 1, 1, 2, 2, 2};
    for (int lvl = 0; lvl <= 5; ++lvl) {
        PP_DYNPARA p = quietParas(W, H);
        // Style 0 is the setting under which the fly-point step runs; under style 1 it is skipped.
        p.ucEnableDeFlyPixelStyle = 0;
        p.eRDOLvl = PP_DENOISE_LEVEL(lvl);
        configure(p);
        run(io);
        EXPECT_EQ(step(PP_STEP_RDO) != nullptr, lvl > 0) << lvl;
        ASSERT_NE(step(PP_STEP_FLY_POINT), nullptr) << lvl;
        EXPECT_EQ(args(PP_STEP_FLY_POINT)[0], radius[lvl]) << lvl;
        EXPECT_EQ(args(PP_STEP_FLY_POINT)[1], radius[lvl]) << lvl;
    }
}

// Each step that is off is not called; the gray steps still run after a depth problem.
TEST_F(PpPipeline, SkipsAndLaterStepsAfterAnAbnormalBit) {
    Image gray(OIMG_NAME_GRAY, OIMG_DTYPE_UINT16, W, H, 2);
    gray.img.eOutDataType = OIMG_DTYPE_UINT8;
    PP_DATAS io{};
    io.pstGray = &gray.img;
    configure(quietParas(W, H));
    run(io);
    EXPECT_EQ(steps(), (std::vector<int>{PP_STEP_DENOISE_GRAY, PP_STEP_GRAY_MAPPING}));
    // PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH is 0x2000, and it is set here, yet the gray steps
    // above still ran.
    EXPECT_EQ(abn_ & PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH, 0x2000u);
    EXPECT_EQ(args(PP_STEP_DENOISE_GRAY)[10], 0);  // no guide

    Image depth = depthImage(W, H, 1.0f, 1000);
    Image pc(OIMG_NAME_POINTCLOUD, OIMG_DTYPE_PC32F, W, H, 12);
    io = PP_DATAS{};
    io.pstDepth = &depth.img;
    io.pstPointCloud = &pc.img;
    run(io);  // fly style 1: no fly-point step; RDO 0; point cloud off: no buffers
    EXPECT_EQ(steps(), (std::vector<int>{PP_STEP_TDENOISE_DEPTH, PP_STEP_SDENOISE_DEPTH,
                                         PP_STEP_CONFIDENCE, PP_STEP_DIST_WINDOW,
                                         PP_STEP_POINT_CLOUD, PP_STEP_DEPTH_VALUE_TYPE}));
    EXPECT_EQ(abn_ & (0x4000u | 0x8000u), 0x4000u | 0x8000u);
    EXPECT_EQ(depth.img.stInfo.stDepthInfo.eOutDepthValueType, DEPTH_VALUE_XYR);

    PP_DYNPARA p = quietParas(W, H);
    p.ucEnableOutPointCloud = 1;
    configure(p);
    // Output of the point cloud is on, but with all-zero lens parameters it fails with
    // PP_ARITH_FAIL_CALC_POINTCLOUD and clears 0x8000.
    run(io);  // lens parameters all 0 are refused: no point cloud, depth stays radial
    EXPECT_EQ(abn_ & 0x8000u, 0u);
    EXPECT_EQ(succ_, uint32_t(PP_ARITH_FAIL_CALC_POINTCLOUD));
    EXPECT_EQ(depth.img.stInfo.stDepthInfo.eOutDepthValueType, DEPTH_VALUE_XYR);
    const float lens[5] = {100.0f, 100.0f, W / 2.0f, H / 2.0f, 1.0f};
    std::copy(lens, lens + 5, depth.img.stInfo.stDepthInfo.fLensParas);
    // Set to XYZ before the run; with usable lens parameters the run succeeds and the type stays
    // XYZ.
    depth.img.stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYZ;
    run(io);
    EXPECT_EQ(succ_, 0u);
    EXPECT_EQ(abn_ & PP_ARITH_ABNORMAL_STEP_PASS_THROUGH, 0u);
    EXPECT_EQ(depth.img.stInfo.stDepthInfo.eOutDepthValueType, DEPTH_VALUE_XYZ);
}

// The window acts before DEPTH16 packing: a pixel it rejects carries the code of confidence 0.
TEST_F(PpPipeline, WindowActsBeforeDepth16) {
    // The depth is 1000 throughout, so a 900 mm maximum rejects every pixel and a 2000 mm maximum
    // keeps them all.
    for (uint16_t maxMM : {900, 2000}) {
        Image depth = depthImage(W, H, 1.0f, 1000);
        depth.img.eOutDataType = OIMG_DTYPE_DEPTH16;
        Image conf(OIMG_NAME_CONFIDENCE, OIMG_DTYPE_UINT8, W, H, 1);
        std::fill(conf.buf.begin(), conf.buf.end(), char(230));
        PP_DATAS io{};
        io.pstDepth = &depth.img;
        io.pstConfidence = &conf.img;
        PP_DYNPARA p = quietParas(W, H);
        p.usValidDistMaxMM = maxMM;
        configure(p);
        run(io);
        // A rejected pixel becomes 1000 | (1 << 13) = 9192; a kept pixel stays 1000.
        const uint16_t want = maxMM < 1000 ? uint16_t(1000 | (1 << 13)) : uint16_t(1000);
        EXPECT_EQ(depth.u16()[5], want) << maxMM;
        EXPECT_FLOAT_EQ(conf.img.stInfo.stConfidInfo.fConfidenceInt2Float, 1.0f / 255.0f);
    }
}

TEST_F(PpPipeline, ImageSelection) {
    struct Case {
        const char* name;
        int confW, confH;
        OUT_IMAGE_DATA_TYPE type;
        bool buffer;
        uint32_t bit;
    } cases[] = {
        {"fewer pixels", W, H - 1, OIMG_DTYPE_UINT8, true, 0x10000},
        {"wider than init", W + 1, H, OIMG_DTYPE_UINT8, true, 0x10000},
        {"wrong type", W, H, OIMG_DTYPE_UINT16, true, 0x10000},
        {"no buffer", W, H, OIMG_DTYPE_UINT8, false, 0},
        {"usable", W, H, OIMG_DTYPE_UINT8, true, 0},
    };
    configure(quietParas(W, H));
    for (const Case& c : cases) {
        // With depth 0, any confidence image that is actually used is rewritten to 0, so a
        // leftover 77 shows the image was not used.
        Image depth = depthImage(W, H, 1.0f, 0);  // depth 0: every used confidence becomes 0
        Image conf(OIMG_NAME_CONFIDENCE, c.type, c.confW, c.confH, 2);
        std::fill(conf.buf.begin(), conf.buf.end(), char(77));
        // A null buffer skips the image without setting 0x10000, unlike a size or type mismatch.
        if (!c.buffer)
            conf.img.pcBuffer = nullptr;
        PP_DATAS io{};
        io.pstDepth = &depth.img;
        io.pstConfidence = &conf.img;
        run(io);
        EXPECT_EQ(abn_ & 0x10000u, c.bit) << c.name;
        const bool used = c.buffer && c.bit == 0;
        EXPECT_EQ(conf.u8()[0], used ? 0 : 77) << c.name;
    }
    // A depth image larger than the init size is not used at all.
    Image big = depthImage(W, H + 1, 1.0f, 7);
    PP_DATAS io{};
    io.pstDepth = &big.img;
    run(io);
    // 0x12000 is 0x10000 together with the depth bit 0x2000, so the oversized depth image is
    // refused as invalid.
    EXPECT_EQ(abn_ & 0x12000u, 0x12000u);
    EXPECT_TRUE(steps().empty() || steps()[0] != PP_STEP_TDENOISE_DEPTH);
}

// The step is the toolkit's repair over the handle's scratch, whatever the thread split.
TEST_F(PpPipeline, FlyPointStepEqualsTheToolkitOnAnyThreadCount) {
    std::vector<uint16_t> d0(W * H);
    std::vector<uint8_t> f0(W * H);
    for (int i = 0; i < W * H; ++i) {
        // Depths 500 to 1199. Flag 0x10 marks each i that is a multiple of 5, and 0x08 each other
        // multiple of 7, so i = 35 gets 0x10 and i = 14 gets 0x08.
        d0[i] = static_cast<uint16_t>(500 + (i * 37) % 700);
        f0[i] = (i % 5 == 0) ? 0x10 : (i % 7 == 0 ? 0x08 : 0);
    }
    PP_DYNPARA p = quietParas(W, H);
    p.ucEnableDeFlyPixelStyle = 0;
    p.eRDOLvl = PP_DENOISE_LEVEL_4;
    p.sXL = 1, p.sYT = 1, p.sXR = 14, p.sYB = 6;
    configure(p);
    std::vector<uint16_t> wantD = d0;
    std::vector<uint8_t> wantF = f0;
    {
        // The outlier removal at level 4 runs first, on the handle's own module record.
        NAMESPACE_PP::RDO_INPARAS in{internals(h_)->pGlbBuffer_RDO, internals(h_)->pstGlbDynBuffers,
                                     0};
        NAMESPACE_PP::RDO_OUTPARAS out{};
        NAMESPACE_PP::RDO_RemoveDepthOutliers(
            wantD.data(), reinterpret_cast<FLAG_PIXEL*>(wantF.data()), &in, W, H,
            RECT16S{1, 1, 14, 6}, 1.0f, PP_DENOISE_LEVEL_4, PP_DENOISE_LEVEL_4, 0, &out, 0);
        // Scratch of (W + 4) x (H + 4) leaves two pixels on each side, matching the radius 2
        // passed as the last two arguments.
        std::vector<uint16_t> e((W + 4) * (H + 4));
        std::vector<FLAG_PIXEL> ef((W + 4) * (H + 4));
        std::vector<int> off(441);
        IF_ImageMaxFilter16US_RepairFlyPoint(wantD.data(), e.data(),
                                             reinterpret_cast<FLAG_PIXEL*>(wantF.data()), ef.data(),
                                             off.data(), W, H, RECT16S{1, 1, 14, 6}, 2, 2);
    }
    // If the reference left the depth unchanged, the comparisons below would pass even for a step
    // that did nothing.
    ASSERT_NE(wantD, d0);
    for (IF_ExecOptions o :
         {IF_ExecOptions{1, false}, IF_ExecOptions{2, false}, IF_ExecOptions{3, false},
          IF_ExecOptions{7, false}, IF_ExecOptions{3, true}}) {
        // The options hold only until the loop body ends, so each thread count and the scalar
        // lanes are tried in turn.
        IF_ScopedExecOptions scope(o);
        // Fresh depth and flag images each pass, since the run repairs them in place.
        Image depth = depthImage(W, H, 1.0f, 0);
        std::copy(d0.begin(), d0.end(), depth.u16());
        Image flag(OIMG_NAME_FLAG, OIMG_DTYPE_FLAG, W, H, 1);
        std::copy(f0.begin(), f0.end(), flag.u8());
        PP_DATAS io{};
        io.pstDepth = &depth.img;
        io.pstFlag = &flag.img;
        run(io);
        EXPECT_TRUE(std::equal(wantD.begin(), wantD.end(), depth.u16())) << o.iThreadNum;
        EXPECT_TRUE(std::equal(wantF.begin(), wantF.end(), flag.u8())) << o.iThreadNum;
    }
}

// The scratch lent to the borrowing medians holds the largest window on a full-size image.
TEST_F(PpPipeline, MedianScratchFitsTheLargestWindow) {
    std::vector<uint16_t> img(W * H);
    for (int i = 0; i < W * H; ++i)
        img[i] = static_cast<uint16_t>((i * 7919) % 4096);
    std::vector<uint16_t> want = img;
    IF_ImageMedianFilter(want.data(), W, H, RECT16S{0, 0, W - 1, H - 1}, 21, 21);
    // The scratch is taken from the handle's dynamic buffers, sized for W x H at init, and then
    // reused by both borrowing medians below.
    const IF_PP_SCRATCH s = PP_MedianScratch(internals(h_)->pstGlbDynBuffers);
    IF_ScopedExecOptions scope(IF_ExecOptions{7, false});
    std::vector<uint16_t> pp = img, sel = img;
    IF_ImageMedianFilter_PP(pp.data(), &s, W, H, RECT16S{0, 0, W - 1, H - 1}, 21, 21);
    std::vector<FLAG_PIXEL> flags(W * H);
    IF_ImageMedianFilter_SelectedNear(sel.data(), flags.data(), &s, W, H,
                                      RECT16S{0, 0, W - 1, H - 1}, 21, 21, 65535);
    // Both must equal the non-borrowing median over the same 21 x 21 window on 7 threads, so the
    // lent scratch was large enough.
    EXPECT_EQ(pp, want);
    EXPECT_EQ(sel, want);
}

}  // namespace
