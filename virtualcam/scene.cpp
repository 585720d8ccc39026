/*
 * Turns a line-oriented text scene description into a Scene, and builds the two built-in scenes.
 * parseScene reads one directive per line into a local Scene and checks each value as it goes.
 * Only after the last line does it apply the model-dependent rules, since `model` may follow the
 * directives it governs. A failure leaves the caller's Scene untouched and names the offending
 * line. vgaMaxFps supplies the VGA frame rate used when a scene sets none, and vgaDefaultScene
 * places slabs so that each band of image columns sees one surface.
 */
#include "scene.h"

#include <cmath>
#include <sstream>

namespace Korvane::vcam {

namespace {

// Fails on a missing or non-numeric token and also rejects any non-finite value read.
bool readNumbers(std::istringstream& in, double* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (!(in >> out[i]) || !std::isfinite(out[i]))
            return false;
    }
    return true;
}

// Accepts exactly 0 or 1; any other integer or a non-number fails.
bool readFlag(std::istringstream& in, bool& out) {
    int v = 0;
    if (!(in >> v) || (v != 0 && v != 1))
        return false;
    out = v == 1;
    return true;
}

}  // namespace

// Width 320 allows 36 fps at double frequency and 61 at single. Any other width is treated as 640
// and gets 23 or 41.
uint32_t vgaMaxFps(uint32_t width, bool doubleFrequency) {
    if (width == 320)
        return doubleFrequency ? 36 : 61;
    return doubleFrequency ? 23 : 41;
}

