// libqy4c as the camera drives it: double-frequency 640 x 480 raw frames (sub work mode 11:
// four 120 MHz phases and gray, then four 20 MHz phases and background, an add-information line
// after every sub-image) fed through QySDKGetPhaseImage, default configuration, the two workers
// on whatever cores the machine gives.
//
//   BM_SdkMemoryVga            resident set (VmRSS) before create, after start, after 200 frames
//   BM_SdkDoubleFreqVga        results per second through QySDKGetPhaseImage (fps), the CPU time
//                              of the whole process per result (cpu_ms: every thread, from
//                              getrusage), and the mean time per frame of the correction and
//                              post-processing steps (timed around the workers' step table)
//   BM_SdkCopyInEquivalent     the copy of one raw frame into an input buffer (the same bytes to
//                              128-byte aligned places, as processFrame does)
//   BM_SdkFloatConv            the conversion of depth, amplitude and confidence to floats the C
//                              interface runs (1), and its one-sample reference (0)
//
// Run e.g.: OMP_WAIT_POLICY=passive build/dev/bench/bench_sdk --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <qy4c.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <korvane/rawframe_builder.h>
#include <phase_synth.h>

#include "algo_common.h"
#include "algo_wrapper.h"
#include "pipeline_sync.h"
#include "widen_to_float.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kN = size_t(kW) * kH;
constexpr float kWallMM = 2000.0f;

// One double-frequency frame of a fronto-parallel wall: the two MIPI frames, packed, as the
// sensor sends them.
const std::vector<char>& DoubleFreqFrame() {
    static const std::vector<char> frame = [] {
        std::vector<float> dist(kN), amp(kN, 1000.0f), offset(kN, 2048.0f);
        const double f = 528.0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double dx = (x - kW / 2.0) / f;
                const double dy = (y - kH / 2.0) / f;
                dist[size_t(y) * kW + x] =
                    static_cast<float>(kWallMM * std::sqrt(1.0 + dx * dx + dy * dy));
            }
        Korvane::RawFrameBuilder b(kW, kH, 10, Korvane::EbdPlacement::AddInfoAfterImage,
                                   uint32_t(kW) * 2);
        const double freqs[2] = {120.0, 20.0};
        for (int fr = 0; fr < 2; ++fr) {
            std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(kN));
            uint16_t* pp[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
            Korvane::PhaseSynthParams p;
            p.dFreqMHz = freqs[fr];
            if (!Korvane::synthesizePhases(dist.data(), amp.data(), offset.data(), kW, kH, p, pp))
                return std::vector<char>();
            for (int k = 0; k < 4; ++k)
                b.setImage(5 * fr + k, ph[size_t(k)]);
        }
        b.fillImage(4, 2048 + 300);  // gray
        b.fillImage(9, 2048 + 100);  // background
        Korvane::EmbeddedFields rec;
        rec.intDuty = 1000;
        for (int k = 0; k < 10; ++k)
            b.setRecord(k, rec);
        return b.build().whole;
    }();
    return frame;
}

// Resident set of this process in MiB, from /proc/self/status.
double RssMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1.0;
}

// CPU time of every thread of this process so far, in milliseconds.
double ProcessCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return 1e3 * double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-3 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The worker steps, timed: nanoseconds and count of the steps that moved a frame on.
std::atomic<uint64_t> g_corrNs{0}, g_corrRuns{0}, g_ppNs{0}, g_ppRuns{0};

template <QySdk::Status (*QySdk::StageSteps::*Step)(QySdk::Pipeline&)>
QySdk::Status Timed(QySdk::Pipeline& p, std::atomic<uint64_t>& ns, std::atomic<uint64_t>& runs) {
    const auto t0 = std::chrono::steady_clock::now();
    const QySdk::Status st = (QySdk::linkedStageSteps().*Step)(p);
    if (st == QySdk::STATUS_OK) {
        ns.fetch_add(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - t0)
                                  .count()),
                     std::memory_order_relaxed);
        runs.fetch_add(1, std::memory_order_relaxed);
    }
    return st;
}

const QySdk::StageSteps kTimedSteps{
    [](QySdk::Pipeline& p) {
        return Timed<&QySdk::StageSteps::correction>(p, g_corrNs, g_corrRuns);
    },
    [](QySdk::Pipeline& p) { return Timed<&QySdk::StageSteps::postProcess>(p, g_ppNs, g_ppRuns); }};

// A started double-frequency SDK of kW x kH; null on failure.
QySDKHandle StartSdk(const QySdk::StageSteps& steps) {
    QySDKHandle h = nullptr;
    if (QySDKCreate(&h) != 1)
        return nullptr;
    QySdk::algoCommon& workers = QySdk::WrapperOfHandle(h)->GetWorkers();
    workers.clear();
    workers.SetStageSteps(steps);
    QySDKSetSingleFreq(h, 0);
    if (QySDKInit(h, kW, kH) != 1 || QySDKSetConfig(h, QY4C_BENCH_CONFIG_DIR) != 1 ||
        QySDKStart(h) != 1) {
        QySDKDestroy(&h);
        return nullptr;
    }
    return h;
}

