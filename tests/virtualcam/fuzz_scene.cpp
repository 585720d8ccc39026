// Scene descriptions come from users' files: any text must parse or fail cleanly, and any
// accepted scene render (HQVGA: one capture; VGA: one raw frame).
#include <cstddef>
#include <cstdint>
#include <string>

#include <vector>

#include "forward_model.h"
#include "scene.h"
#include "vga_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Korvane::vcam::Scene scene;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Korvane::vcam::parseScene(text, scene, error) && scene.shapes.size() < 8) {
        if (scene.model == Korvane::vcam::CameraModel::VGA) {
            // A whole raw frame; the small size keeps the fuzzer quick.
            scene.width = 320;
            scene.height = 240;
            Korvane::vcam::VgaModel model(scene);
            std::vector<char> frame(model.frameBytes());
            model.render(1, frame.data());
        } else {
            Korvane::vcam::ForwardModel model(scene);
            uint16_t capture[Korvane::vcam::ForwardModel::kPixels];
            model.render(37.5e6, 0, capture);
        }
    }
    return 0;
}
