#pragma once
// Scenes of the fake kernel as each board presents a 240 x 180 time-of-flight camera, and
// naive reference conversions of driver buffers for checking the unpacked samples.

#include <cstdint>
#include <string>
#include <vector>

#include "fake_kernel.h"
#include "korvane/types.h"
#include "sensors/csi_unpack.h"

namespace Korvane::test {

constexpr uint32_t kRangeControlId = 0x00981901;
constexpr uint32_t kExposureControlId = 0x00980911;
constexpr uint32_t kPixY12 = 0x20323159;
constexpr uint32_t kPixY12P = 0x50323159;

// Every board the camera stack knows, the unknown board aside. A new row of the board table
// (camera/boards.cpp) needs its entry here, its model string and scene below, and its cases in
// the per-board tables (test_csi_sensor.cpp, test_discovery.cpp); test_boards.cpp fails until
// it has them.
constexpr Platform kBoards[] = {PLATFORM_RASPBERRY_PI, PLATFORM_RASPBERRY_PI_5,
                                PLATFORM_RADXA_ROCK, PLATFORM_JETSON, PLATFORM_JETSON_NANO};

struct BoardScene {
    Platform platform = PLATFORM_UNKNOWN;
    const char* label = "";
    std::string video = "/dev/video0";
    std::string controls;  // node carrying range and exposure
    std::string i2c;       // adapter of the camera module ("" when none is found)
    size_t buffer_length = 0;
    CsiUnpack unpack = CsiUnpack::PlainCopy;
};

// Device-tree model string of a board.
inline const char* modelOf(Platform p) {
    switch (p) {
        case PLATFORM_RASPBERRY_PI:
            return "Raspberry Pi 4 Model B Rev 1.4";
        case PLATFORM_RASPBERRY_PI_5:
            return "Raspberry Pi 5 Model B Rev 1.0";
        case PLATFORM_JETSON:
            return "NVIDIA Jetson Xavier NX Developer Kit";
        case PLATFORM_JETSON_NANO:
            return "NVIDIA Jetson Nano Developer Kit";
        case PLATFORM_RADXA_ROCK:
            return "Radxa ROCK 5B";
        default:
            return "Generic board";
    }
}

// Builds the nodes, files and links of `p` in `k` for a sensor of width x height.
inline BoardScene buildBoard(FakeKernel& k, Platform p, uint32_t width = 240,
                             uint32_t height = 180) {
    BoardScene s;
    s.platform = p;
    s.label = modelOf(p);
    k.files["/sys/firmware/devicetree/base/model"] = std::string(modelOf(p)) + '\0';

    FakeNode& video = k.addNode(s.video, FakeNode::Video, 81, 0);
    video.width = width;
    video.height = height;
    video.pixelformat = kPixY12;
    s.buffer_length = static_cast<size_t>(width) * height * 2;

    auto addSubdev = [&](const std::string& name, uint32_t minor) -> FakeNode& {
        FakeNode& sd = k.addNode("/dev/" + name, FakeNode::Subdev, 81, minor);
        sd.width = width;
        sd.height = height;
        sd.code = 0x300f;  // a 10-bit Bayer code until the sensor's format is set
        k.links["/sys/dev/char/81:" + std::to_string(minor)] =
            "../../devices/platform/soc/fe801000.csi/video4linux/" + name;
        return sd;
    };
    auto addI2c = [&](int bus) {
        s.i2c = "/dev/i2c-" + std::to_string(bus);
        k.addNode(s.i2c, FakeNode::I2c, 89, static_cast<uint32_t>(bus));
    };

    const bool media =
        p == PLATFORM_RASPBERRY_PI || p == PLATFORM_RASPBERRY_PI_5 || p == PLATFORM_RADXA_ROCK;
    if (media) {
        // The last "media*" entry in directory order is the one beside the video device.
        k.dirs["/sys/dev/char/81:0/device"] = {"media1", "power", "media2", "video4linux"};
        FakeNode& mc = k.addNode("/dev/media2", FakeNode::Media, 236, 2);
        FakeNode& sensor = addSubdev("v4l-subdev0", 1);
        sensor.controls = {{kRangeControlId, 0}, {kExposureControlId, 100}};
        s.controls = "/dev/v4l-subdev0";
        if (p == PLATFORM_RASPBERRY_PI) {
            mc.entities = {{1, "unicam-embedded", 0, 0},
                           {2, "unicam-image", 81, 0},
                           {3, "korvane-mirovanta 10-000c", 81, 1}};
            addI2c(10);
        } else if (p == PLATFORM_RASPBERRY_PI_5) {
            mc.entities = {{1, "rp1-cfe-csi2_ch0", 81, 0},
                           {2, "rp1-cfe-fe_image0", 0, 0},
                           {5, "csi2", 81, 2},
                           {9, "korvane-mirovanta 11-000c", 81, 1}};
            addSubdev("v4l-subdev1", 2);
            addI2c(11);
            s.buffer_length = ((width * 3 / 2 + 15) / 16 * 16) * static_cast<size_t>(height);
            s.unpack = CsiUnpack::Packed12;
        } else {
            video.caps = V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING;
            video.mplane = true;
            mc.entities = {{1, "rkcif-mipi-lvds", 81, 0},
                           {4, "rockchip-csi2-dphy1", 81, 2},
                           {7, "m00_b_mirovanta 4-000c", 81, 1}};
            addSubdev("v4l-subdev1", 2);
            addI2c(4);
        }
    } else {
        video.controls = {{kRangeControlId, 0}, {kExposureControlId, 100}};
        s.controls = s.video;
        if (p == PLATFORM_JETSON || p == PLATFORM_JETSON_NANO) {
            k.files["/sys/dev/char/81:0/name"] = "vi-output, korvane 30-000c\n";
            addI2c(30);
        }
        if (p == PLATFORM_JETSON)
            s.unpack = CsiUnpack::BlockPermutation;
        if (p == PLATFORM_JETSON_NANO) {
            // This driver delivers 512-byte lines of which 480 bytes are pixels.
            s.buffer_length = kCsiLineCopyBufferBytes;
            s.unpack = CsiUnpack::LineCopy;
        }
    }
    video.buffer_length = s.buffer_length;
    return s;
}

// Deterministic buffer contents; `seed` tells buffers apart.
inline std::vector<uint8_t> patternBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// What each routine must produce from one whole buffer, written for clarity.
inline std::vector<uint8_t> referenceUnpack(CsiUnpack kind, const std::vector<uint8_t>& src,
                                            uint32_t width) {
    std::vector<uint8_t> out;
    switch (kind) {
        case CsiUnpack::PlainCopy:
            out = src;
            break;
        case CsiUnpack::LineCopy:
            for (size_t line = 0; (line + 1) * 512 <= src.size(); ++line)
                out.insert(out.end(), src.begin() + line * 512, src.begin() + line * 512 + 480);
            break;
        case CsiUnpack::BlockPermutation:
            for (size_t b = 0; (b + 1) * 960 <= src.size(); ++b) {
                const auto s = src.begin() + b * 960;
                out.insert(out.end(), s, s + 448);
                out.insert(out.end(), s + 896, s + 928);
                out.insert(out.end(), s + 448, s + 928);
            }
            break;
        case CsiUnpack::Packed12: {
            const size_t lineBytes = width * 3 / 2;
            const size_t stride = (lineBytes + 15) / 16 * 16;
            auto put = [&out](uint16_t v) {
                out.push_back(static_cast<uint8_t>(v & 0xFF));
                out.push_back(static_cast<uint8_t>(v >> 8));
            };
            // Whole lines first, then what fits of a last partial line; the last 8 bytes of
            // the buffer are never read.
            const size_t usable = src.size() >= 8 ? src.size() - 8 : 0;
            for (size_t line = 0; line * stride < usable; ++line) {
                for (size_t t = 0; t + 3 <= lineBytes; t += 3) {
                    const size_t at = line * stride + t;
                    if (at + 3 > usable)
                        return out;
                    const uint8_t b0 = src[at], b1 = src[at + 1], b2 = src[at + 2];
                    put(static_cast<uint16_t>((b0 << 4) | (b2 & 0x0F)));
                    put(static_cast<uint16_t>((b1 << 4) | (b2 >> 4)));
                }
            }
            break;
        }
    }
    return out;
}

}  // namespace Korvane::test
