/*
 * Simulates the time-of-flight sensor. The constructor ray-casts every pixel once against the
 * scene's shapes and keeps the nearest hit's radial distance, Z and reflectivity. prepare turns
 * those into four per-phase mean samples and a noise sigma for one modulation frequency, and keeps
 * them until the frequency changes. render adds optional Gaussian noise to the chosen phase's
 * means and packs each sample into 12 bits; since it prepares first, renders may come in any order
 * or frequency.
 */
#include "forward_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Korvane::vcam {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Nearest positive ray parameter t (point = t * dir) at which `shape` is hit, or +inf.
double intersect(const Shape& s, const double dir[3]) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    switch (s.kind) {
        case ShapeKind::Wall:
            // A wall is the plane z = v[0], so t is v[0] / dir[2], for example 1000 / 1 = 1000;
            // rays not heading forward never meet it.
            return dir[2] > 0 ? s.v[0] / dir[2] : inf;
        case ShapeKind::Plane: {
            const double denom = s.v[3] * dir[0] + s.v[4] * dir[1] + s.v[5] * dir[2];
            if (std::fabs(denom) < 1e-12)
                return inf;
            // A plane passes through point v[0..2] with normal v[3..5], so t = (p · n) / (dir ·
            // n); rays parallel to it are refused just above.
            const double t = (s.v[0] * s.v[3] + s.v[1] * s.v[4] + s.v[2] * s.v[5]) / denom;
            return t > 0 ? t : inf;
        }
        case ShapeKind::Box: {
            // Slab test: tmin starts at 0, so slab entries behind the camera are clipped to the
            // origin.
            double tmin = 0.0, tmax = inf;
            for (int a = 0; a < 3; ++a) {
                // A ray parallel to this axis stays at coordinate 0 on it, so it hits the box only
                // if 0 lies within min .. max there.
                if (std::fabs(dir[a]) < 1e-12) {
                    if (0.0 < s.v[a] || 0.0 > s.v[a + 3])
                        return inf;
                    continue;
                }
                double t0 = s.v[a] / dir[a], t1 = s.v[a + 3] / dir[a];
                if (t0 > t1)
                    std::swap(t0, t1);
                tmin = std::max(tmin, t0);
                tmax = std::min(tmax, t1);
                if (tmin > tmax)
                    return inf;
            }
            return tmin > 0 ? tmin : inf;  // a camera inside the box sees nothing of it
        }
        case ShapeKind::Sphere: {
            // Solves dd t^2 - 2 b t + cc = 0 for centre v[0..2] and radius v[3], taking only the
            // nearer root.
            const double b = dir[0] * s.v[0] + dir[1] * s.v[1] + dir[2] * s.v[2];
            const double dd = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
            const double cc = s.v[0] * s.v[0] + s.v[1] * s.v[1] + s.v[2] * s.v[2] - s.v[3] * s.v[3];
            const double disc = b * b - dd * cc;
            if (disc < 0)
                return inf;
            const double t = (b - std::sqrt(disc)) / dd;
            return t > 0 ? t : inf;
        }
    }
    return inf;
}

// Phase steps theta_k per capture: the 37.5 MHz order decodes with atan2(p2 - p0, p3 - p1),
// the 75 MHz order with atan2(p1 - p3, p2 - p0).
constexpr double kStepsLong[4] = {kPi / 2, kPi, -kPi / 2, 0.0};
constexpr double kStepsShort[4] = {kPi, -kPi / 2, 0.0, kPi / 2};

}  // namespace

GaussianNoise::GaussianNoise(uint32_t seed)
    : table_(size_t{1} << kBits), state_(seed * 0x9E3779B97F4A7C15ull + 1) {
    // Draws the normal table once from mt19937, so the same seed always yields the same noise
    // values.
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (float& g : table_)
        g = normal(rng);
}

