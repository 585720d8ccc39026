#pragma once
// Physical forward model of the virtual cameras.
//
// Per pixel, a ray from the camera centre (a pinhole: HQVGA fx = 120 / tan(fov / 2), centre
// ((W - 1) / 2, (H - 1) / 2); VGA fx = fy = 528 px or W / 2 / tan(fov / 2), centre (W / 2, H / 2))
// meets the nearest surface of the scene; its radial distance d (mm) and reflectivity r give a
// received signal A = gain * r / (d / 1000 mm)^2 (sample units). The geometry, the truth and the
// signal are shared by both cameras; the sample coding is each camera's own:
//
// HQVGA (render): phase phi = 4 pi f d / c for modulation frequency f. Capture k of a frame holds
// ambient + (A / 2) cos(phi + theta_k) (+ noise), rounded and clipped to the signed 11-bit range
// the sensor delivers, as 12-bit two's-complement samples in 16-bit words. The phase steps
// theta_k follow the order the depth decoder expects for each frequency. A pixel that sees
// nothing receives ambient light only (the decoder gives depth 0).
//
// VGA: see vga_model.h.

#include <cstdint>
#include <random>
#include <vector>

#include "scene.h"

namespace Korvane::vcam {

// Standard normal samples for the sensor noise: drawn once from the seed, picked per sample by
// a fast xorshift generator (a full normal draw costs ~20 ns; a VGA frame needs 3 million).
class GaussianNoise {
public:
    explicit GaussianNoise(uint32_t seed);
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return table_[state_ >> (64 - kBits)];
    }

private:
    static constexpr int kBits = 16;
    std::vector<float> table_;
    uint64_t state_;
};

class ForwardModel {
public:
    // HQVGA capture geometry.
    static constexpr uint32_t kWidth = 240;
    static constexpr uint32_t kHeight = 180;
    static constexpr uint32_t kPixels = kWidth * kHeight;
    static constexpr double kLightSpeed = 3.0e8;  // m/s, as the depth decoder uses
    static constexpr int kSampleMin = -1024;
    static constexpr int kSampleMax = 1023;
    // Cap of the received signal: far beyond every sample range (saturated either way), and it
    // keeps a surface at the camera (d -> 0) from giving an infinite signal and NaN noise.
    static constexpr double kMaxSignal = 1e9;

    // The scene's geometry: scene.width x scene.height pixels with the scene model's lens.
    explicit ForwardModel(const Scene& scene);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    size_t pixels() const { return distance_.size(); }
    double fx() const { return fx_; }  // focal length, pixels (fy equals it)
    double cx() const { return cx_; }
    double cy() const { return cy_; }

    // HQVGA coding: writes capture `phase` (0..3) at modulation `frequencyHz` into `out`
    // (pixels() words).
    void render(double frequencyHz, int phase, uint16_t* out);

    // Ground truth per pixel (row-major): radial distance and Z, the distance along the optical
    // axis (mm, 0 where nothing is seen), and reflectivity.
    const std::vector<double>& distance() const { return distance_; }
    const std::vector<double>& depthZ() const { return z_; }
    const std::vector<double>& reflectivity() const { return reflectivity_; }
    // Received signal of pixel i, sample units (0 where nothing is seen; at most kMaxSignal).
    double signal(size_t i) const {
        if (!(distance_[i] > 0))
            return 0.0;
        const double metres = distance_[i] / 1000.0;
        const double light = scene_.gain * reflectivity_[i];
        const double a = light / (metres * metres);  // inf (NaN with no light) if d^2 underflows
        return a < kMaxSignal ? a : light > 0 ? kMaxSignal : 0.0;
    }

private:
    void prepare(double frequencyHz);

    Scene scene_;
    uint32_t width_, height_;
    double fx_, cx_, cy_;
    std::vector<double> distance_;
    std::vector<double> z_;
    std::vector<double> reflectivity_;
    double prepared_frequency_ = 0.0;
    std::vector<float> mean_[4];  // noise-free sample value per phase and pixel
    std::vector<float> sigma_;    // noise standard deviation per pixel
    GaussianNoise noise_;
};

}  // namespace Korvane::vcam