void BM_SdkMemoryVga(benchmark::State& state) {
    const std::vector<char>& raw = DoubleFreqFrame();
    std::vector<float> depth(kN), amp(kN), conf(kN);
    for (auto _ : state) {
        const double before = RssMiB();
        QySDKHandle h = StartSdk(QySdk::linkedStageSteps());
        if (h == nullptr) {
            state.SkipWithError("SDK start failed");
            return;
        }
        const double started = RssMiB();
        int good = 0;
        for (int i = 0; i < 200; ++i)
            good += QySDKGetPhaseImage(h, reinterpret_cast<const uint8_t*>(raw.data()),
                                       depth.data(), amp.data(), conf.data());
        const double after = RssMiB();
        QySDKSetConfig(h, nullptr);
        QySDKDestroy(&h);
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_started_MiB"] = started;
        state.counters["rss_200_frames_MiB"] = after;
        state.counters["results"] = good;
        state.counters["centre_mm"] = depth[kN / 2 + kW / 2];
    }
}

void BM_SdkDoubleFreqVga(benchmark::State& state) {
    const std::vector<char>& raw = DoubleFreqFrame();
    std::vector<float> depth(kN), amp(kN), conf(kN);
    QySDKHandle h = StartSdk(kTimedSteps);
    if (h == nullptr) {
        state.SkipWithError("SDK start failed");
        return;
    }
    // Warm-up: the two calls without a result and a few frames through both stages.
    for (int i = 0; i < 8; ++i)
        QySDKGetPhaseImage(h, reinterpret_cast<const uint8_t*>(raw.data()), depth.data(),
                           amp.data(), conf.data());
    auto& counters = QySdk::WrapperOfHandle(h)->GetPipeline().counters;
    const uint64_t timeouts0 = counters.resultTimeouts.load();
    g_corrNs = g_corrRuns = g_ppNs = g_ppRuns = 0;
    int64_t good = 0;
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state)
        good += QySDKGetPhaseImage(h, reinterpret_cast<const uint8_t*>(raw.data()), depth.data(),
                                   amp.data(), conf.data());
    const double cpuMs = ProcessCpuMs() - cpu0;
    const double corrRuns = double(g_corrRuns.load());
    const double ppRuns = double(g_ppRuns.load());
    const double timeouts = double(counters.resultTimeouts.load() - timeouts0);
    QySDKDestroy(&h);
    state.counters["fps"] = benchmark::Counter(double(good), benchmark::Counter::kIsRate);
    state.counters["results"] = double(good);
    state.counters["timeouts"] = timeouts;
    state.counters["cpu_ms"] = good > 0 ? cpuMs / double(good) : 0.0;
    state.counters["corr_ms"] = corrRuns > 0 ? double(g_corrNs.load()) / corrRuns / 1e6 : 0.0;
    state.counters["pp_ms"] = ppRuns > 0 ? double(g_ppNs.load()) / ppRuns / 1e6 : 0.0;
    state.counters["centre_mm"] = depth[kN / 2 + kW / 2];
}

void BM_SdkCopyInEquivalent(benchmark::State& state) {
    const std::vector<char>& raw = DoubleFreqFrame();
    const size_t frameBytes = raw.size() / 2;
    const size_t stride = (frameBytes + 127) / 128 * 128;
    std::vector<char> slot(2 * stride + 128);
    char* dst = slot.data() + (128 - reinterpret_cast<uintptr_t>(slot.data()) % 128) % 128;
    for (auto _ : state) {
        for (size_t f = 0; f < 2; ++f)
            std::memcpy(dst + f * stride, raw.data() + f * frameBytes, frameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}

void BM_SdkFloatConv(benchmark::State& state) {
    std::vector<uint16_t> d(kN, 2000), a(kN, 900);
    std::vector<uint8_t> c(kN, 80);
    std::vector<float> depth(kN), amp(kN), conf(kN);
    const bool lanes = state.range(0) != 0;
    for (auto _ : state) {
        const uint16_t* ds = d.data();
        benchmark::DoNotOptimize(ds);
        if (lanes)
            QySdk::WidenToFloat(ds, a.data(), c.data(), kN, depth.data(), amp.data(), conf.data());
        else
            QySdk::WidenToFloatScalar(ds, a.data(), c.data(), kN, depth.data(), amp.data(),
                                      conf.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

// Memory first, while the process holds nothing else.
BENCHMARK(BM_SdkMemoryVga)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdkDoubleFreqVga)->UseRealTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdkCopyInEquivalent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdkFloatConv)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
