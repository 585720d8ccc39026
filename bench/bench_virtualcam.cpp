// The virtual camera's hot paths: rendering one HQVGA phase capture, one VGA raw frame (and
// replaying one from the frame ring), and whole depth frames through the USB back end, the
// camera and the HQVGA device on the unthrottled virtual camera.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "forward_model.h"
#include "korvane/camera.h"
#include "scene.h"
#include "vga_model.h"

namespace {

using Korvane::vcam::ForwardModel;

void BM_RenderCapture(benchmark::State& state) {
    Korvane::vcam::Scene scene;
    Korvane::vcam::defaultScene(0, scene);
    scene.noise = state.range(0) != 0;
    ForwardModel model(scene);
    std::vector<uint16_t> capture(ForwardModel::kPixels);
    int phase = 0;
    for (auto _ : state) {
        model.render(37.5e6, phase++ & 3, capture.data());
        benchmark::DoNotOptimize(capture.data());
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * ForwardModel::kPixels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderCapture)->Arg(0)->Arg(1)->ArgName("noise");

// One iteration = one whole raw frame of camera 1 (640 x 480, double frequency: 640 x 4810
// samples with records), as a capture delivers it; the time column is per frame. Goals: 3 ms
// noise-free, 12 ms with noise.
void BM_RenderVgaFrame(benchmark::State& state) {
    Korvane::vcam::Scene scene;
    Korvane::vcam::defaultScene(1, scene);
    scene.noise = state.range(0) != 0;
    Korvane::vcam::VgaModel model(scene);
    std::vector<char> frame(model.frameBytes());
    uint32_t number = 0;
    for (auto _ : state) {
        model.render(number++, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_RenderVgaFrame)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);

// One iteration = one raw frame of camera 1 with noise, as the camera captures it: replayed
// from the frame ring (its 16 frames rendered before timing) with its records rewritten.
void BM_CaptureVgaFrameFromRing(benchmark::State& state) {
    Korvane::vcam::Scene scene;
    Korvane::vcam::defaultScene(1, scene);
    Korvane::vcam::VgaModel model(scene);
    std::vector<char> frame(model.frameBytes());
    uint32_t number = 0;
    while (number < model.ringFrames())
        model.capture(number++, frame.data());
    for (auto _ : state) {
        model.capture(number++, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_CaptureVgaFrameFromRing)->Unit(benchmark::kMillisecond);

// One iteration = one depth frame requested and released; the rate is frames per second.
void BM_CameraDepthFrames(benchmark::State& state) {
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    setenv("KORVANE_VIRTUALCAM_NOISE", state.range(0) ? "1" : "0", 1);
    Korvane::KorvaneTOFCamera camera;
    if (camera.open(Korvane::USB, 0) != 0 || camera.start(Korvane::DEPTH) != 0) {
        state.SkipWithError("virtual camera did not start");
        return;
    }
    for (auto _ : state) {
        Korvane::KorvaneFrameBuffer* frame = camera.requestFrame(5000);
        if (!frame) {
            state.SkipWithError("no frame");
            break;
        }
        camera.releaseFrame(frame);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    camera.close();
    unsetenv("KORVANE_VIRTUALCAM_NOISE");
}
BENCHMARK(BM_CameraDepthFrames)->Arg(0)->Arg(1)->ArgName("noise")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
