// Bad pixels, lens, mask, FPN and LUMA at 640 x 480 on one thread, on a handle initialised with a
// written calibration: the per-frame passes and the table builds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cali_writer.h"
#include "modules/bp/bp_correct.h"
#include "modules/crr_inparas.h"
#include "modules/fpn/fpn_correct.h"
#include "modules/len/len_correct.h"
#include "modules/luma/luma_correct.h"
#include "modules/mask/mask_correct.h"
#include "qyaToolkitExec.h"
#include "qytcorr/qytcorr.h"

using namespace NAMESPACE_CORR;
using namespace Korvane;

namespace {

constexpr int kW = 640, kH = 480, kN = kW * kH;

// OneThread holds the toolkit at one thread, with vector lanes allowed, for the lifetime of the
// object.
struct OneThread {
    IF_ScopedExecOptions scope{IF_ExecOptions{1, false}};
};

// 3,000 bad points, two bad rows and two bad columns; mild barrel lens; column FPN; 16 x 16 LUMA
// blocks; a mask image with a ragged border.
std::vector<uint8_t> blob() {
    CaliHeaderFields hf;
    hf.maxFreqMHz = 100.0f;
    CaliWriter w(hf);
    std::vector<CaliBPEntry> bp;
    // The 3000 points are spread by multiplying the index by 211 and by 97, and 3000 is added to
    // the second field. For example, i = 5 gives x = 1055 mod 640 = 415 and 3000 + 485 mod 480 =
    // 3005.
    for (int i = 0; i < 3000; ++i)
        bp.push_back({int16_t((i * 211) % kW), uint16_t(3000 + (i * 97) % kH)});
    // Entries with a negative first field, -2 and -3, make up the two bad rows and two bad
    // columns. Their second fields carry the same 3000 offset.
    bp.push_back({-2, uint16_t(3000 + 100)});
    bp.push_back({-2, uint16_t(3000 + 301)});
    bp.push_back({-3, uint16_t(3000 + 200)});
    bp.push_back({-3, uint16_t(3000 + 451)});
    w.setBlock(CaliBlock::BP, 0, caliBPBlock(bp));
    const float len[9] = {520, 520, 320.5f, 240.5f, -0.1f, 0.02f, 0.001f, -0.001f, 0.0f};
    w.setBlock(CaliBlock::LEN, 0, caliLENBlock(len, 0.95f, 0.0f));
    std::vector<int16_t> cols(kW);
    // The column offsets are (7x mod 23) - 11, which lies in -11 to 11. For example, x = 5 gives
    // 35 mod 23 - 11 = 1.
    for (int x = 0; x < kW; ++x)
        cols[size_t(x)] = int16_t((x * 7) % 23 - 11);
    w.setBlock(CaliBlock::FPN, 0, caliFPNBlock(true, 1, cols));
    // There are 40 x 30 = 1200 blocks of 16 x 16 pixels. Their gains cycle through 1.00 to 1.12
    // every 13 blocks.
    std::vector<float> gains(size_t(kW / 16) * (kH / 16));
    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = 1.0f + float(i % 13) * 0.01f;
    w.setBlock(CaliBlock::LUMA, 0, caliLUMABlock(1, 16, 16, gains));
    // The mask has one bit per pixel, starting all set, with the lowest bit first in each byte.
    // Row y clears its first (5y mod 9) pixels. For example, y = 1 clears x = 0 to 4, which gives
    // the ragged left border.
    std::vector<uint8_t> bits((kN + 7) / 8, 0xFF);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < (y * 5) % 9; ++x)
            bits[size_t(y * kW + x) / 8] &= uint8_t(~(1u << ((y * kW + x) % 8)));
    w.setBlock(CaliBlock::MASK, 0, caliMaskImageBlock(bits));
    return w.build();
}

