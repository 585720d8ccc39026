// Single-frequency pipeline kernels at 640 x 480 (part of bench_correction): the per-pixel pass
// on the vector kernel and one by one, smooth (synthesised plane) and random phase
// differences, and the phase-difference step with the edge-aware mean. Argument 0: threads
// (1, or 0 for the default policy).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "modules/cd/calc_depth.h"
#include "phase_synth.h"
#include "modules/pdp/phase_diff.h"
#include "pipeline/sp_kernels.h"
#include "qyaToolkitExec.h"

using namespace NAMESPACE_CORR;

namespace {

// kN is 307200, which fits in int, so it serves both as a loop bound and as the pixel count passed
// to the kernels.
constexpr int kW = 640, kH = 480, kN = kW * kH;

// Inputs holds one synthetic scene with its four phase images and their two phase differences,
// plus the correction tables and the output images that the pixel pass writes.
struct Inputs {
    std::vector<uint16_t> phases[4];
    std::vector<int16_t> d31, d42;
    std::vector<int32_t> lut, wig, fppn, depth;
    std::vector<uint16_t> amp;
    std::vector<FLAG_PIXEL> flag;
    explicit Inputs(bool smooth)
        : lut(kAtan2LutLen), wig(1300), fppn(kN), depth(kN), amp(kN), flag(kN) {
        std::vector<float> dist(kN), a(kN), b(kN, 1500.0f);
        // The fixed seed gives every run and every benchmark the same random scene.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < kN; ++i) {
            const int x = i % kW, y = i / kW;
            // The smooth case is a tilted plane, for example 300 + 0.5·639 + 0.8·479 ≈ 1002.7 at
            // the far corner; the random case draws each distance from 0 to 1250 and each
            // amplitude from 100 to 1500.
            dist[i] = smooth ? 300.0f + 0.5f * x + 0.8f * y : 1250.0f * u(rng);
            a[i] = smooth ? 600.0f : 100.0f + 1400.0f * u(rng);
        }
        uint16_t* pp[4];
        for (int k = 0; k < 4; ++k) {
            phases[k].resize(kN);
            pp[k] = phases[k].data();
        }
        Korvane::PhaseSynthParams sp;
        // Noise is added only to the random scene, so the smooth scene's phase differences vary
        // slowly from pixel to pixel.
        sp.dNoiseSigma = smooth ? 0.0 : 5.0;
        Korvane::synthesizePhases(dist.data(), a.data(), b.data(), kW, kH, sp, pp);
        d31.resize(kN);
        d42.resize(kN);
        const uint16_t* cp[4] = {pp[0], pp[1], pp[2], pp[3]};
        // The differences are computed once here so that the pixel-pass benchmarks start from
        // valid d31 and d42 without timing this step.
        PDP_CalcPhaseDiff(cp, 4, nullptr, kN, d31.data(), d42.data());
        CD_CalcAtan2LUT_DistLSB(lut.data());
        for (size_t i = 0; i < wig.size(); ++i)
            wig[i] = static_cast<int32_t>(20 * std::sin(i * 0.01));
        for (int i = 0; i < kN; ++i)
            fppn[i] = (i % 97) - 48;
    }
    // The returned terms point into this object's vectors, so the Inputs must outlive them.
    SP_PIXEL_TERMS terms() const {
        SP_PIXEL_TERMS t{};
        t.piAtan2LUT = lut.data();
        t.piLUTErrLSB = wig.data();
        t.iLUTErrLSBLen = static_cast<int32_t>(wig.size());
        t.iLUTDistLSB_Start = 0;
        t.piFPPNErrImageLSB = fppn.data();
        t.iTOffsetLSB = 12;
        t.iManualOffsetLSB = 3;
        t.fUnitOfDepth = 1250.0f / 30000.0f;
        return t;
    }
    // The images are non-const because the pixel pass writes depth, amp and flag through them.
    SP_PIXEL_IMAGES images() {
        return SP_PIXEL_IMAGES{d31.data(), d42.data(),   kW,         kH,
                               false,      depth.data(), amp.data(), flag.data()};
    }
};

