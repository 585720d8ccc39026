/*
 * Builds double-frequency VGA raw frames for the tests. Phase images are synthesized from
 * per-pixel distance and amplitude at 120 and 20 MHz. Constant gray and background images are
 * added, with one embedded record per sub-image. The raw-frame builder assembles them into one
 * buffer.
 */
#include "vga_frames.h"

#include <cmath>

#include <korvane/rawframe_builder.h>
#include <phase_synth.h>

namespace KorvaneTest {

// The folder is fixed when the tests are built, through KORVANE_TEST_VGA_CONFIG_DIR.
const char* VgaConfigDir() {
    return KORVANE_TEST_VGA_CONFIG_DIR;
}

// Example: pixel (0, 0) gives dx = -320 / 528 ≈ -0.606 and dy = -240 / 528 ≈ -0.455, so
// sqrt(1.574) ≈ 1.255, and a plane at z = 1000 lies about 1254.6 mm along the ray.
float VgaRayDistance(int x, int y, double z) {
    const double f = 528.0;
    const double dx = (x - kVgaWidth / 2.0) / f;
    const double dy = (y - kVgaHeight / 2.0) / f;
    return static_cast<float>(z * std::sqrt(1.0 + dx * dx + dy * dy));
}

std::vector<char> VgaDoubleFreqFrame(const std::vector<float>& distMM,
                                     const std::vector<float>& amp, double noiseSigma,
                                     uint32_t seed, uint16_t depthMapCnt) {
    // Wrong input sizes give an empty frame, the same result as a failed synthesis.
    if (distMM.size() != kVgaPixels || amp.size() != kVgaPixels)
        return {};
    const std::vector<float> offset(kVgaPixels, 2048.0f);
    Korvane::RawFrameBuilder b(kVgaWidth, kVgaHeight, 10, Korvane::EbdPlacement::AddInfoAfterImage,
                               uint32_t(kVgaWidth) * 2);
    const double freqs[2] = {120.0, 20.0};
    for (int fr = 0; fr < 2; ++fr) {
        std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(kVgaPixels));
        uint16_t* pp[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
        Korvane::PhaseSynthParams p;
        p.dFreqMHz = freqs[fr];
        if (noiseSigma > 0.0) {
            p.dNoiseSigma = noiseSigma;
            // Each frequency gets seed + fr, so the two phase sets draw separate noise streams;
            // without noise the seed stays at its default.
            p.uiSeed = seed + static_cast<uint32_t>(fr);
        }
        if (!Korvane::synthesizePhases(distMM.data(), amp.data(), offset.data(), kVgaWidth,
                                       kVgaHeight, p, pp))
            return {};
        // Slot 5 * fr + k puts the 120 MHz phases in 0..3 and the 20 MHz phases in 5..8, leaving
        // slots 4 and 9 for gray and background.
        for (int k = 0; k < 4; ++k)
            b.setImage(5 * fr + k, ph[size_t(k)]);
    }
    b.fillImage(4, 2048 + 300);
    b.fillImage(9, 2048 + 100);
    Korvane::EmbeddedFields rec;
    rec.intDuty = 1000;
    rec.depthMapCnt = depthMapCnt;
    // Every sub-image carries the same record, so its duty and depth-map count agree across the
    // frame.
    for (int k = 0; k < 10; ++k)
        b.setRecord(k, rec);
    return b.build().whole;
}

}  // namespace KorvaneTest