// One handle for all benchmarks; the modules have built their tables after the first pass.
struct Rig {
    // cali is declared first so the blob exists before the constructor body passes its address to
    // qytcorrInit. It lives as long as the handle.
    std::vector<uint8_t> cali = blob();
    // frm is a member rather than a local so the pointer stored in p.pstFixFrmPara outlives the
    // init call.
    CORR_FRMPARA_FIX frm{};
    void* h = nullptr;
    GLB_BUFFERS* g = nullptr;
    Rig() {
        CORR_FIXPARA p;
        std::memset(&p, 0, sizeof p);
        std::strcpy(p.cSensorID, "QYF7391_MODULE");
        p.eUsecaseID = CORR_USECASE_ID_SF_GRAY;
        p.usInImgWidth = p.usOutImgWidth = kW;
        p.usInImgHeight = p.usOutImgHeight = kH;
        p.eIsHasEbd = CORR_EBD_AFTER_IMG;
        p.uiEbdBytes = 116;
        p.ucDepthPhaseNum = 4;
        p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Gray = OIMG_BUFFER_INNER;
        p.eOutBufferType_Bg = p.eOutBufferType_Confidence = OIMG_BUFFER_INNER;
        p.eOutBufferType_Flag = OIMG_BUFFER_INNER;
        frm.fModFreqMHZ[0] = 100.0f;
        frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
        p.ucEnableFixFrmPara = 1;
        p.pstFixFrmPara = &frm;
        p.pcInCaliParas = reinterpret_cast<char*>(cali.data());
        uint32_t s = 0, a = 0;
        h = qytcorrInit(&p, &s, &a, 0, 0);
        g = static_cast<GLB_BUFFERS*>(h);
        // The dynamic configuration enables every correction measured here. The AE region spans
        // the whole frame, up to 639 and 479.
        CORR_DYNPARA d{};
        d.ucEnableCorrBP = d.ucEnableCorrLen = d.ucEnableCorrFPN = 1;
        d.ucEnableCorrLUMA = d.ucEnableCorrMask = 1;
        d.ucEnableLenFillInvalidPixels = d.ucEnableLenCutInalidPixels = 1;
        d.ucEnableCorrSingleDepth = 1;
        d.usAERoiXMax = 639;
        d.usAERoiYMax = 479;
        d.usAEOverExposureThres = 240;
        d.usAEOptAmpThres = 200;
        d.usAEContrast = 100;
        d.usPresetMaxDist = 4000;
        d.fFusionErrorExpandMinTsh = 0.2f;
        qytcorrSetDynamicConfig(h, &d, &s, &a, 0);
        // Build every table once through the entries.
        std::vector<uint16_t> img = image();
        std::vector<FLAG_PIXEL> flag(kN);
        BP_INPARAS bi;
        CRR_SetCorrectInParasBP(g, 2, 0, &bi);
        BP_CorrectBadPoints(img.data(), &bi, nullptr);
        LEN_INPARAS li;
        CRR_SetCorrectInParasLen(g, 0, &li);
        LEN_CorrectLenDistort(img.data(), &li, nullptr);
        MASK_INPARAS mi;
        CRR_SetCorrectInParasMASK(g, &mi);
        MASK_CorrectMaskInvalidPixels(flag.data(), &mi);
        CORR_PIXEL_GRAYBG_MODE m = CORR_PIXEL_GRAYBG_MODE_NORMAL;
        FPN_INPARAS fi;
        CRR_SetCorrectInParasFPN(g, 0, &fi);
        FPN_CorrectFixedPatternNoise(img.data(), &fi, &m, nullptr);
        LUMA_INPARAS ui;
        CRR_SetCorrectInParasLUMA(g, 0, &ui);
        LUMA_CorrectLensShadingNoise(img.data(), &ui, &m, nullptr);
    }
    ~Rig() {
        if (h)
            qytcorrRelease(&h, 0);
    }
    // image is static so the constructor and the benchmarks can build the same test frame, 500 +
    // (37i mod 3000), without a Rig.
    static std::vector<uint16_t> image() {
        std::vector<uint16_t> img(kN);
        for (int i = 0; i < kN; ++i)
            img[size_t(i)] = uint16_t(500 + (i * 37) % 3000);
        return img;
    }
};

// A function-local static is built on the first call, so construction and table building happen
// once, outside any timing loop, and the Rig is destroyed at exit.
Rig& rig() {
    static Rig r;
    return r;
}

// blk casts a module's untyped global-buffer pointer to that module's buffer type.
template <class B>
B* blk(void* p) {
    return static_cast<B*>(p);
}

void BM_LenUndistort(benchmark::State& st) {
    OneThread one;
    Rig& r = rig();
    LEN_INPARAS in;
    CRR_SetCorrectInParasLen(r.g, 0, &in);
    std::vector<uint16_t> img = Rig::image();
    // img is not restored between iterations, so each pass works on the previous pass's output.
    for (auto _ : st) {
        uint32_t f = 0;
        LEN_Undistort(img.data(), &in, &f);
        benchmark::DoNotOptimize(img.data());
    }
    // The counter records whether the undistortion map exists after the loop.
    st.counters["ok"] = blk<LEN_GLB_BUFFERS>(r.g->pGlbBuffer_LEN)->pstGlbVars->bHasThisMapCreated;
}
BENCHMARK(BM_LenUndistort)->Unit(benchmark::kMillisecond);

void BM_LenUndistortFlag(benchmark::State& st) {
    OneThread one;
    Rig& r = rig();
    LEN_INPARAS in;
    CRR_SetCorrectInParasLen(r.g, 0, &in);
    std::vector<FLAG_PIXEL> flag(kN);
    for (int i = 0; i < kN; ++i)
        flag[size_t(i)].ucFlagValue = uint8_t(i % 5 == 0 ? 4 : 0);
    for (auto _ : st) {
        LEN_Undistort_Flag(flag.data(), &in);
        benchmark::DoNotOptimize(flag.data());
    }
}
BENCHMARK(BM_LenUndistortFlag)->Unit(benchmark::kMillisecond);

