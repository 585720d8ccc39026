// Post-processing modules at 640 x 480 on a scene like the camera's (planes at 0.8 to 4 m with
// +-10 mm noise, depth edges, small holes; 0.25 mm per code): outlier removal at levels 5 and 1,
// confidence without and with amplitude, point cloud (PC32F), gray mapping (a smooth ramp
// with an over-exposed patch), and whole runs with
// the SDK settings and the library defaults. Arg is the thread count.
//
// BM_ConfidenceZeroShare reports, for a flat plane at 1, 2 and 4 m with Gaussian noise of 5, 10
// and 20 mm, the share of pixels with confidence 0 after ten frames with the SDK settings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "common/pp_buffers.h"
#include "common/pp_types.h"
#include "modules/cc/cc.h"
#include "modules/cpc/cpc.h"
#include "modules/gm/gm.h"
#include "modules/rdo/rdo.h"
#include "pp_bench_common.h"
#include "qyaToolkitExec.h"
#include "qytpp/qytpp.h"

namespace {

using namespace NAMESPACE_PP;

using ppbench::image;
using ppbench::kH;
using ppbench::kN;
using ppbench::kW;
using ppbench::sdkParas;
constexpr float kUnit = 0.25f;  // mm per depth code

struct Scene {
    std::vector<uint16_t> depth, amp, gray;
    std::vector<uint8_t> flag;
    explicit Scene(int noiseMM) : depth(kN), amp(kN), gray(kN), flag(kN, 0) {
        std::mt19937 g(7);
        std::uniform_int_distribution<int> noise(-noiseMM * 4, noiseMM * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A wall at 4 m, a box at 1.5 m, a slanted floor from 0.8 to 3 m.
                int mm = 4000;
                if (x > 200 && x < 420 && y > 120 && y < 330)
                    mm = 1500;
                else if (y > 360)
                    mm = 3000 - (y - 360) * 18;
                int code = mm * 4 + noise(g);
                if ((x * 7 + y * 13) % 997 == 0)
                    code = 0;  // small holes
                const size_t i = static_cast<size_t>(y) * kW + x;
                depth[i] = static_cast<uint16_t>(code);
                amp[i] = static_cast<uint16_t>(60 + (g() % 300));
                // Gray: a smooth ramp with +-20 counts of noise and an over-exposed patch
                // crossed by a dark stripe every 40 columns.
                int gv = 100 + x + static_cast<int>(g() % 41) - 20;
                if (y > 40 && y < 100 && x > 400 && x < 600)
                    gv = x % 40 < 3 ? 30 : 1500;
                gray[i] = static_cast<uint16_t>(gv);
            }
    }
};

// Uniform noise of +-10 mm as delivered by the correction, or +-5 mm as after the temporal
// filter that runs before the outlier removal.
const Scene& scene(int noiseMM = 10) {
    static const Scene s10(10), s5(5);
    return noiseMM == 5 ? s5 : s10;
}

void setCounters(benchmark::State& state) {
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(kN), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_OutlierRemoval(benchmark::State& state) {
    IF_ScopedExecOptions threads(IF_ExecOptions{static_cast<int>(state.range(1)), false});
    const Scene& sc = scene(static_cast<int>(state.range(2)));
    RDO_GLB_BUFFERS* b = RDO_AllocateFixGlbBuffers();
    RDO_InitGlbVars(b);
    RDO_AllocateDynGlbBuffers(b, kW, kH);
    GLB_DYN_BUFFERS* dyn = PP_AllocateWorkBuffers(kW, kH);
    std::vector<uint16_t> d(kN);
    std::vector<uint8_t> f(kN);
    RDO_INPARAS in{b, dyn, 1};
    RDO_OUTPARAS out{};
    const auto lvl = static_cast<PP_DENOISE_LEVEL>(state.range(0));
    for (auto _ : state) {
        // Restoring the input (about 0.05 ms) is part of each iteration.
        std::memcpy(d.data(), sc.depth.data(), kN * 2);
        std::memset(f.data(), 0, kN);
        RDO_RemoveDepthOutliers(d.data(), reinterpret_cast<FLAG_PIXEL*>(f.data()), &in, kW, kH,
                                RECT16S{0, 0, kW - 1, kH - 1}, kUnit, lvl, lvl, 0, &out, 0);
        benchmark::DoNotOptimize(d.data());
    }
    setCounters(state);
    // Shares of the three classes left in the flags (percent of the frame).
    const double n3 =
        static_cast<double>(std::count_if(f.begin(), f.end(), [](uint8_t v) { return v & 0x08; }));
    const double n4 =
        static_cast<double>(std::count_if(f.begin(), f.end(), [](uint8_t v) { return v & 0x10; }));
    const double n6 =
        static_cast<double>(std::count_if(f.begin(), f.end(), [](uint8_t v) { return v & 0x40; }));
    state.counters["bit3_pct"] = 100.0 * n3 / kN;
    state.counters["bit4_pct"] = 100.0 * n4 / kN;
    state.counters["bit6_pct"] = 100.0 * n6 / kN;
    void* p = b;
    RDO_ReleaseGlbBuffers(&p);
    PP_ReleaseWorkBuffers(&dyn);
}

void BM_Confidence(benchmark::State& state) {
    IF_ScopedExecOptions threads(IF_ExecOptions{static_cast<int>(state.range(1)), false});
    CC_GLB_BUFFERS* b = CC_AllocateFixGlbBuffers();
    CC_InitGlbVars(b);
    CC_AllocateDynGlbBuffers(b);
    b->pstGlbVars->ucThRepairLowConfidence = 120;
    std::vector<uint16_t> d = scene().depth;
    std::vector<uint8_t> f(kN, 0), conf(kN);
    for (int i = 0; i < kN; i += 50)
        f[i] = 0x40;
    CC_INPARAS in{};
    in.pThisGlbBuffer = b;
    in.pusDepth = d.data();
    in.pusAmp = state.range(0) ? const_cast<uint16_t*>(scene().amp.data()) : nullptr;
    in.pucFlag = reinterpret_cast<FLAG_PIXEL*>(f.data());
    in.iWidth = kW;
    in.iHeight = kH;
    in.bEnableDeFlyPixelStyle = 1;
    CC_OUTPARAS out{};
    out.pucConfidence = conf.data();
    for (auto _ : state) {
        CC_CalculateConfidence(&in, &out, 0);
        benchmark::DoNotOptimize(conf.data());
    }
    setCounters(state);
    void* p = b;
    CC_ReleaseGlbBuffers(&p);
}

void BM_PointCloud(benchmark::State& state) {
    IF_ScopedExecOptions threads(IF_ExecOptions{static_cast<int>(state.range(0)), false});
    CPC_GLB_BUFFERS* b = CPC_AllocateFixGlbBuffers();
    CPC_InitGlbVars(b);
    CPC_AllocateDynGlbBuffers(b, kW, kH);
    std::vector<uint16_t> d(kN);
    std::vector<uint8_t> conf(kN);
    for (int i = 0; i < kN; ++i)
        conf[i] = static_cast<uint8_t>(i % 7 == 0 ? 60 : 200);
    std::vector<float> pc(3 * kN);
    CPC_INPARAS in{};
    in.pThisGlbBuffer = b;
    in.pusDepth = d.data();
    in.pucConfidence = conf.data();
    in.iWidth = kW;
    in.iHeight = kH;
    in.fUnitOfDepthMM = kUnit;
    in.fFocusX = in.fFocusY = 520.0f;
    in.fCenterX = 320.0f;
    in.fCenterY = 240.0f;
    in.fZoomCoef = 1.0f;
    in.ucThRepairLowConfidence = 120;
    CPC_OUTPARAS out{};
    out.pcOutPointCloudBuffer = reinterpret_cast<char*>(pc.data());
    for (auto _ : state) {
        std::memcpy(d.data(), scene().depth.data(), kN * 2);  // the step rewrites the depth
        CPC_CalculatePointCloud(&in, &out, 0);
        benchmark::DoNotOptimize(pc.data());
    }
    setCounters(state);
    void* p = b;
    CPC_ReleaseGlbBuffers(&p);
}

void BM_GrayMapping(benchmark::State& state) {
    IF_ScopedExecOptions threads(IF_ExecOptions{static_cast<int>(state.range(0)), false});
    GM_GLB_BUFFERS* b = GM_AllocateFixGlbBuffers();
    GM_InitGlbVars(b);
    GM_AllocateDynGlbBuffers(b, kW, kH, nullptr, nullptr);
    std::vector<uint16_t> gray(kN);
    std::vector<uint8_t> out8(kN);
    GM_INPARAS in{b, gray.data(), kW, kH, 0};
    GM_OUTPARAS out{};
    out.pucOutGray = out8.data();
    for (auto _ : state) {
        std::memcpy(gray.data(), scene().gray.data(), kN * 2);
        GM_GrayMapping(&in, &out, nullptr);
        benchmark::DoNotOptimize(out8.data());
    }
    setCounters(state);
    void* p = b;
    GM_ReleaseGlbBuffers(&p);
}

// One frame of depth, gray, background and confidence, restored before each run.
void BM_WholeRunScene(benchmark::State& state) {
    IF_ScopedExecOptions threads(IF_ExecOptions{static_cast<int>(state.range(1)), false});
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, kW, kH, 0, 0);
    PP_DYNPARA p = sdkParas();
    if (state.range(0))
        qytppSetDynamicConfig(h, &p, kW, kH, &succ, &abn, 0);
    ppbench::Frame f;
    const Scene& sc = scene(static_cast<int>(state.range(2)));
    for (auto _ : state) {
        std::memcpy(f.depth.data(), sc.depth.data(), kN * 2);
        std::memcpy(f.gray.data(), sc.gray.data(), kN * 2);
        qytppRunPostProcess(h, &f.io, &succ, &abn, 0);
        benchmark::DoNotOptimize(f.conf.data());
    }
    if (succ != 0)
        state.SkipWithError("run failed");
    setCounters(state);
    qytppRelease(&h, 0);
}

// Share of confidence-0 pixels of a flat plane after ten frames (percent).
void BM_ConfidenceZeroShare(benchmark::State& state) {
    const int mm = static_cast<int>(state.range(0)), sigma = static_cast<int>(state.range(1));
    double share = 0.0;
    for (auto _ : state) {
        uint32_t succ = 0, abn = 0;
        void* h = qytppInit(&succ, kW, kH, 0, 0);
        PP_DYNPARA p = sdkParas();
        qytppSetDynamicConfig(h, &p, kW, kH, &succ, &abn, 0);
        std::mt19937 gen(static_cast<unsigned>(mm + sigma));
        std::normal_distribution<float> noise(0.0f, static_cast<float>(sigma) / kUnit);
        std::vector<uint16_t> depth(kN);
        std::vector<uint8_t> conf(kN);
        PP_IMG d = image(OIMG_NAME_DEPTH, OIMG_DTYPE_UINT16, depth.data());
        d.stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYR;
        d.stInfo.stDepthInfo.fUnitOfDepthMM = kUnit;
        PP_IMG c = image(OIMG_NAME_CONFIDENCE, OIMG_DTYPE_UINT8, conf.data());
        PP_DATAS io{};
        io.pstDepth = &d;
        io.pstConfidence = &c;
        for (int frame = 0; frame < 10; ++frame) {
            for (uint16_t& v : depth)
                v = static_cast<uint16_t>(std::max(0.0f, mm / kUnit + noise(gen)));
            qytppRunPostProcess(h, &io, &succ, &abn, 0);
        }
        share = 100.0 * static_cast<double>(std::count(conf.begin(), conf.end(), 0)) / kN;
        qytppRelease(&h, 0);
    }
    state.counters["conf0_pct"] = share;
}

BENCHMARK(BM_OutlierRemoval)
    ->ArgNames({"level", "threads", "noise_mm"})
    ->Args({5, 1, 5})
    ->Args({1, 1, 5})
    ->Args({5, 1, 10})
    ->Args({1, 1, 10})
    ->Args({5, 2, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Confidence)
    ->ArgNames({"amp", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointCloud)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayMapping)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunScene)
    ->ArgNames({"sdk", "threads", "noise_mm"})
    ->Args({1, 1, 10})
    ->Args({1, 1, 5})
    ->Args({0, 1, 10})
    ->Args({0, 1, 5})
    ->Args({1, 2, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfidenceZeroShare)
    ->ArgNames({"mm", "noise_mm"})
    ->ArgsProduct({{1000, 2000, 4000}, {5, 10, 20}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
