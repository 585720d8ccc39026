#include "scene.h"

#include <cmath>
#include <sstream>

namespace Korvane::vcam {

namespace {

bool readNumbers(std::istringstream& in, double* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (!(in >> out[i]) || !std::isfinite(out[i]))
            return false;
    }
    return true;
}

bool readFlag(std::istringstream& in, bool& out) {
    int v = 0;
    if (!(in >> v) || (v != 0 && v != 1))
        return false;
    out = v == 1;
    return true;
}

}  // namespace

bool parseScene(const std::string& text, Scene& scene, std::string& error) {
    Scene s;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::string key;
        if (!(in >> key))
            continue;
        bool ok = true;
        double n[7];
        if (key == "model") {
            std::string m;
            ok = static_cast<bool>(in >> m);
            if (ok && m != "hqvga")
                return fail("unknown camera model '" + m + "' (hqvga)");
        } else if (key == "fps") {
            ok = readNumbers(in, n, 1) && n[0] >= 1 && n[0] <= 100 && n[0] == std::floor(n[0]);
            if (ok)
                s.fps = static_cast<uint32_t>(n[0]);
            if (!ok)
                return fail("fps must be a whole number from 1 to 100");
        } else if (key == "realtime") {
            ok = readFlag(in, s.realtime);
        } else if (key == "noise") {
            ok = readFlag(in, s.noise);
        } else if (key == "seed") {
            ok = readNumbers(in, n, 1) && n[0] >= 0 && n[0] <= 4294967295.0;
            if (ok)
                s.seed = static_cast<uint32_t>(n[0]);
        } else if (key == "ambient" || key == "gain" || key == "read_noise") {
            ok = readNumbers(in, n, 1) && n[0] >= 0 && n[0] <= 1e6;
            if (ok)
                (key == "ambient" ? s.ambient : key == "gain" ? s.gain : s.read_noise) = n[0];
        } else if (key == "fov") {
            ok = readNumbers(in, n, 1) && n[0] > 1 && n[0] < 170;
            if (ok)
                s.hfov_deg = n[0];
        } else if (key == "wall" || key == "plane" || key == "box" || key == "sphere") {
            Shape shape;
            const int count = key == "wall" ? 2 : key == "sphere" ? 5 : 7;
            if (!readNumbers(in, n, count))
                return fail(key + " needs " + std::to_string(count) + " numbers");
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
        if (!ok)
            return fail("bad value for '" + key + "'");
        std::string extra;
        if (in >> extra)
            return fail("unexpected '" + extra + "' after '" + key + "'");
    }
    scene = s;
    return true;
}

bool defaultScene(int32_t index, Scene& scene) {
    if (index != 0)
        return false;  // index 1 is reserved for the VGA camera
    Scene s;
    // A room: back wall (close enough that its corners stay inside the 4 m range), floor, a box
    // on the left, a ball on the right.
    s.shapes.push_back({ShapeKind::Wall, {2800, 0, 0, 0, 0, 0}, 0.8});
    s.shapes.push_back({ShapeKind::Plane, {0, 700, 0, 0, -1, 0}, 0.5});
    s.shapes.push_back({ShapeKind::Box, {-900, -200, 1600, -300, 700, 2200}, 0.7});
    s.shapes.push_back({ShapeKind::Sphere, {500, 100, 1300, 250, 0}, 0.9});
    scene = s;
    return true;
}

}  // namespace Korvane::vcam
