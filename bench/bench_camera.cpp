// Camera front end hot paths: HQVGA depth and raw conversion, and the capture loop's own cost
// per frame with a sensor and device that return at once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "devices/hqvga_device.h"
#include "devices/hqvga_polar.h"
#include "korvane/camera.h"

namespace Korvane {
namespace {

// One HQVGA frame's pixel count, which is the length of each output plane.
constexpr int kPix = KorvaneDeviceHQVGA::kPixels;

// The fixed seed gives every run the same input: four words per pixel, each masked to 11 bits
// (0..2047).
std::vector<uint16_t> randomPhases() {
    std::mt19937 rng(7);
    std::vector<uint16_t> words(4 * kPix);
    for (auto& w : words)
        w = static_cast<uint16_t>(rng() & 0x7FF);
    return words;
}

void BM_HqvgaDepth(benchmark::State& state) {
    KorvaneDeviceHQVGA dev(PLATFORM_UNKNOWN);
    auto words = randomPhases();
    // Depth, amplitude and the third output plane each take one float per pixel.
    std::vector<float> d(kPix), a(kPix), c(kPix);
    for (auto _ : state) {
        dev.getPhaseImage(reinterpret_cast<const uint8_t*>(words.data()), d.data(), a.data(),
                          c.data());
        benchmark::DoNotOptimize(d.data());
    }
    // The iterations times kPix pixels, taken as an inverted rate, give time per pixel. The fps
    // counter is iterations per second.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPix,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HqvgaDepth)->Unit(benchmark::kMicrosecond);

// Phase and amplitude alone over one frame's vectors, per lane set (0 scalar, 1 SSE2 / NEON,
// 2 AVX2): the ratio to the scalar lanes on the same machine.
void BM_HqvgaPolar(benchmark::State& state) {
    // Arguments 0..2 map to PolarLanes values 1..3.
    const auto lanes = static_cast<PolarLanes>(state.range(0) + 1);
    // A lane set the CPU lacks is reported as an error rather than as a time.
    if (!polarLanesAvailable(lanes)) {
        state.SkipWithError("lane set not available on this machine");
        return;
    }
    std::mt19937 rng(5);
    // The samples are scaled by 16, so y and x span -32752..32752.
    std::uniform_int_distribution<int> d(-2047, 2047);
    std::vector<int32_t> y(kPix), x(kPix);
    for (int i = 0; i < kPix; ++i) {
        y[i] = 16 * d(rng);
        x[i] = 16 * d(rng);
    }
    std::vector<float> phase(kPix), amp(kPix);
    for (auto _ : state) {
        hqvgaPolar(y.data(), x.data(), kPix, phase.data(), amp.data(), lanes);
        benchmark::DoNotOptimize(phase.data());
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPix,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HqvgaPolar)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_HqvgaRaw(benchmark::State& state) {
    KorvaneDeviceHQVGA dev(PLATFORM_UNKNOWN);
    auto words = randomPhases();
    // The output holds four 16-bit samples per pixel, matching the four input words per pixel.
    std::vector<int16_t> out(4 * kPix);
    for (auto _ : state) {
        dev.getRawImages(reinterpret_cast<const uint8_t*>(words.data()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // This counter is per raw sample (four per pixel), not per pixel.
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 4 * kPix,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HqvgaRaw)->Unit(benchmark::kMicrosecond);

// A sensor that returns a frame at once and a device that does no work: what remains is the
// capture loop (pool hand-over, skip rule, frame-rate measurement, queueing).
class InstantSensor final : public KorvaneTOFSensor {
public:
    int32_t open(CameraInfo& info) override {
        info.width = 64;
        info.height = 8;
        return 0;
    }
    int32_t close() override { return 0; }
    int32_t start() override { return 0; }
    int32_t stop() override { return 0; }
    CameraInfo getCameraInfo() override {
        CameraInfo i;
        i.width = 64;
        i.height = 8;
        return i;
    }
    // The buffer is left untouched. The timestamp is a running frame count, and it is atomic
    // because the benchmark thread reads it while the capture loop increments it.
    int32_t getFrame(uint8_t*, size_t, uint64_t* ts) override {
        *ts = ++frames;
        return 0;
    }
    int32_t setControl(CameraCtrl, int32_t) override { return 0; }
    // Every queried control reads back as 30.
    int32_t getControl(CameraCtrl, int32_t* v) override {
        *v = 30;
        return 0;
    }
    std::atomic<uint64_t> frames{0};
};

class NullDevice final : public KorvaneDevice {
public:
    DeviceType getDeviceType() override { return VGA; }
    int32_t framesPerRead() const override { return 1; }
    // The raw and output layouts are the same, {2, 64, 8}.
    void getLayouts(ImageLayout& raw, ImageLayout& out) override {
        raw = {2, 64, 8};
        out = {2, 64, 8};
    }
    int32_t init(KorvaneTOFSensor*) override { return 0; }
    int32_t release() override { return 0; }
    int32_t prepare() override { return 0; }
    int32_t start() override { return 0; }
    int32_t stop() override { return 0; }
    int32_t setControl(CameraCtrl, int32_t) override { return 0; }
    int32_t setControlExt(CameraCtrl, const char*) override { return 0; }
    int32_t getControl(CameraCtrl, int32_t* v) override {
        *v = 30;
        return 0;
    }
    int32_t getControlExt(CameraCtrl, const char**) override { return 0; }
    // Both conversion hooks report success without touching any data.
    bool getRawImages(const uint8_t*, int16_t*) override { return true; }
    bool getPhaseImage(const uint8_t*, float*, float*, float*) override { return true; }
};

class InstantFactory final : public BackendFactory {
public:
    // The camera takes ownership through the unique_ptr. The factory keeps a raw pointer so the
    // benchmark can read the frame count while the camera holds the sensor.
    std::unique_ptr<KorvaneTOFSensor> createUsbSensor(const std::string&, int32_t) override {
        auto s = std::make_unique<InstantSensor>();
        sensor = s.get();
        return s;
    }
    std::unique_ptr<KorvaneDevice> createDevice(DeviceType, Platform) override {
        return std::make_unique<NullDevice>();
    }
    InstantSensor* sensor = nullptr;
};

// Frames the capture loop turns over per second with nobody consuming (each new frame
// overwrites the oldest ready one), and with a consumer taking every frame.
void BM_CaptureLoop(benchmark::State& state) {
    auto factory = std::make_shared<InstantFactory>();
    KorvaneTOFCamera camera(factory);
    camera.open(USB, 0);
    // AUTO_FRAME_RATE is set to 0 before the capture loop starts.
    camera.setControl(AUTO_FRAME_RATE, 0);
    camera.start(RAW);
    // Argument 0 runs with no consumer. Argument 1 requests and releases every frame.
    const bool consume = state.range(0) != 0;
    // This baseline leaves out frames produced during setup.
    uint64_t before = factory->sensor->frames.load();
    for (auto _ : state) {
        if (consume) {
            KorvaneFrameBuffer* f = camera.requestFrame(-1);
            camera.releaseFrame(f);
        } else {
            // Each iteration spins until the sensor has delivered 1000 more frames.
            const uint64_t target = factory->sensor->frames.load() + 1000;
            while (factory->sensor->frames.load() < target) {
            }
        }
    }
    // The counter divides elapsed time by frames produced, which is why real time is used: the
    // work happens on the capture thread, not the benchmark thread.
    const uint64_t frames = factory->sensor->frames.load() - before;
    camera.stop();
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CaptureLoop)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Korvane

BENCHMARK_MAIN();
