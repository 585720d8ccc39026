#pragma once
// Scene description of the virtual camera: camera settings plus the objects in front of it.
// Text format documented in docs/virtualcam.md.
//
// Coordinates are camera coordinates in millimetres: x to the right, y down, z along the
// optical axis. Reflectivity is 0 (black) .. 1 (white).

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::vcam {

enum class ShapeKind { Wall, Plane, Box, Sphere };

struct Shape {
    ShapeKind kind = ShapeKind::Wall;
    double v[6] = {0, 0, 0, 0,
                   0, 0};  // wall: z; plane: point, normal; box: min, max; sphere: centre, radius
    double reflectivity = 0.0;
};

// HQVGA: 240 x 180, four captures per depth frame (one per phase). VGA: 640 x 480 or 320 x 240,
// one capture per depth frame holding the whole raw frame (phase, gray and background
// sub-images, each followed by its information line).
enum class CameraModel { HQVGA, VGA };

// Maximum depth frame rate of the VGA camera for a size and frequency mode, frames per second.
uint32_t vgaMaxFps(uint32_t width, bool doubleFrequency);

// Default and largest frame ring of the VGA camera (Scene::ring_frames). 16 distinct noise
// draws: more than the SDK's temporal median keeps (10 frames) and far more than its FIR
// history weighs (half per frame), so the SDK's temporal filters see independent noise.
inline constexpr uint32_t kDefaultRingFrames = 16;
inline constexpr uint32_t kMaxRingFrames = 64;

struct Scene {
    CameraModel model = CameraModel::HQVGA;
    uint32_t width = 240;          // depth image size, pixels: HQVGA 240 x 180; VGA 640 x 480 or
    uint32_t height = 180;         // 320 x 240
    bool double_frequency = true;  // VGA: 120 and 20 MHz (sub mode 11); false: 120 MHz (mode 2)
    uint32_t fps = 30;      // depth frames per second, 1 .. 100 (VGA default: the mode's maximum)
    bool realtime = true;   // pace captures to the frame rate; false: as fast as asked
    bool noise = true;      // sensor noise on
    uint32_t seed = 1;      // noise generator seed
    double ambient = 40.0;  // ambient light, sample units (adds shot noise)
    double gain = 800.0;    // signal of a white surface at 1 m, sample units (VGA: amplitude, LSB)
    double read_noise = 1.5;  // noise floor, sample units (standard deviation)
    double hfov_deg = 70.0;   // horizontal field of view, degrees; 0 (VGA without `fov`): the
                              // lens the SDK assumes, fx = fy = 528 px
    // VGA with noise: distinct noisy raw frames rendered once and replayed in turn (records
    // rewritten per frame), 0 .. kMaxRingFrames; 0 renders every frame.
    uint32_t ring_frames = kDefaultRingFrames;
    std::vector<Shape> shapes;
};

// Parses a scene description. On failure returns false and sets `error` to
// "line N: <reason>".
bool parseScene(const std::string& text, Scene& scene, std::string& error);

// Built-in scene of camera `index`; false when there is no such camera. Camera 0 is the HQVGA
// camera's room, camera 1 the VGA camera's bands (vgaDefaultScene).
bool defaultScene(int32_t index, Scene& scene);

// One band of camera 1's built-in scene: columns first_column .. last_column (of 640) see a plane
// facing the camera at Z = z_mm, whatever the row; Z is the same for every pixel of the band.
struct VgaBand {
    uint32_t first_column, last_column;
    double z_mm, reflectivity;
};
inline constexpr VgaBand kVgaBands[6] = {
    {0, 106, 300.0, 0.04},   {107, 213, 1000.0, 0.3}, {214, 266, 3000.0, 1.0},
    {267, 373, 4400.0, 1.0}, {374, 479, 2000.0, 0.8}, {480, 639, 500.0, 0.1},
};

// Camera 1: 640 x 480, double frequency, 23 fps, gain 3000, the lens fx = fy = 528 px centred at
// (320, 240), and the six bands above.
Scene vgaDefaultScene();

}  // namespace Korvane::vcam
