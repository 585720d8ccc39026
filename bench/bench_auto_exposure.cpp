// Auto exposure at 640 x 480: the phase variant over the whole window without bad-pixel repair
// (mean image, block tables, over-exposure test, next time) and the gray variant (abnormal
// flags, block means, over-exposure test, next time), on one thread and on the thread count
// given as the argument.
#include <benchmark/benchmark.h>

#include <vector>

#include "ae_reference.h"
#include "modules/ae/auto_exposure.h"
#include "qyaToolkitExec.h"

using namespace NAMESPACE_CORR;

namespace {

constexpr int kW = 640, kH = 480;
constexpr size_t kN = size_t(kW) * kH;

struct Rig : aeref::ModuleState {
    std::vector<std::vector<uint16_t>> ph;
    std::vector<uint16_t> amp, gray;
    std::vector<FLAG_PIXEL> flag;
    GLB_WORK_SENSOR_STATUS s{};
    Rig() : ModuleState(kN), ph(4, std::vector<uint16_t>(kN)), amp(kN), gray(kN), flag(kN) {
        uint32_t r = 12345;
        auto next = [&r] { return r = r * 1103515245u + 12345u, (r >> 16) & 0x7FFF; };
        for (size_t i = 0; i < kN; ++i) {
            for (auto& p : ph)
                p[i] = uint16_t(1800 + next() % 500);
            amp[i] = uint16_t(next() % 400);
            gray[i] = uint16_t(next() % 1500);
            flag[i].ucFlagValue = uint8_t(next() % 50 == 0 ? 0x02 : 0);
        }
        s.ucPixelLowResoStepX = s.ucPixelLowResoStepY = 1;
    }
};

// Times one call of the entry per iteration and reports the thread count and ns per pixel.
template <class In, class Entry>
void timeEntry(benchmark::State& st, const In& in, Entry entry) {
    for (auto _ : st) {
        BBOOL upd = 0;
        uint16_t t = 0;
        benchmark::DoNotOptimize(entry(&in, &upd, &t));
        benchmark::DoNotOptimize(t);
    }
    st.counters["threads"] = IF_GetThreadNum();
    st.counters["ns_per_px"] = benchmark::Counter(
        double(kN), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AutoExposurePhase(benchmark::State& st) {
    IF_ScopedExecOptions scope(IF_ExecOptions{int(st.range(0)), false});
    Rig r;
    AE_INPARAS_PHASE in{};
    in.pThisGlbBuffer = &r.b;
    for (int k = 0; k < 4; ++k)
        in.pusPhases[k] = r.ph[size_t(k)].data();
    in.uiPhasePixels = uint32_t(kN);
    in.pusAmp = r.amp.data();
    in.pstFlag = r.flag.data();
    in.usWidth = kW;
    in.usHeight = kH;
    in.stSensorStatus = r.s;
    in.usCurrExposureTimeUS_Phase = 1000;
    timeEntry(st, in, AE_AutoExposureTimeOfPhase);
}
BENCHMARK(BM_AutoExposurePhase)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_AutoExposureGray(benchmark::State& st) {
    IF_ScopedExecOptions scope(IF_ExecOptions{int(st.range(0)), false});
    Rig r;
    AE_INPARAS_GRAY in{};
    in.pThisGlbBuffer = &r.b;
    in.pusGray = r.gray.data();
    in.pusAmp = r.amp.data();
    in.pstFlag = r.flag.data();
    in.usWidth = kW;
    in.usHeight = kH;
    in.stSensorStatus = r.s;
    in.usCurrExposureTimeUS_Gray = 1000;
    timeEntry(st, in, AE_AutoExposureTimeOfGray);
}
BENCHMARK(BM_AutoExposureGray)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
