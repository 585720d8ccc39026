// De-motion-blur of one slot and registration of one colour image at 640 x 480, on one thread
// and on the library's default thread count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "modules/dmb/dmb_process.h"
#include "qyaToolkitExec.h"
#include "modules/reg/reg_process.h"

using namespace NAMESPACE_CORR;

namespace {

// Both benchmarks use kN = 307,200 pixels per frame.
constexpr int kW = 640, kH = 480, kN = kW * kH;

// Arg 1: one thread; 0: the default count.
IF_ExecOptions threads(int64_t arg) {
    // The options start from their defaults, with only the thread count taken from the argument.
    IF_ExecOptions o;
    o.iThreadNum = int(arg);
    return o;
}

// Four phases around a reference sum of 3000; a vertical band of 40 columns moved between
// phases 1 and 2 (marked and rebuilt every run).
void BM_DeMotionBlurSlot(benchmark::State& st) {
    IF_ScopedExecOptions scope(threads(st.range(0)));
    std::vector<uint16_t> ph[4];
    for (int k = 0; k < 4; ++k)
        ph[k].resize(kN);
    // Outside the 40-column band, phases 0 + 2 and phases 1 + 3 each sum to 3000; inside it, both
    // sums are 3300. For example, at x = 310 in row 0, a = 470 and b = 300, giving phases 1970,
    // 1800, 1330 and 1500.
    for (int i = 0; i < kN; ++i) {
        const int x = i % kW;
        const int a = 400 + (i * 7) % 300, b = x >= 300 && x < 340 ? 300 : 0;
        ph[0][i] = uint16_t(1500 + a);
        ph[1][i] = uint16_t(1500 + b);
        ph[2][i] = uint16_t(1500 - a + b);
        ph[3][i] = uint16_t(1500);
    }
    std::vector<int16_t> off(kN);
    std::vector<FLAG_PIXEL> flag(kN);
    // De-motion-blur is enabled, the phase offset is marked as already created, and the threshold
    // is 0.008.
    DMB_GLBVAR v{};
    v.bEnableDeMotionBlur = 1;
    v.bHasPhaseOffsetCreated = 1;
    v.fMotionBlurThresh = 0.008f;
    DMB_GLB_BUFFERS b{};
    b.pstGlbVars = &v;
    b.psOffsetImage = off.data();
    DMB_INOUTPARAS p{};
    p.pThisGlbBuffer = &b;
    p.pstFlag = flag.data();
    p.usWidth = kW;
    p.usHeight = kH;
    p.ucDepthPhaseNum = 4;
    // The phase 0 and 1 working copies are restored from the originals before each call, with
    // timing paused, so every call sees the same input.
    std::vector<uint16_t> work[2] = {ph[0], ph[1]};
    for (auto _ : st) {
        st.PauseTiming();
        std::memcpy(work[0].data(), ph[0].data(), kN * 2);
        std::memcpy(work[1].data(), ph[1].data(), kN * 2);
        st.ResumeTiming();
        p.pusPhases[0] = work[0].data();
        p.pusPhases[1] = work[1].data();
        p.pusPhases[2] = ph[2].data();
        p.pusPhases[3] = ph[3].data();
        benchmark::DoNotOptimize(DMB_DeMotionBlurProcess(&p, 0));
    }
    st.counters["ns/px"] = benchmark::Counter(
        double(kN) * st.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeMotionBlurSlot)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The default cameras; a box at 500 mm before a wall at 1100 mm; a patterned NV12 image.
void BM_Registration(benchmark::State& st) {
    IF_ScopedExecOptions scope(threads(st.range(0)));
    REG_GLBVAR v{};
    REG_SetDefaultParas(&v);
    v.bEnableInitOnce = 1;
    v.bEnableRegistration = 1;
    v.bCaliParaLoadSucc = 1;
    v.eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
    COOR_MAP map{};
    // Identity coordinate maps mean each ROI column and row maps to itself.
    for (int x = 0; x < kW; ++x)
        map.iRoiXMapLUT[x] = x;
    for (int y = 0; y < kH; ++y)
        map.iRoiYMapLUT[y] = y;
    v.pstCoorMap = &map;
    std::vector<REG_DEPTH_TO_RGB_MAP> m(kRegRgbPixels);
    std::vector<uint8_t> rgb(size_t(kRegRgbPixels) * 3), out(size_t(kN) * 3);
    REG_GLB_BUFFERS b{};
    b.pstGlbVars = &v;
    b.pstDepthToRgbMap = m.data();
    b.pucRgbImg = rgb.data();
    std::vector<uint16_t> depth(kN);
    for (int i = 0; i < kN; ++i) {
        const int x = i % kW, y = i / kW;
        // The box covers columns 250..399 and rows 150..329 at 500; everything else is 1100.
        depth[i] = x >= 250 && x < 400 && y >= 150 && y < 330 ? 500 : 1100;
    }
    // NV12 takes 1.5 bytes per pixel, so 640 * 480 * 3 / 2 = 460,800 bytes.
    std::vector<uint8_t> yuv(size_t(kN) * 3 / 2);
    for (size_t i = 0; i < yuv.size(); ++i)
        yuv[i] = uint8_t(i * 37 + (i >> 9));
    REG_INPARAS in{};
    in.pThisGlbBuffer = &b;
    in.pucYuvImg = yuv.data();
    in.pusDepth = depth.data();
    in.usWidth = kW;
    in.usHeight = kH;
    in.usRgbWidth = kRegRgbWidth;
    in.usRgbHeight = kRegRgbHeight;
    in.stSensorStatus.ucPixelLowResoStepX = in.stSensorStatus.ucPixelLowResoStepY = 1;
    // The output buffer holds three bytes for each depth pixel.
    REG_OUTPARAS o{out.data()};
    for (auto _ : st)
        benchmark::DoNotOptimize(REG_RunRegistration(&in, &o));
    st.counters["ns/px"] = benchmark::Counter(
        double(kN) * st.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Registration)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
