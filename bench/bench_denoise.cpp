// Denoising filters at 640 x 480 through their dispatchers, one filter per benchmark, on a
// noisy two-plane depth scene (unit 0.25 mm) and a gray image. Arg: thread count.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/pp_types.h"
#include "pipeline/pp_denoise.h"
#include "qyaToolkitExec.h"
#include "qytpp/qytpp.h"

namespace {

using namespace NAMESPACE_PP;

// Every denoise buffer is kN = 307,200 pixels.
constexpr int kW = 640, kH = 480, kN = kW * kH;

// Each value selects one filter path in the switch below, named as in the BENCHMARK_CAPTURE lines.
enum Run { kTempFIR, kTempMF, kSpatMF, kBF3, kBF5, kNLM3, kGrayUni };

void BM_Denoise(benchmark::State& state, Run run) {
    // The argument is the thread count for the whole benchmark.
    IF_ScopedExecOptions threads(IF_ExecOptions{static_cast<int>(state.range(0)), false});
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, kW, kH, 0, 0);
    if (!h) {
        state.SkipWithError("init failed");
        return;
    }
    // The region covers the whole image. The methods chosen here follow the run, so the dynamic
    // config matches the filter being timed.
    PP_DYNPARA p{};
    p.sXR = kW - 1;
    p.sYB = kH - 1;
    p.usValidDistMaxMM = 10000;
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = run == kTempMF ? PP_TDENOISE_METHOD_MF : PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseMethod_Depth = run == kNLM3 ? PP_SDENOISE_METHOD_NLM : PP_SDENOISE_METHOD_BF;
    qytppSetDynamicConfig(h, &p, kW, kH, &succ, &abn, 0);
    // The handle is used directly as the buffer structure the dispatchers take.
    auto* g = static_cast<GLB_BUFFERS*>(h);
    std::mt19937 rng(1);
    // Four noisy frames: the left half sits near 4000 and the right half near 12000, with 0..79 of
    // noise added. At 0.25 mm per unit, that is about 1000 mm and 3000 mm.
    std::vector<std::vector<uint16_t>> frames(4, std::vector<uint16_t>(kN));
    for (auto& f : frames)
        for (int i = 0; i < kN; ++i)
            f[i] = static_cast<uint16_t>((i % kW < kW / 2 ? 4000 : 12000) + rng() % 80);
    std::vector<uint16_t> img(kN), gray(kN);
    std::vector<FLAG_PIXEL> flags(kN);
    for (int i = 0; i < kN; ++i)
        gray[i] = static_cast<uint16_t>(300 + rng() % 40);
    DEN_CTRLPARA ctrl;
    DEN_SetDefalutCtrlParas(&ctrl);
    const RECT16S whole{0, 0, kW - 1, kH - 1};
    const auto L0 = PP_DENOISE_LEVEL_0, L3 = PP_DENOISE_LEVEL_3, L5 = PP_DENOISE_LEVEL_5;
    size_t k = 0;
    for (auto _ : state) {
        // The next frame is copied in with timing paused. Cycling through four frames gives the
        // temporal filters changing input.
        state.PauseTiming();
        img = frames[k++ % frames.size()];
        state.ResumeTiming();
        switch (run) {
            case kTempFIR:
            case kTempMF:
                // The temporal runs use level 3 temporal filtering and level 0 spatial filtering.
                DEN_DeNoise_Depth(g, img.data(), nullptr, flags.data(), kW, kH, whole, L3, L0,
                                  p.eTDenoiseMethod_Depth, PP_SDENOISE_METHOD_BF, L3, L0,
                                  p.eTDenoiseMethod_Depth, PP_SDENOISE_METHOD_BF, 0.25f, ctrl);
                break;
            case kSpatMF:
            case kBF3:
            case kBF5:
            case kNLM3: {
                const PP_SDENOISE_METHOD m = run == kSpatMF ? PP_SDENOISE_METHOD_MF
                                             : run == kNLM3 ? PP_SDENOISE_METHOD_NLM
                                                            : PP_SDENOISE_METHOD_BF;
                // Only the kBF5 run uses level 5. Every other spatial run uses level 3.
                const PP_DENOISE_LEVEL l = run == kBF5 ? L5 : L3;
                DEN_DeNoise_Depth(g, img.data(), nullptr, flags.data(), kW, kH, whole, L0, l,
                                  PP_TDENOISE_METHOD_FIR, m, L0, l, PP_TDENOISE_METHOD_FIR, m,
                                  0.25f, ctrl);
                break;
            }
            case kGrayUni:
                // Here the gray image is copied in while timing runs, so the copy is part of the
                // measured time.
                img = gray;
                DEN_DeNoise_Gray(g, img.data(), frames[0].data(), kW, kH, L0, L3,
                                 PP_TDENOISE_METHOD_FIR, PP_SDENOISE_METHOD_BF, L0, L3,
                                 PP_TDENOISE_METHOD_FIR, PP_SDENOISE_METHOD_BF, ctrl);
                break;
        }
        benchmark::DoNotOptimize(img.data());
    }
    // kN pixels per iteration, inverted, gives time per pixel.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(kN), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    qytppRelease(&h, 0);
}

BENCHMARK_CAPTURE(BM_Denoise, DepthTemporalFIR_L3, kTempFIR)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Denoise, DepthTemporalMF_L3, kTempMF)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Denoise, DepthSpatialMF_L3, kSpatMF)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Denoise, DepthBilateral_L3, kBF3)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Denoise, DepthBilateral_L5, kBF5)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Denoise, DepthNLM_L3, kNLM3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Denoise, GrayUnilateral3x3Enhanced, kGrayUni)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