// The scene is built before timing starts; scope keeps the thread count from argument 0 in force
// for the whole loop.
void runPixels(benchmark::State& state, bool smooth, bool vector) {
    Inputs in(smooth);
    IF_ExecOptions opt;
    opt.iThreadNum = static_cast<int>(state.range(0));
    IF_ScopedExecOptions scope(opt);
    const SP_PIXEL_TERMS t = in.terms();
    const SP_PIXEL_IMAGES im = in.images();
    for (auto _ : state) {
        // d31 and d42 are not changed inside the loop, so every iteration does the same work.
        SP_RunPixels(t, im, vector);
        benchmark::DoNotOptimize(in.depth.data());
    }
    // kIsRate combined with kInvert turns pixels per second into seconds per pixel.
    state.counters["ns_per_px"] =
        benchmark::Counter(static_cast<double>(kN) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SFPixels_Vector_Smooth(benchmark::State& s) {
    runPixels(s, true, true);
}
void BM_SFPixels_Vector_Random(benchmark::State& s) {
    runPixels(s, false, true);
}
void BM_SFPixels_OneByOne_Smooth(benchmark::State& s) {
    runPixels(s, true, false);
}
void BM_SFPixels_OneByOne_Random(benchmark::State& s) {
    runPixels(s, false, false);
}

// Phase differences, the edge-aware mean of both images and the pixel pass: the per-frequency
// step of a four-phase slot with filtering on.
void BM_SFStepWithFilter(benchmark::State& state) {
    Inputs in(false);
    IF_ExecOptions opt;
    opt.iThreadNum = static_cast<int>(state.range(0));
    IF_ScopedExecOptions scope(opt);
    // Each difference image has its own one-pixel-padded buffer (642 × 482) and column sums, so
    // the two bands never share scratch.
    std::vector<int16_t> expand[2] = {std::vector<int16_t>((kW + 2) * (kH + 2)),
                                      std::vector<int16_t>((kW + 2) * (kH + 2))};
    std::vector<int32_t> colSum[2] = {std::vector<int32_t>(kW + 2), std::vector<int32_t>(kW + 2)};
    std::vector<int32_t> map(kW);
    for (int x = 0; x < kW; ++x)
        map[x] = x;
    std::vector<int16_t> edges(kW);
    // The edge flags come from an identity column map and are built once, outside timing.
    PDP_BuildPhaseEdgeFlag(map.data(), false, kW, edges.data());
    const SP_PIXEL_TERMS t = in.terms();
    const SP_PIXEL_IMAGES im = in.images();
    const uint16_t* cp[4] = {in.phases[0].data(), in.phases[1].data(), in.phases[2].data(),
                             in.phases[3].data()};
    int16_t* diffs[2] = {in.d31.data(), in.d42.data()};
    for (auto _ : state) {
        // The filter receives the difference arrays through non-const pointers; recomputing them
        // first gives each iteration the same input.
        PDP_CalcPhaseDiff(cp, 4, nullptr, kN, in.d31.data(), in.d42.data());
        // The two difference images are split into bands, one index per image.
        IF_ForEachBand(2, [&](int, int b, int e) {
            for (int k = b; k < e; ++k)
                PDP_ImgMeanFilter(diffs[k], kW, kH, edges.data(), expand[k].data(),
                                  colSum[k].data());
        });
        // im points at the same d31 and d42, so the pixel pass reads the filtered differences.
        SP_RunPixels(t, im, true);
        benchmark::DoNotOptimize(in.depth.data());
    }
    state.counters["ns_per_px"] =
        benchmark::Counter(static_cast<double>(kN) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_SFPixels_Vector_Smooth)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SFPixels_Vector_Random)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SFPixels_OneByOne_Smooth)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SFPixels_OneByOne_Random)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SFStepWithFilter)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
