// Toolkit filters at 640 x 480 and 240 x 180, one thread and all threads.
//   build/bench/bench/bench_toolkit --benchmark_counters_tabular=true
// Arguments: width, height, threads. Counter time_px: time per image pixel (1.2n = 1.2 ns).
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <thread>
#include <vector>

#if defined(KORVANE_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaToolkitExec.h"

namespace {

// Scene holds one image set of a given size and the scratch buffers the filters need, several of
// them sized with a 10-pixel margin on each side, (w + 20) × (h + 20).
struct Scene {
    int w, h;
    std::vector<uint16_t> img, expImg, temp;
    std::vector<int32_t> img32;
    std::vector<uint8_t> img8, conf;
    std::vector<FLAG_PIXEL> flag, expFlag;
    std::vector<char> cloud;
    std::vector<int> off = std::vector<int>(441);
    std::vector<uint32_t> colSum;
    // scratch starts zeroed and is pointed at the buffers in the constructor body.
    IF_PP_SCRATCH scratch{};
    // The ROI corners are inclusive, covering the whole image: 0..639 by 0..479 at VGA.
    RECT16S roi;
    explicit Scene(int width, int height)
        : w(width),
          h(height),
          img(static_cast<size_t>(w) * h),
          expImg(2 * static_cast<size_t>(w + 20) * (h + 20)),
          temp(static_cast<size_t>(w) * h),
          img32(static_cast<size_t>(w) * h),
          img8(static_cast<size_t>(w) * h),
          conf(static_cast<size_t>(w) * h),
          flag(static_cast<size_t>(w) * h),
          expFlag(static_cast<size_t>(w + 20) * (h + 20)),
          cloud(16 * static_cast<size_t>(w) * h),
          colSum(static_cast<size_t>(w) + 2),
          roi{0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)} {
        // Seed 1 gives the same data for a given size on every run.
        std::mt19937 rng(1);
        for (size_t i = 0; i < img.size(); ++i) {
            // Depth values fall in 500..3499 and the 32-bit values in -50000..49999.
            img[i] = static_cast<uint16_t>(500 + rng() % 3000);
            img32[i] = static_cast<int32_t>(rng() % 100000) - 50000;
            // About a quarter of the pixels are zero; a non-zero pixel takes a second draw from
            // rng.
            img8[i] = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng() % 256);
            const uint32_t r = rng() % 16;
            // r is 0..15, so 1/16 of the pixels each get 0x10, 0x01 or 0x40, and the other 13/16
            // stay 0.
            flag[i].ucFlagValue = r == 0 ? 0x10 : (r == 1 ? 0x01 : (r == 2 ? 0x40 : 0));
        }
        scratch.pusExpandImgTemp = expImg.data();
        // The sizes are in bytes, twice the uint16_t element count.
        scratch.uiExpandImgTempBytes = static_cast<uint32_t>(expImg.size() * 2);
        scratch.pucConfidenceTemp = conf.data();
        scratch.uiConfidenceTempBytes = static_cast<uint32_t>(conf.size());
        scratch.pcPointCloudTemp = cloud.data();
        scratch.uiPointCloudTempBytes = static_cast<uint32_t>(cloud.size());
        scratch.pusTemp = temp.data();
        scratch.uiTempBytes = static_cast<uint32_t>(temp.size() * 2);
    }
};

