#include "vga_model.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "phase_synth.h"

namespace Korvane::vcam {

namespace {

constexpr int kGrayIndex = 4;
constexpr int kBackgroundIndex = 9;
constexpr double kBaseMHz = 960.0;

// The record of a sub-image of a MIPI frame modulated at `mhz`.
EmbeddedFields record(double mhz, uint32_t frameNumber, uint16_t integrationCount) {
    EmbeddedFields f;
    f.pllPrediv = 0;
    f.pllFbdiv = 48;
    f.clockCode = 100;  // with the dividers above: 960 MHz
    f.depthMapCnt = static_cast<uint16_t>(frameNumber);
    f.freqSel = 3;  // base / 4 / divider
    f.modFreq = static_cast<uint8_t>(std::lround(kBaseMHz * 0.25 / mhz));
    f.intDuty = integrationCount;
    f.xStart = f.yStart = 0;
    f.xStep = f.yStep = 1;
    f.tsensor = 40;
    f.driverByte84 = 0x01;  // 0x179 * 0.1852 - 29.815 = 40.0 degrees C
    f.driverByte85 = 0x79;
    return f;
}

uint16_t clip12(double v) {
    return static_cast<uint16_t>(std::clamp(std::floor(v + 0.5), 0.0, 4095.0));
}

}  // namespace

VgaModel::VgaModel(const Scene& scene)
    : scene_(scene),
      truth_(scene),
      builder_(static_cast<uint16_t>(truth_.width()), static_cast<uint16_t>(truth_.height()),
               scene.double_frequency ? 10 : 5, EbdPlacement::AddInfoAfterImage,
               truth_.width() * 2),
      noise_(scene.seed),
      ring_frames_(scene.noise ? std::min(scene.ring_frames, kMaxRingFrames) : 0) {
    expose(kDefaultIntegrationUs);
}

void VgaModel::expose(uint32_t integrationUs) {
    if (integrationUs == exposed_us_)
        return;
    exposed_us_ = integrationUs;
    // The light collected grows with the integration time; 1.0 exactly at the default, so the
    // default frames are those of the scene's figures.
    const double scale = double(integrationUs) / kDefaultIntegrationUs;
    const double ambient = scene_.ambient * scale;
    const size_t n = truth_.pixels();
    std::vector<float> dist(n), amp(n), offset(n, float(kZero));
    std::vector<uint16_t> gray(n), background(n);
    sigma_signal_.resize(n);
    sigma_ambient_.resize(n);
    const double read2 = scene_.read_noise * scene_.read_noise;
    for (size_t i = 0; i < n; ++i) {
        const double a = truth_.signal(i) * scale;
        dist[i] = static_cast<float>(truth_.distance()[i]);
        amp[i] = static_cast<float>(a);
        gray[i] = clip12(kZero + ambient + a);
        background[i] = clip12(kZero + ambient);
        sigma_signal_[i] = static_cast<float>(std::sqrt(read2 + 0.05 * (a + ambient)));
        sigma_ambient_[i] = static_cast<float>(std::sqrt(read2 + 0.05 * ambient));
    }
    // The scene does not move: the noise-free phases are synthesised once per frequency and
    // integration time (the synthesiser clips to 0 .. 4095: saturation).
    const int frames = scene_.double_frequency ? 2 : 1;
    for (int m = 0; m < frames; ++m) {
        const int first = 5 * m;
        uint16_t* phases[4];
        for (int k = 0; k < 4; ++k)
            phases[k] = builder_.imageData(first + k);
        PhaseSynthParams p;
        p.dFreqMHz = frequencyMHz(first);
        synthesizePhases(dist.data(), amp.data(), offset.data(), static_cast<int>(truth_.width()),
                         static_cast<int>(truth_.height()), p, phases);
    }
    builder_.setImage(kGrayIndex, gray);
    if (scene_.double_frequency)
        builder_.setImage(kBackgroundIndex, background);
}

void VgaModel::render(uint32_t frameNumber, char* out, uint32_t integrationUs) {
    integrationUs = std::clamp<uint32_t>(integrationUs, 1, kMaxIntegrationUs);
    expose(integrationUs);
    const auto count = static_cast<uint16_t>(integrationUs * kCountsPerUs);
    for (int k = 0; k < subImages(); ++k)
        builder_.setRecord(k, record(frequencyMHz(k), frameNumber, count));
    builder_.buildInto(out);
    if (scene_.noise)
        addNoise(out);
}

void VgaModel::capture(uint32_t frameNumber, char* out, uint32_t integrationUs) {
    if (ring_frames_ == 0) {
        render(frameNumber, out, integrationUs);
        return;
    }
    integrationUs = std::clamp<uint32_t>(integrationUs, 1, kMaxIntegrationUs);
    if (integrationUs != ring_us_) {
        // Frames of another exposure: start the ring again (the noise generator goes on, so
        // the new frames draw new noise).
        ring_us_ = integrationUs;
        ring_filled_ = 0;
        ring_next_ = 0;
    }
    if (!ring_.frames && !ring_.map(ringBytes())) {
        // No memory for the ring: every frame is rendered, as without one.
        ring_frames_ = 0;
        render(frameNumber, out, integrationUs);
        return;
    }
    const size_t bytes = frameBytes();
    char* slot = ring_.frames + ring_next_ * bytes;
    if (ring_next_ >= ring_filled_) {
        render(frameNumber, slot, integrationUs);
        ring_filled_ = ring_next_ + 1;
        std::memcpy(out, slot, bytes);
    } else {
        std::memcpy(out, slot, bytes);
        writeRecords(frameNumber, out, integrationUs);
    }
    ring_next_ = (ring_next_ + 1) % ring_frames_;
}

VgaModel::RingMemory::~RingMemory() {
    if (frames)
        ::munmap(frames, bytes);
}

bool VgaModel::RingMemory::map(size_t size) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // resident now, not page by page as the first pass fills it
#endif
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED)
        return false;
    frames = static_cast<char*>(p);
    bytes = size;
    return true;
}