ForwardModel::ForwardModel(const Scene& scene)
    : scene_(scene),
      width_(scene.model == CameraModel::VGA ? scene.width : kWidth),
      height_(scene.model == CameraModel::VGA ? scene.height : kHeight),
      distance_(size_t(width_) * height_, 0.0),
      z_(size_t(width_) * height_, 0.0),
      reflectivity_(size_t(width_) * height_, 0.0),
      noise_(scene.seed) {
    if (scene.model == CameraModel::VGA) {
        // The lens the SDK assumes without calibration, so that its Z is the scene's Z.
        fx_ = scene.hfov_deg > 0 ? (width_ / 2.0) / std::tan(scene.hfov_deg * kPi / 360.0) : 528.0;
        cx_ = width_ / 2.0;
        cy_ = height_ / 2.0;
    } else {
        fx_ = (kWidth / 2.0) / std::tan(scene.hfov_deg * kPi / 360.0);
        cx_ = (kWidth - 1) / 2.0;
        cy_ = (kHeight - 1) / 2.0;
    }
    const double fx = fx_, cx = cx_, cy = cy_;
    for (uint32_t v = 0; v < height_; ++v) {
        for (uint32_t u = 0; u < width_; ++u) {
            // The ray is scaled to z = 1, so t is the hit's Z and the radial distance is t times
            // the ray's length.
            const double dir[3] = {(u - cx) / fx, (v - cy) / fx, 1.0};
            double best = std::numeric_limits<double>::infinity();
            double refl = 0.0;
            for (const Shape& s : scene.shapes) {
                const double t = intersect(s, dir);
                // The strict < keeps the earlier shape on a tie; pixels hitting nothing keep
                // distance and reflectivity 0.
                if (t < best) {
                    best = t;
                    refl = s.reflectivity;
                }
            }
            if (std::isfinite(best)) {
                const size_t i = static_cast<size_t>(v) * width_ + u;
                distance_[i] = best * std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + 1.0);
                z_[i] = best;  // the ray's z component is 1
                reflectivity_[i] = refl;
            }
        }
    }
}

void ForwardModel::prepare(double frequencyHz) {
    // Exact comparison: any other frequency rebuilds all four phase tables and the sigmas.
    if (frequencyHz == prepared_frequency_)
        return;
    prepared_frequency_ = frequencyHz;
    const double* steps = frequencyHz > 50e6 ? kStepsShort : kStepsLong;
    const size_t n = pixels();
    for (auto& m : mean_)
        m.assign(n, 0.0f);
    sigma_.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const double d = distance_[i];
        const double a = signal(i);
        // Round-trip phase with d converted from mm to m: 2000 mm at 37.5 MHz gives about pi, half
        // of the 4 m unambiguous range.
        const double phi = d > 0 ? 4.0 * kPi * frequencyHz * (d / 1000.0) / kLightSpeed : 0.0;
        for (int k = 0; k < 4; ++k) {
            mean_[k][i] = static_cast<float>(scene_.ambient + 0.5 * a * std::cos(phi + steps[k]));
        }
        // Read noise plus shot noise of everything received.
        sigma_[i] = static_cast<float>(
            std::sqrt(scene_.read_noise * scene_.read_noise + 0.05 * (a + scene_.ambient)));
    }
}

void ForwardModel::render(double frequencyHz, int phase, uint16_t* out) {
    prepare(frequencyHz);
    const std::vector<float>& mean = mean_[phase & 3];
    const size_t n = pixels();
    for (size_t i = 0; i < n; ++i) {
        float value = mean[i];
        if (scene_.noise)
            value += sigma_[i] * noise_.next();
        const long rounded = std::lround(std::clamp(value, float(kSampleMin), float(kSampleMax)));
        // Negative samples keep their two's-complement low 12 bits, so a signed 12-bit value fits
        // in the word.
        out[i] = static_cast<uint16_t>(static_cast<uint32_t>(rounded) & 0xFFFu);
    }
}

}  // namespace Korvane::vcam
