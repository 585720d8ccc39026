// libFuzzer target: the SDK's configuration files, read by a start through libqy4c's C interface
// and used on three raw frames.
//
// Input: one selector byte, then the text of one file. Selector bit 0: the text is
// "ConfigAlgorithm.json" (1) or "ConfigCamera.json" (0), the other file being the camera's
// default; bit 1: single frequency; bit 2: 320 x 240 instead of 640 x 480. A start may refuse the
// configuration; when it accepts, the SDK gets three valid frames of the virtual VGA camera's
// built-in scene (the two of its warm-up and one that gives a result).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <qy4c.h>

#include "../fuzz/scratch_file.h"
#include "scene.h"
#include "vga_model.h"

namespace {

const char* const kFiles[2] = {"ConfigCamera.json", "ConfigAlgorithm.json"};

struct Folder {
    std::string dir;
    std::string defaults[2];

    Folder() {
        std::string tmpl = std::string(fuzz::scratchDir()) + "/fuzz_sdk_config_XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        dir = tmpl;
        for (int i = 0; i < 2; ++i) {
            std::ifstream in(std::string(KORVANE_TEST_CONFIG_DIR) + "/" + kFiles[i],
                             std::ios::binary);
            if (!in)
                std::abort();
            defaults[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    ~Folder() {
        for (const char* name : kFiles)
            unlink((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }
    void write(int i, const char* data, size_t size) const {
        std::ofstream out(dir + "/" + kFiles[i], std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        if (!out)
            std::abort();
    }
};

// A valid raw frame of the built-in scene for each layout, made when first needed.
const std::vector<char>& frameFor(int width, bool single) {
    static std::map<std::pair<int, bool>, std::vector<char>> frames;
    std::vector<char>& f = frames[{width, single}];
    if (f.empty()) {
        Korvane::vcam::Scene scene = Korvane::vcam::vgaDefaultScene();
        scene.noise = false;
        scene.width = static_cast<uint32_t>(width);
        scene.height = static_cast<uint32_t>(width * 3 / 4);
        scene.double_frequency = !single;
        Korvane::vcam::VgaModel model(scene);
        f.resize(model.frameBytes());
        model.render(0, f.data());
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size == 0)
        return 0;
    const int which = data[0] & 1;
    const bool single = (data[0] & 2) != 0;
    const int width = (data[0] & 4) != 0 ? 320 : 640;
    const int height = width * 3 / 4;
    folder.write(which, reinterpret_cast<const char*>(data + 1), size - 1);
    folder.write(1 - which, folder.defaults[1 - which].data(), folder.defaults[1 - which].size());

    QySDKHandle h = nullptr;
    if (!QySDKCreate(&h))
        std::abort();  // the previous input's instance was destroyed
    QySDKSetSingleFreq(h, single ? 1 : 0);
    if (QySDKInit(h, width, height) && QySDKSetConfig(h, folder.dir.c_str()) && QySDKStart(h)) {
        const std::vector<char>& raw = frameFor(width, single);
        std::vector<float> depth(size_t(width) * height), amplitude(depth.size()),
            confidence(depth.size());
        for (int i = 0; i < 3; ++i)
            QySDKGetPhaseImage(h, reinterpret_cast<const uint8_t*>(raw.data()), depth.data(),
                               amplitude.data(), confidence.data());
    }
    QySDKDestroy(&h);
    return 0;
}