void VgaModel::writeRecords(uint32_t frameNumber, char* out, uint32_t integrationUs) const {
    const auto count = static_cast<uint16_t>(integrationUs * kCountsPerUs);
    const size_t pixelBytes = truth_.pixels() * 2;
    const size_t lineBytes = size_t(truth_.width()) * 2;
    for (int k = 0; k < subImages(); ++k) {
        // The sub-image's information line: one little-endian sample per record byte; the rest
        // of the line stays zero, as rendered.
        auto* line = reinterpret_cast<uint8_t*>(out) + k * (pixelBytes + lineBytes) + pixelBytes;
        const auto rec = encodeEmbeddedRecord(record(frequencyMHz(k), frameNumber, count));
        for (size_t i = 0; i < rec.size(); ++i) {
            line[2 * i] = rec[i];
            line[2 * i + 1] = 0;
        }
    }
}

void VgaModel::addNoise(char* frame) {
    const size_t n = truth_.pixels();
    const size_t stride = n + truth_.width();  // a sub-image and its information line, samples
    // The capture buffer holds little-endian 16-bit samples, aligned (it comes from new[]).
    auto* samples = reinterpret_cast<uint16_t*>(frame);
    for (int k = 0; k < subImages(); ++k) {
        uint16_t* img = samples + k * stride;
        const float* sigma = k == kBackgroundIndex ? sigma_ambient_.data() : sigma_signal_.data();
        for (size_t i = 0; i < n; ++i) {
            const float v = std::clamp(float(img[i]) + sigma[i] * noise_.next(), 0.0f, 4095.0f);
            img[i] = static_cast<uint16_t>(v + 0.5f);
        }
    }
}

}  // namespace Korvane::vcam