bool parseScene(const std::string& text, Scene& scene, std::string& error) {
    Scene s;
    std::istringstream lines(text);
    std::string line;
    // Counts every line, blank and comment lines included, so error messages name the line in the
    // text.
    int number = 0;
    bool fpsSet = false, fovSet = false;
    int vgaOnlyLine = 0;  // first line of a directive that only the VGA camera takes
    std::string vgaOnlyKey;
    // Every error path sets `error` to "line N: reason" and returns false; `s` is then discarded,
    // so `scene` keeps its old value.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // Everything from '#' on is dropped; a line left without a key is skipped.
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::string key;
        if (!(in >> key))
            continue;
        bool ok = true;
        // Room for the most numbers any directive takes: 7, for plane and box.
        double n[7];
        if (key == "model") {
            std::string m;
            ok = static_cast<bool>(in >> m);
            if (ok && m != "hqvga" && m != "vga")
                return fail("unknown camera model '" + m + "' (hqvga or vga)");
            if (ok)
                s.model = m == "vga" ? CameraModel::VGA : CameraModel::HQVGA;
        } else if (key == "size") {
            // Only the two sensor modes pass; e.g. 640 240 fails.
            ok = readNumbers(in, n, 2) &&
                 ((n[0] == 640 && n[1] == 480) || (n[0] == 320 && n[1] == 240));
            if (!ok)
                return fail("size must be 640 480 or 320 240");
            s.width = static_cast<uint32_t>(n[0]);
            s.height = static_cast<uint32_t>(n[1]);
        } else if (key == "frequency") {
            std::string m;
            ok = static_cast<bool>(in >> m) && (m == "double" || m == "single");
            if (!ok)
                return fail("frequency must be double or single");
            s.double_frequency = m == "double";
        } else if (key == "fps") {
            // Whole numbers only: 30 passes, 30.5 fails.
            ok = readNumbers(in, n, 1) && n[0] >= 1 && n[0] <= 100 && n[0] == std::floor(n[0]);
            if (ok)
                s.fps = static_cast<uint32_t>(n[0]);
            fpsSet = ok;
            if (!ok)
                return fail("fps must be a whole number from 1 to 100");
        } else if (key == "realtime") {
            ok = readFlag(in, s.realtime);
        } else if (key == "noise") {
            ok = readFlag(in, s.noise);
        } else if (key == "seed") {
            // The range of uint32. A fractional seed is truncated by the cast, so 12.7 gives 12.
            ok = readNumbers(in, n, 1) && n[0] >= 0 && n[0] <= 4294967295.0;
            if (ok)
                s.seed = static_cast<uint32_t>(n[0]);
        } else if (key == "ring") {
            ok = readNumbers(in, n, 1) && n[0] >= 0 && n[0] <= kMaxRingFrames &&
                 n[0] == std::floor(n[0]);
            if (!ok)
                return fail("ring must be a whole number from 0 to " +
                            std::to_string(kMaxRingFrames));
            s.ring_frames = static_cast<uint32_t>(n[0]);
        } else if (key == "ambient" || key == "gain" || key == "read_noise") {
            // The conditional expression is an lvalue naming whichever field `key` selects.
            ok = readNumbers(in, n, 1) && n[0] >= 0 && n[0] <= 1e6;
            if (ok)
                (key == "ambient" ? s.ambient : key == "gain" ? s.gain : s.read_noise) = n[0];
        } else if (key == "fov") {
            // An open range in degrees, so 1 and 170 themselves fail.
            ok = readNumbers(in, n, 1) && n[0] > 1 && n[0] < 170;
            if (ok)
                s.hfov_deg = n[0];
            fovSet = ok;
        } else if (key == "wall" || key == "plane" || key == "box" || key == "sphere") {
            Shape shape;
            // Wall takes a distance and a reflectivity. Sphere takes four numbers (radius fourth)
            // plus reflectivity. Plane takes six whose last three are the normal, and box a min
            // corner and a max corner, each followed by reflectivity.
            const int count = key == "wall" ? 2 : key == "sphere" ? 5 : 7;
            if (!readNumbers(in, n, count))
                return fail(key + " needs " + std::to_string(count) + " numbers");
            // The reflectivity, always the last number, is kept apart; the count - 1 numbers
            // before it fill v from the start.
            for (int i = 0; i + 1 < count; ++i)
                shape.v[i] = n[i];
            shape.reflectivity = n[count - 1];
            if (shape.reflectivity < 0 || shape.reflectivity > 1) {
                return fail("reflectivity must be within 0 .. 1");
            }
            if (key == "wall") {
                shape.kind = ShapeKind::Wall;
                if (n[0] <= 0)
                    return fail("wall distance must be positive");
            } else if (key == "plane") {
                shape.kind = ShapeKind::Plane;
                // Only a non-zero normal is required; it is not normalised here.
                const double len = std::sqrt(n[3] * n[3] + n[4] * n[4] + n[5] * n[5]);
                if (!(len > 0))
                    return fail("plane normal must not be zero");
            } else if (key == "box") {
                shape.kind = ShapeKind::Box;
                if (!(n[0] < n[3] && n[1] < n[4] && n[2] < n[5])) {
                    return fail("box needs min < max on every axis");
                }
            } else {
                shape.kind = ShapeKind::Sphere;
                if (!(n[3] > 0))
                    return fail("sphere radius must be positive");
            }
            s.shapes.push_back(shape);
        } else {
            return fail("unknown key '" + key + "'");
        }
        // Directives whose checks only set `ok` fail here with a generic message: model, realtime,
        // noise, seed, ambient, gain, read_noise and fov.
        if (!ok)
            return fail("bad value for '" + key + "'");
        // Any further token fails, so "fps 30 60" is rejected rather than half-read.
        std::string extra;
        if (in >> extra)
            return fail("unexpected '" + extra + "' after '" + key + "'");
        // Only the first VGA-only directive is recorded. Whether it is allowed is decided after
        // all lines, since `model` may come later.
        if ((key == "size" || key == "frequency" || key == "ring") && vgaOnlyLine == 0) {
            vgaOnlyLine = number;
            vgaOnlyKey = key;
        }
    }
    if (s.model == CameraModel::HQVGA) {
        if (vgaOnlyLine != 0) {
            // The error names the VGA-only directive's line, not the last line read.
            number = vgaOnlyLine;
            return fail("'" + vgaOnlyKey + "' needs model vga");
        }
        // The HQVGA geometry is fixed whatever the text says.
        s.width = 240;
        s.height = 180;
    } else {
        // `size` accepts only 640 or 320, so a width still at 240 means there was no size line.
        if (s.width == 240) {  // no `size`: the full sensor
            s.width = 640;
            s.height = 480;
        }
        // fps defaults to the mode's maximum; e.g. 640 at single frequency gives 41.
        if (!fpsSet)
            s.fps = vgaMaxFps(s.width, s.double_frequency);
        // 0 marks that the scene gave no fov.
        if (!fovSet)
            s.hfov_deg = 0.0;
    }
    scene = s;
    return true;
}

