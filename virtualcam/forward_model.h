#pragma once
// Physical forward model of the virtual HQVGA camera.
//
// Per pixel, a ray from the camera centre meets the nearest surface of the scene; its radial
// distance d (mm) and reflectivity r give a received signal A = gain * r / (d / 1000 mm)^2
// (sample units) and a phase phi = 4 pi f d / c for modulation frequency f. Capture k of a
// frame holds ambient + (A / 2) cos(phi + theta_k) (+ noise), rounded and clipped to the
// signed 11-bit range the sensor delivers, as 12-bit two's-complement samples in 16-bit words.
// The phase steps theta_k follow the order the depth decoder expects for each frequency.
// A pixel that sees nothing receives ambient light only (the decoder gives depth 0).

#include <cstdint>
#include <random>
#include <vector>

#include "scene.h"

namespace Korvane::vcam {

class ForwardModel {
public:
    static constexpr uint32_t kWidth = 240;
    static constexpr uint32_t kHeight = 180;
    static constexpr uint32_t kPixels = kWidth * kHeight;
    static constexpr double kLightSpeed = 3.0e8;  // m/s, as the depth decoder uses
    static constexpr int kSampleMin = -1024;
    static constexpr int kSampleMax = 1023;

    explicit ForwardModel(const Scene& scene);

    // Writes capture `phase` (0..3) at modulation `frequencyHz` into `out` (kPixels words).
    void render(double frequencyHz, int phase, uint16_t* out);

    // Ground truth: radial distance (mm, 0 where nothing is seen) and reflectivity per pixel.
    const std::vector<double>& distance() const { return distance_; }
    const std::vector<double>& reflectivity() const { return reflectivity_; }

private:
    void prepare(double frequencyHz);

    Scene scene_;
    std::vector<double> distance_;
    std::vector<double> reflectivity_;
    double prepared_frequency_ = 0.0;
    std::vector<float> mean_[4];  // noise-free sample value per phase and pixel
    std::vector<float> sigma_;    // noise standard deviation per pixel
    // Noise: standard normal samples drawn once from the seed, picked per pixel by a fast
    // xorshift generator (a capture needs 43200 of them; a full normal draw each costs ~20 ns).
    std::vector<float> gaussian_;
    uint64_t state_;
};

}  // namespace Korvane::vcam
