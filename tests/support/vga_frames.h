// The VGA camera as the SDK tests drive it through the C interface: the folder of the default
// configuration texts the VGA device writes, and double-frequency raw frames (four 120 MHz
// phases and gray, four 20 MHz phases and background, each sub-image with its information
// line) of a scene given per pixel, as the sensor sends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KorvaneTest {

constexpr int kVgaWidth = 640;
constexpr int kVgaHeight = 480;
constexpr size_t kVgaPixels = size_t(kVgaWidth) * kVgaHeight;

// camera/devices/config: "ConfigCamera.json" and "ConfigAlgorithm.json" as the VGA device
// writes them.
const char* VgaConfigDir();

// Distance (mm) along the ray of pixel (x, y) of the VGA lens (focal length 528 pixels, centre
// in the middle) to a fronto-parallel plane at depth `z` mm.
float VgaRayDistance(int x, int y, double z);

// One double-frequency VGA raw frame of the scene: per pixel the ray distance (mm) and the
// amplitude (counts), offset 2048; gray 2048 + 300, background 2048 + 100. With noiseSigma > 0
// the phases carry Gaussian noise seeded from `seed` (each frequency its own stream). Every
// record carries the integration duty 1000 and depth-map count `depthMapCnt`. Empty when the
// phases cannot be made.
std::vector<char> VgaDoubleFreqFrame(const std::vector<float>& distMM,
                                     const std::vector<float>& amp, double noiseSigma = 0.0,
                                     uint32_t seed = 0, uint16_t depthMapCnt = 0);

}  // namespace KorvaneTest