// The Scene is built before timing and is not restored between iterations, so a filter that writes
// its input works on its own earlier output.
template <class Fn>
void run(benchmark::State& state, Fn&& fn) {
    Scene s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Argument 2 sets the thread count for the whole run.
    IF_ScopedExecOptions scope(IF_ExecOptions{static_cast<int>(state.range(2)), false});
    for (auto _ : state) {
        fn(s);
        benchmark::ClobberMemory();
    }
    // The counter is the time per image pixel: iterations × w × h, taken as a rate and inverted.
    state.counters["time_px"] =
        benchmark::Counter(static_cast<double>(s.w) * s.h * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Args(benchmark::internal::Benchmark* b) {
    // hardware_concurrency can return 0; max clamps the result to at least one thread.
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (auto size : {std::pair<int, int>{640, 480}, {240, 180}})
        for (int t : {1, all}) {
            b->Args({size.first, size.second, t});
            // On a one-core machine the loop stops after the one-thread entry, so no size is
            // registered twice.
            if (all == 1)
                break;
        }
    // Real time is used so that runs with worker threads report elapsed time, not the CPU time of
    // the benchmark thread alone.
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void BM_Median3x3(benchmark::State& st) {
    run(st, [](Scene& s) { IF_ImageMedianFilter(s.img.data(), s.w, s.h, s.roi, 3, 3); });
}
void BM_Median4x4(benchmark::State& st) {
    run(st, [](Scene& s) { IF_ImageMedianFilter(s.img.data(), s.w, s.h, s.roi, 4, 4); });
}
void BM_Median5x5(benchmark::State& st) {
    run(st, [](Scene& s) { IF_ImageMedianFilter(s.img.data(), s.w, s.h, s.roi, 5, 5); });
}
void BM_MedianPP3x3(benchmark::State& st) {
    run(st,
        [](Scene& s) { IF_ImageMedianFilter_PP(s.img.data(), &s.scratch, s.w, s.h, s.roi, 3, 3); });
}
void BM_MedianSelectedNear4x4(benchmark::State& st) {
    run(st, [](Scene& s) {
        IF_ImageMedianFilter_SelectedNear(s.img.data(), s.flag.data(), &s.scratch, s.w, s.h, s.roi,
                                          4, 4, 150);
    });
}
void BM_MedianInt3x3(benchmark::State& st) {
    run(st, [](Scene& s) { IF_ImageMedianFilter_INT3X3(s.img32.data(), s.w, s.h, s.roi); });
}
void BM_RepairFlyPoint_r1(benchmark::State& st) {
    run(st, [](Scene& s) {
        IF_ImageMaxFilter16US_RepairFlyPoint(s.img.data(), s.expImg.data(), s.flag.data(),
                                             s.expFlag.data(), s.off.data(), s.w, s.h, s.roi, 1, 1);
    });
}
void BM_RepairFlyPoint_r2(benchmark::State& st) {
    run(st, [](Scene& s) {
        IF_ImageMaxFilter16US_RepairFlyPoint(s.img.data(), s.expImg.data(), s.flag.data(),
                                             s.expFlag.data(), s.off.data(), s.w, s.h, s.roi, 2, 2);
    });
}
void BM_RepairLowConfi_r1(benchmark::State& st) {
    run(st, [](Scene& s) {
        IF_ImageMaxFilter16US_RepairLowConfi(s.img.data(), s.expImg.data(), s.flag.data(),
                                             s.expFlag.data(), s.conf.data(), s.off.data(), s.w,
                                             s.h, s.roi, 1, 1, 100);
    });
}
void BM_MeanINT16_5x5(benchmark::State& st) {
    run(st, [](Scene& s) {
        IF_ImageMeanFilterINT(reinterpret_cast<short*>(s.temp.data()), s.w, s.h, s.roi, 5, 5);
    });
}
void BM_Mean8UC_Selected3x3(benchmark::State& st) {
    run(st, [](Scene& s) {
        IF_ImageMeanFilter8UC_Selected(s.img8.data(), s.w, s.h, s.roi, 3, 3, 0, 256, 1);
    });
}
void BM_Mean16US_5x5(benchmark::State& st) {
    run(st, [](Scene& s) { IF_ImageMeanFilter16US(s.img.data(), s.w, s.h, s.roi, 5, 5); });
}
void BM_SubImgMean3x3(benchmark::State& st) {
    run(st, [](Scene& s) {
        // rows is left for the filter to fill; succ receives its success output.
        uint16_t* rows[3];
        uint32_t succ = 0;
        IF_SubImgMeanFilter(s.img.data(), s.expImg.data(), rows, s.colSum.data(), s.w, s.h, s.roi,
                            &succ);
    });
}
void BM_HistogramROI(benchmark::State& st) {
    // The 4096-bin histogram is allocated once, outside timing, and captured by reference.
    std::vector<int> hist(4096);
    run(st, [&](Scene& s) {
        IP_CalcHistogramOfImageROI(s.img.data(), s.w, s.h, s.roi, hist.data(), 4096, 0);
    });
}
void BM_MeanOfImage(benchmark::State& st) {
    // DoNotOptimize keeps the mean from being discarded as unused.
    run(st,
        [](Scene& s) { benchmark::DoNotOptimize(IP_CalcMeanOfImage(s.img.data(), s.w * s.h)); });
}

#if defined(KORVANE_BENCH_OPENCV)
// threadCpuMs counts the CPU time of the calling thread only, which is fair here because both
// filters are limited to one thread.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The toolkit's median (window k x k: the 5- or 13-pixel cross) and OpenCV's medianBlur (full
// k x k window) on the same image, one thread each, alternating within every iteration so that
// both see the same machine load. Counters: CPU milliseconds per image of each and their ratio
// (toolkit / OpenCV; below 1 means the toolkit is faster).
void BM_MedianVsOpenCV(benchmark::State& state) {
    const int k = static_cast<int>(state.range(2));
    Scene s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    IF_ScopedExecOptions scope(IF_ExecOptions{1, false});
    cv::setNumThreads(1);
    // original is kept so that s.img can be reset before each toolkit median, which writes in
    // place.
    const std::vector<uint16_t> original = s.img;
    // src wraps original without copying it; const_cast is needed only for the Mat constructor,
    // and medianBlur only reads src and allocates dst on its first call.
    cv::Mat src(s.h, s.w, CV_16UC1, const_cast<uint16_t*>(original.data())), dst;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // The reset happens before t0, so it is not counted in either CPU total, though it is
        // included in the benchmark's own time column.
        s.img = original;
        double t0 = threadCpuMs();
        IF_ImageMedianFilter(s.img.data(), s.w, s.h, s.roi, k, k);
        benchmark::ClobberMemory();
        double t1 = threadCpuMs();
        cv::medianBlur(src, dst, k);
        benchmark::ClobberMemory();
        double t2 = threadCpuMs();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["toolkit_ms"] = ours / n;
    state.counters["opencv_ms"] = theirs / n;
    // For example, 1.2 ms for the toolkit against 0.8 ms for OpenCV gives a ratio of 1.5; the
    // check on theirs avoids dividing by zero.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
#endif

}  // namespace

BENCHMARK(BM_Median3x3)->Apply(Args);
BENCHMARK(BM_Median4x4)->Apply(Args);
BENCHMARK(BM_Median5x5)->Apply(Args);
BENCHMARK(BM_MedianPP3x3)->Apply(Args);
BENCHMARK(BM_MedianSelectedNear4x4)->Apply(Args);
BENCHMARK(BM_MedianInt3x3)->Apply(Args);
BENCHMARK(BM_RepairFlyPoint_r1)->Apply(Args);
BENCHMARK(BM_RepairFlyPoint_r2)->Apply(Args);
BENCHMARK(BM_RepairLowConfi_r1)->Apply(Args);
BENCHMARK(BM_MeanINT16_5x5)->Apply(Args);
BENCHMARK(BM_Mean8UC_Selected3x3)->Apply(Args);
BENCHMARK(BM_Mean16US_5x5)->Apply(Args);
BENCHMARK(BM_SubImgMean3x3)->Apply(Args);
BENCHMARK(BM_HistogramROI)->Apply(Args);
BENCHMARK(BM_MeanOfImage)->Apply(Args);
#if defined(KORVANE_BENCH_OPENCV)
// Only k = 3 and 5 are run, the sizes medianBlur accepts for 16-bit input.
BENCHMARK(BM_MedianVsOpenCV)
    ->Args({640, 480, 3})
    ->Args({640, 480, 5})
    ->Args({240, 180, 3})
    ->Args({240, 180, 5})
    ->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK_MAIN();
