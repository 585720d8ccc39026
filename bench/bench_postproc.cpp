// Post-processing library: one 640 x 480 run with the images the SDK hands over (depth, gray,
// background, confidence), once with the SDK's settings (user values over the configuration
// file defaults) and once with the library defaults. Steps without processing yet pass their
// images through, so these figures cover the real steps and the pipeline around them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pp_bench_common.h"
#include "qytpp/qytpp.h"
#include "qyaToolkitExec.h"

namespace {

using ppbench::kH;
using ppbench::kN;
using ppbench::kW;
using ppbench::sdkParas;

void runFrames(benchmark::State& state, bool bSdkSettings) {
    IF_ScopedExecOptions one(IF_ExecOptions{static_cast<int>(state.range(0)), false});
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, kW, kH, 0, 0);
    if (!h) {
        state.SkipWithError("init failed");
        return;
    }
    PP_DYNPARA p = sdkParas();
    if (bSdkSettings)
        qytppSetDynamicConfig(h, &p, kW, kH, &succ, &abn, 0);
    ppbench::Frame f;
    for (int i = 0; i < kN; ++i) {
        f.depth[i] = static_cast<uint16_t>(800 + (i * 131) % 4000);
        f.gray[i] = static_cast<uint16_t>((i * 17) % 1000);
    }
    for (auto _ : state) {
        qytppRunPostProcess(h, &f.io, &succ, &abn, 0);
        benchmark::DoNotOptimize(f.conf.data());
    }
    if (succ != 0)
        state.SkipWithError("run failed");
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(kN), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    qytppRelease(&h, 0);
}

void BM_PostProcVgaSdkSettings(benchmark::State& state) {
    runFrames(state, true);
}
void BM_PostProcVgaLibraryDefaults(benchmark::State& state) {
    runFrames(state, false);
}

BENCHMARK(BM_PostProcVgaSdkSettings)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostProcVgaLibraryDefaults)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
