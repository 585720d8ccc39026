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

enum class CameraModel { HQVGA };

struct Scene {
    CameraModel model = CameraModel::HQVGA;
    uint32_t fps = 30;        // depth frames per second, 1 .. 100
    bool realtime = true;     // pace captures to the frame rate; false: as fast as asked
    bool noise = true;        // sensor noise on
    uint32_t seed = 1;        // noise generator seed
    double ambient = 40.0;    // ambient light, sample units (adds shot noise)
    double gain = 800.0;      // signal of a white surface at 1 m, sample units
    double read_noise = 1.5;  // noise floor, sample units (standard deviation)
    double hfov_deg = 70.0;   // horizontal field of view, degrees
    std::vector<Shape> shapes;
};

// Parses a scene description. On failure returns false and sets `error` to
// "line N: <reason>".
bool parseScene(const std::string& text, Scene& scene, std::string& error);

// Built-in scene of camera `index`; false when there is no such camera.
bool defaultScene(int32_t index, Scene& scene);

}  // namespace Korvane::vcam