void BM_LenMapBuild(benchmark::State& st) {
    OneThread one;
    Rig& r = rig();
    LEN_INPARAS in;
    CRR_SetCorrectInParasLen(r.g, 0, &in);
    for (auto _ : st) {
        uint32_t f = 0;
        // The map is rebuilt on every iteration. DoNotOptimize keeps the return value alive.
        benchmark::DoNotOptimize(LEN_CreateUndistortMap(&in, &f));
    }
}
BENCHMARK(BM_LenMapBuild)->Unit(benchmark::kMillisecond);

void BM_BadPixels(benchmark::State& st) {
    OneThread one;
    Rig& r = rig();
    BP_INPARAS in;
    CRR_SetCorrectInParasBP(r.g, 2, 0, &in);
    std::vector<uint16_t> img = Rig::image();
    for (auto _ : st) {
        BP_CorrectByNormal(img.data(), &in);
        benchmark::DoNotOptimize(img.data());
    }
    // After the loop, the counters report how many points, rows and columns the module counted as
    // valid from the calibration.
    const BP_GLB_BUFFERS* b = blk<BP_GLB_BUFFERS>(r.g->pGlbBuffer_BP);
    st.counters["points"] = double(b->uiValidBPCntOut);
    st.counters["rows"] = double(b->uiValidBPRowsCntOut);
    st.counters["cols"] = double(b->uiValidBPColsCntOut);
}
BENCHMARK(BM_BadPixels)->Unit(benchmark::kMillisecond);

void BM_Fpn(benchmark::State& st) {
    OneThread one;
    Rig& r = rig();
    const FPN_GLB_BUFFERS* b = blk<FPN_GLB_BUFFERS>(r.g->pGlbBuffer_FPN);
    std::vector<uint16_t> img = Rig::image();
    for (auto _ : st) {
        // The error image built during Rig construction is applied directly, without the per-frame
        // parameter setup.
        FPN_Correct(img.data(), b->psFPNErrImg, kN, CORR_PIXEL_GRAYBG_MODE_NORMAL);
        benchmark::DoNotOptimize(img.data());
    }
    st.counters["ok"] = b->pstGlbVars->bHasFPNColsErrCreated;
}
BENCHMARK(BM_Fpn)->Unit(benchmark::kMillisecond);

void BM_Luma(benchmark::State& st) {
    OneThread one;
    Rig& r = rig();
    const LUMA_GLB_BUFFERS* b = blk<LUMA_GLB_BUFFERS>(r.g->pGlbBuffer_LUMA);
    std::vector<uint16_t> img = Rig::image();
    for (auto _ : st) {
        LUMA_Correct(img.data(), b->pfLumaErrImg, kN);
        benchmark::DoNotOptimize(img.data());
    }
    st.counters["ok"] = b->pstGlbVars->bHasLumaErrImgCreated;
}
BENCHMARK(BM_Luma)->Unit(benchmark::kMillisecond);

void BM_LumaGainImage(benchmark::State& st) {
    OneThread one;
    Rig& r = rig();
    LUMA_GLB_BUFFERS* b = blk<LUMA_GLB_BUFFERS>(r.g->pGlbBuffer_LUMA);
    const CaliParas_GrayLuma* c = b->pstCaliParas;
    // The 1200 blocks match the LUMA block written into the blob.
    const size_t gains = size_t(kW / 16) * (kH / 16);
    for (auto _ : st)
        benchmark::DoNotOptimize(LUMA_CalcLUMAImgByBlockErr(
            c->fLumaFitParas, gains, c->ucBlockXpixel, c->ucBlockYpixel, kW, kH, b->fStepXLUT,
            b->fStepYLUT, b->fStepLUTTemp, b->pfLumaErrImg));
}
BENCHMARK(BM_LumaGainImage)->Unit(benchmark::kMillisecond);

void BM_MaskUpdate(benchmark::State& st) {
    OneThread one;
    Rig& r = rig();
    MASK_INPARAS in;
    CRR_SetCorrectInParasMASK(r.g, &in);
    std::vector<FLAG_PIXEL> flag(kN);
    for (auto _ : st) {
        MASK_UpdateMaskToFlag(flag.data(), &in);
        benchmark::DoNotOptimize(flag.data());
    }
    // The counter records whether the mask was created.
    st.counters["ok"] = blk<MASK_GLB_BUFFERS>(r.g->pGlbBuffer_MASK)->pstGlbVars->bHasMaskCreated;
}
BENCHMARK(BM_MaskUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

// BENCHMARK_MAIN supplies main, so this file runs as its own benchmark program.
BENCHMARK_MAIN();
