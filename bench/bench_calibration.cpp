// Calibration load and the depth corrections at 640 x 480 on one thread: the load of a 3.1 blob
// with a float FPPN image, the table builds, and the per-frame passes.
#include <benchmark/benchmark.h>

#include <vector>

#include "cali_store.h"
#include "cali_writer.h"
#include "modules/fppn/fppn_correct.h"
#include "modules/ofs/ofs_correct.h"
#include "modules/t/t_correct.h"
#include "modules/wig/wig_correct.h"
#include "qyaToolkitExec.h"

using namespace NAMESPACE_CORR;

namespace {

// Every buffer here is sized from these. kN = 640 * 480 = 307,200 pixels, which is also the pixel
// count behind each ns_per_pixel figure.
constexpr int kW = 640, kH = 480, kN = kW * kH;

// The calibration blob is built once, on the first call, and kept in a function-local static. Its
// construction cost therefore stays outside every timed loop, and later calls return the same
// bytes.
const std::vector<uint8_t>& blob31() {
    static const std::vector<uint8_t> b = Korvane::caliFullWriter(true, {100}, kW, kH).build();
    return b;
}

// While an instance is alive, the toolkit's execution options are held at one thread. Each
// benchmark declares one first, so every call inside its loop runs single-threaded.
struct OneThread {
    IF_ScopedExecOptions scope{IF_ExecOptions{1, false}};
};

// Each pixel is 2000 + (i * 37) mod 20000, which stays in 2000..21999. For example, pixel 541
// gives 20017 mod 20000 = 17, so its value is 2017.
std::vector<int32_t> depthImage() {
    std::vector<int32_t> d(kN);
    for (int i = 0; i < kN; ++i)
        d[i] = 2000 + (i * 37) % 20000;
    return d;
}

void BM_Load31FloatFppn(benchmark::State& st) {
    OneThread one;
    for (auto _ : st) {
        // The store and fixed variables are rebuilt each iteration, so every load starts from
        // empty state. Their construction is counted in the load time.
        CaliStore s;
        GLB_FIXVAR v = CaliFixVars({100});
        benchmark::DoNotOptimize(CALI_LoadCaliParas(reinterpret_cast<const char*>(blob31().data()),
                                                    nullptr, nullptr, &s.targets, &v, nullptr));
    }
}
BENCHMARK(BM_Load31FloatFppn)->Unit(benchmark::kMillisecond);

void BM_WigLutBuild(benchmark::State& st) {
    OneThread one;
    // The error table has 200 entries, each (i * 13) mod 41 minus 20, which stays in -20..20. For
    // example, entry 2 is 26 - 20 = 6.
    std::vector<int16_t> v(200);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int16_t((i * 13) % 41 - 20);
    CaliParas_Wiggling_V3 c{};
    c.ucCaliFileType = 1;
    c.fErrPrecisionMM = 0.1f;
    c.usLUTLen = uint16_t(v.size());
    c.ucDistIntZoomMultiple = c.ucErrIntZoomMultiple = 1;
    c.usLUT_StartDistMM = 200;
    c.ucLUT_StepDistMM = 50;
    c.psLUT_ErrMM = v.data();
    // The output table has kWigLUTLen entries and is reused across iterations. Each call refills
    // it, and only the build is timed.
    std::vector<int32_t> lut(kWigLUTLen);
    for (auto _ : st)
        benchmark::DoNotOptimize(
            WIG_CreateCorrLUTOfStep1MM(&c, 0.05f, kWigLUTStartMM, kWigLUTLen, lut.data()));
}
BENCHMARK(BM_WigLutBuild)->Unit(benchmark::kMillisecond);

void BM_WigFitBuild(benchmark::State& st) {
    OneThread one;
    CaliParas_Wiggling_V3 c{};
    // File type 2 with eight fit parameters makes the table come from a fit rather than from an
    // error list.
    c.ucCaliFileType = 2;
    c.ucFitMode = 2;
    c.ucFitParasLen = 8;
    const float p[8] = {0.002f, 3, 10, -5, 2, 1, 1e-4f, 1e-8f};
    std::copy(p, p + 8, c.fWigFitParas);
    std::vector<int32_t> lut(kWigLUTLen);
    for (auto _ : st)
        benchmark::DoNotOptimize(WIG_CalcLUT_Fit(&c, kWigLUTStartMM, kWigLUTLen, lut.data()));
}
BENCHMARK(BM_WigFitBuild)->Unit(benchmark::kMillisecond);

void BM_FppnBuild(benchmark::State& st) {
    OneThread one;
    CaliStore s;
    GLB_FIXVAR v = CaliFixVars({100});
    // The blob is loaded once before the loop, so only FPPN_CalcErrImage is timed. Its input is
    // the first record of the loaded FPPN data.
    CALI_LoadCaliParas(reinterpret_cast<const char*>(blob31().data()), nullptr, nullptr, &s.targets,
                       &v, nullptr);
    // t and tf hold one value per pixel. ofs holds kW entries of 3. a, b, c and d hold kW + 1
    // entries each.
    std::vector<int32_t> t(kN), tf(kN), ofs(kW, 3), a(kW + 1), b(kW + 1), c(kW + 1), d(kW + 1);
    FPPN_BUILD_IN in{s.fppn.rec[0], kW,         kH,       CALI_CORR_FULL_OFF, nullptr,  kW,      kH,
                     0.05f,         ofs.data(), a.data(), b.data(),           c.data(), d.data()};
    for (auto _ : st)
        benchmark::DoNotOptimize(FPPN_CalcErrImage(&in, t.data(), tf.data(), nullptr));
}
BENCHMARK(BM_FppnBuild)->Unit(benchmark::kMillisecond);

void BM_PerFrame(benchmark::State& st) {
    OneThread one;
    std::vector<int32_t> img = depthImage(), table(kN, 3), cols(kW, 2), lut(kWigLUTLen, 1), err(kN),
                         base(kN), times(kN, 1);
    // The argument picks the correction pass, as the comment above the registration lists.
    const int which = static_cast<int>(st.range(0));
    for (auto _ : st) {
        switch (which) {
            case 0:
                T_Correct(img.data(), kN, 5);
                break;
            case 1:
                OFS_Correct(img.data(), kW, kH, cols.data());
                break;
            case 2:
                FPPN_Correct(img.data(), kN, table.data());
                break;
            case 3:
                WIG_CorrectPixels(img.data(), kN, lut.data(), kWigLUTStartMM, kWigLUTLen, 0.05f,
                                  err.data(), nullptr);
                break;
            default:
                WIG_SecondCorrectPixels(img.data(), times.data(), kN, base.data(), err.data(),
                                        lut.data(), kWigLUTStartMM, kWigLUTLen, 0.1f, 0.05f);
        }
        benchmark::DoNotOptimize(img.data());
        // The passes rewrite img in place, so the image is rebuilt every 64 iterations to keep
        // repeated passes from moving far from the starting values. The rebuild runs inside the
        // timed region.
        if (st.iterations() % 64 == 0)
            img = depthImage();
    }
    // kIsIterationInvariantRate multiplies kN by the iteration count and divides by time. kInvert
    // turns that rate into time per pixel.
    st.counters["ns_per_pixel"] = benchmark::Counter(
        double(kN), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// 0 T, 1 OFS, 2 FPPN, 3 WIG, 4 WIG second correction.
BENCHMARK(BM_PerFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