// Index 1 is the VGA scene and 0 the HQVGA room. Any other index returns false and leaves `scene`
// as it was.
bool defaultScene(int32_t index, Scene& scene) {
    if (index == 1) {
        scene = vgaDefaultScene();
        return true;
    }
    if (index != 0)
        return false;
    Scene s;
    // A room: back wall (close enough that its corners stay inside the 4 m range), floor, a box
    // on the left, a ball on the right.
    s.shapes.push_back({ShapeKind::Wall, {2800, 0, 0, 0, 0, 0}, 0.8});
    s.shapes.push_back({ShapeKind::Plane, {0, 700, 0, 0, -1, 0}, 0.5});
    // The box spans x -900 .. -300, y -200 .. 700 and z 1600 .. 2200, min corner before max as
    // parseScene requires.
    s.shapes.push_back({ShapeKind::Box, {-900, -200, 1600, -300, 700, 2200}, 0.7});
    // The sphere's fourth value, 250, is the radius parseScene checks; the fifth is 0.
    s.shapes.push_back({ShapeKind::Sphere, {500, 100, 1300, 250, 0}, 0.9});
    scene = s;
    return true;
}

Scene vgaDefaultScene() {
    Scene s;
    s.model = CameraModel::VGA;
    s.width = 640;
    s.height = 480;
    s.double_frequency = true;
    // 23 fps, the 640-wide double-frequency maximum.
    s.fps = vgaMaxFps(s.width, true);
    s.hfov_deg = 0.0;
    s.gain = 3000.0;
    // Six vertical bands of 106 or 108 columns, each a plane facing the camera; the back wall at
    // 4.4 m shows through the band left free for it. Reflectivities keep every amplitude within
    // 100 .. 2047 LSB at gain 3000 (docs/virtualcam.md).
    for (const VgaBand& b : kVgaBands) {
        // Bands at 4.4 m or beyond become a wall at their own distance rather than a slab.
        if (b.z_mm >= 4400.0) {
            s.shapes.push_back({ShapeKind::Wall, {b.z_mm, 0, 0, 0, 0, 0}, b.reflectivity});
            continue;
        }
        // A slab 1 um thick spans the band's columns exactly: x = z (u - 320) / 528 at its front
        // face, widened by half a column on either side so that no column falls between two slabs.
        const double x0 = b.z_mm * (b.first_column - 0.5 - 320.0) / 528.0;
        // Example: a band at z 2000 mm over columns 0 .. 105 would give x0 = 2000 x -320.5 / 528 ≈
        // -1214 mm and x1 = 2000 x -214.5 / 528 = -812.5 mm. 320 and 528 are the 640-wide VGA
        // centre and focal length.
        const double x1 = b.z_mm * (b.last_column + 0.5 - 320.0) / 528.0;
        // y spans ±1e5 mm so that the slab covers every row, and its front face lies at exactly
        // z_mm.
        s.shapes.push_back(
            {ShapeKind::Box, {x0, -1e5, b.z_mm, x1, 1e5, b.z_mm + 1e-3}, b.reflectivity});
    }
    return s;
}

}  // namespace Korvane::vcam
