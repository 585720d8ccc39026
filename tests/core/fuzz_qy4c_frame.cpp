// libFuzzer target: raw frames from the sensor, through libqy4c's C interface as the camera feeds
// them (320 x 240, double frequency, the camera's default configuration files; the smaller of the
// VGA camera's sizes keeps the executions quick, and the records are the same at 640 x 480).
//
// The input is laid over a valid frame of the virtual VGA camera (its built-in scene, without
// noise): first over the ten embedded records, 116 samples of 16 bits each (where the SDK decides
// whether a frame can be this camera's), then over the samples of the first sub-image from its
// start. The rest of the frame stays valid, so short inputs reach the depth computation.
//
// One SDK instance serves the whole process (its start-up costs far more than a frame); it is
// started once in a temporary configuration folder and destroyed at exit.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <qy4c.h>

#include "scene.h"
#include "vga_model.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr size_t kRecordSamples = 116;

struct Sdk {
    QySDKHandle handle = nullptr;
    std::string dir;
    std::vector<char> base;            // the valid frame
    std::vector<char> frame;           // the frame fed
    std::vector<size_t> recordOffsets; // byte offset of each sub-image's record in the frame
    std::vector<float> depth, amplitude, confidence;

    Sdk() : depth(size_t(kWidth) * kHeight), amplitude(depth.size()), confidence(depth.size()) {
        Korvane::vcam::Scene scene = Korvane::vcam::vgaDefaultScene();
        scene.noise = false;
        scene.width = kWidth;
        scene.height = kHeight;
        Korvane::vcam::VgaModel model(scene);
        if (model.width() != kWidth || model.subImageHeight() != kHeight ||
            !model.doubleFrequency())
            std::abort();
        base.resize(model.frameBytes());
        model.render(0, base.data());
        frame = base;
        const size_t line = size_t(kWidth) * 2;
        for (int k = 0; k < model.subImages(); ++k)
            recordOffsets.push_back(size_t(k) * (kHeight + 1) * line + kHeight * line);

        char tmpl[] = "/tmp/fuzz_qy4c_frame_XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            std::abort();
        dir = tmpl;
        for (const char* name : {"ConfigCamera.json", "ConfigAlgorithm.json"}) {
            std::ifstream in(std::string(KORVANE_TEST_CONFIG_DIR) + "/" + name, std::ios::binary);
            std::ofstream out(dir + "/" + name, std::ios::binary);
            if (!in || !(out << in.rdbuf()))
                std::abort();
        }
        if (!QySDKCreate(&handle) || !QySDKInit(handle, kWidth, kHeight) ||
            !QySDKSetConfig(handle, dir.c_str()) || !QySDKStart(handle)) {
            std::fprintf(stderr, "fuzz_qy4c_frame: the SDK does not start\n");
            std::abort();
        }
    }

    ~Sdk() {
        QySDKDestroy(&handle);
        for (const char* name : {"ConfigCamera.json", "ConfigAlgorithm.json"})
            unlink((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }

    // The base frame with `data` laid over it (see the top of the file).
    void compose(const uint8_t* data, size_t size) {
        std::memcpy(frame.data(), base.data(), base.size());
        size_t used = 0;
        for (size_t offset : recordOffsets) {
            const size_t n = std::min(size - used, kRecordSamples * 2);
            if (n > 0)
                std::memcpy(frame.data() + offset, data + used, n);
            used += n;
        }
        const size_t n = std::min(size - used, size_t(kWidth) * kHeight * 2);
        if (n > 0)
            std::memcpy(frame.data(), data + used, n);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sdk sdk;
    sdk.compose(data, size);
    // A call whose frame is dropped returns as soon as the SDK drops it; one whose frame is
    // taken waits for a result (that frame's, or the one before it still on its way).
    QySDKGetPhaseImage(sdk.handle, reinterpret_cast<const uint8_t*>(sdk.frame.data()),
                       sdk.depth.data(), sdk.amplitude.data(), sdk.confidence.data());
    return 0;
}
