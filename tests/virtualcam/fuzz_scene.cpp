// Scene descriptions come from users' files: any text must parse or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "forward_model.h"
#include "scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Korvane::vcam::Scene scene;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Korvane::vcam::parseScene(text, scene, error) && scene.shapes.size() < 8) {
        Korvane::vcam::ForwardModel model(scene);
        uint16_t capture[Korvane::vcam::ForwardModel::kPixels];
        model.render(37.5e6, 0, capture);
    }
    return 0;
}
