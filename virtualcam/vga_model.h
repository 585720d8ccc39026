#pragma once
// The virtual VGA camera's raw frames: the scene's geometry and signal (ForwardModel), coded as
// the QYF7391 sends them, one whole raw frame per capture.
//
// Layout (width W, sub-image height H, W x R samples with R = 10 (H + 1) or 5 (H + 1)):
// double frequency (sub mode 11): MIPI frame 0 holds four phases at 120 MHz and the gray image,
// frame 1 four phases at 20 MHz and the background; single frequency (sub mode 2): four phases
// at 120 MHz and the gray image. Every sub-image is followed by one information line carrying
// its 116-byte record, one sample per record byte. Samples are 12-bit codes in little-endian
// 16-bit words, not byte-swapped.
//
// Coding of a pixel with radial distance d and signal A (LSB, ForwardModel::signal):
// phase k = 2048 + A cos(phi + k pi / 2), phi = 2 pi d / range(f) (the phase synthesiser, so
// that d31 = p0 - p2 and d42 = p3 - p1 decode to d modulo the range); gray = 2048 + ambient + A;
// background = 2048 + ambient. Noise (scene `noise`): Gaussian with standard deviation
// sqrt(read_noise^2 + 0.05 * (A + ambient)) (background: without A), then rounded and clipped to
// 0 .. 4095 like every sample.
//
// Integration time t (microseconds, default 1000): the light collected, A and ambient alike,
// grows in proportion to t (A and ambient above are those at 1000 us), shot noise with it;
// samples saturate at the converter's full scale (4095, and 0 for the opposite phase). The
// records carry the integration count of t (24 counts per microsecond).
//
// Records: base 960 MHz (clock code 100, pre-divider 0, feedback divider 48), selector 3 with
// divider 2 (120 MHz) or 12 (20 MHz), the MIPI frame's frequency on each sub-image, integration
// count 24 t (24000 at 1000 us), window at the origin with steps 1, mirror and phase mode off,
// sensor temperature code 40 and laser-driver bytes 0x01 0x79 (40.0 degrees C by the default driver
// formula), the frame number counting from 0.
//
// Frame ring (capture(), the camera's path): synthesising the noise of a VGA frame costs about
// 12 ms of CPU, as much as the SDK's whole processing of it. With noise on and a ring of N
// frames (Scene::ring_frames), the first N captures are rendered as render() does, straight
// into the ring, and later ones replay them in turn, each with the records of its own frame
// number: the first N frames are exactly those render() gives, and the noise of any N
// consecutive frames is independent. The ring is refilled from the next frame on whenever
// something that feeds the synthesis changes (the integration time; the scene, lens, mode and
// seed are fixed for the model's life). Without noise every frame is the same image, so
// render() is as cheap as a replay and no ring is kept.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "forward_model.h"
#include "korvane/rawframe_builder.h"
#include "scene.h"

namespace Korvane::vcam {

class VgaModel {
public:
    static constexpr double kHighMHz = 120.0;             // frame 0's phases
    static constexpr double kLowMHz = 20.0;               // frame 1's phases (double frequency)
    static constexpr uint16_t kIntegrationCount = 24000;  // 1000 us at 960 MHz
    static constexpr uint32_t kDefaultIntegrationUs = 1000;
    static constexpr uint32_t kCountsPerUs = 24;
    static constexpr uint32_t kMaxIntegrationUs = 65535 / kCountsPerUs;  // 2730: count in 16 bits
    static constexpr uint16_t kZero = 2048;                              // sample of no signal

    // `scene.model` must be CameraModel::VGA.
    explicit VgaModel(const Scene& scene);

    uint32_t width() const { return truth_.width(); }
    uint32_t subImageHeight() const { return truth_.height(); }
    uint32_t rows() const { return subImages() * (truth_.height() + 1); }  // R
    int subImages() const { return builder_.subImages(); }
    size_t frameBytes() const { return builder_.frameBytes(); }
    bool doubleFrequency() const { return scene_.double_frequency; }
    // Modulation of sub-image k's MIPI frame, MHz.
    double frequencyMHz(int k) const { return k < 5 ? kHighMHz : kLowMHz; }

    // Writes raw frame `frameNumber` (frameBytes() bytes) into `out`, exposed for
    // `integrationUs` (1 .. kMaxIntegrationUs), with a new noise draw.
    void render(uint32_t frameNumber, char* out, uint32_t integrationUs = kDefaultIntegrationUs);
    // As render(), from the frame ring (above) when the model keeps one.
    void capture(uint32_t frameNumber, char* out, uint32_t integrationUs = kDefaultIntegrationUs);
    // Frames the ring holds (0: every capture is rendered) and the memory it takes, bytes,
    // from the first capture on.
    uint32_t ringFrames() const { return ring_frames_; }
    size_t ringBytes() const { return size_t(ring_frames_) * frameBytes(); }

    // Geometry, truth (radial distance, Z) and signal per pixel.
    const ForwardModel& truth() const { return truth_; }

private:
    void addNoise(char* frame);
    // Rewrites the information lines of frame `out` with the records of `frameNumber`.
    void writeRecords(uint32_t frameNumber, char* out, uint32_t integrationUs) const;
    // Synthesises the noise-free sub-images and the noise levels for `integrationUs`.
    void expose(uint32_t integrationUs);

    Scene scene_;
    ForwardModel truth_;
    RawFrameBuilder builder_;
    GaussianNoise noise_;
    std::vector<float> sigma_signal_;   // noise of phase and gray samples per pixel
    std::vector<float> sigma_ambient_;  // noise of background samples per pixel
    uint32_t exposed_us_ = 0;           // integration time the sub-images are synthesised for
    // The ring's frames: anonymous memory mapped whole, pages populated, at the first capture,
    // so the stream's memory does not grow as the ring fills; unmapped with the model.
    struct RingMemory {
        RingMemory() = default;
        RingMemory(const RingMemory&) = delete;
        RingMemory& operator=(const RingMemory&) = delete;
        ~RingMemory();
        bool map(size_t size);  // false: no memory
        char* frames = nullptr;
        size_t bytes = 0;
    };

    uint32_t ring_frames_;              // 0: no ring (or no memory for it)
    RingMemory ring_;
    uint32_t ring_filled_ = 0;          // frames rendered into the ring since it was (re)started
    uint32_t ring_next_ = 0;            // the slot of the next capture
    uint32_t ring_us_ = 0;              // integration time of the ring's frames
};

}  // namespace Korvane::vcam
