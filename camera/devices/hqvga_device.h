#pragma once
// Device model of the 240 x 180 camera: depth, amplitude and confidence from four phase images
// with a four-phase arctangent, computed in the capture thread.
//
// The capture buffer holds four phase images of 240 x 180 little-endian 16-bit samples, one
// after another, in delivery order. Output: depth in millimetres (0 .. range), amplitude and
// confidence in decoded sample units (half the magnitude of the phase vector). A pixel whose
// four phases are equal has depth 0 and amplitude 0.

#include <cstdint>
#include <mutex>

#include "korvane/device.h"

namespace Korvane {

class KorvaneDeviceHQVGA final : public KorvaneDevice {
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 180;
    static constexpr int kPixels = kWidth * kHeight;

    explicit KorvaneDeviceHQVGA(Platform platform);

    DeviceType getDeviceType() override { return HQVGA; }
    // The four phase images arrive as four driver buffers.
    int32_t framesPerRead() const override { return 4; }
    void getLayouts(ImageLayout& raw, ImageLayout& output) override;
    int32_t init(KorvaneTOFSensor* sensor) override;
    int32_t release() override { return 0; }
    int32_t prepare() override { return 0; }
    int32_t start() override { return 0; }
    int32_t stop() override { return 0; }
    int32_t setControl(CameraCtrl ctrl, int32_t value) override;
    int32_t setControlExt(CameraCtrl, const char*) override { return 1; }
    int32_t getControl(CameraCtrl ctrl, int32_t* value) override;
    int32_t getControlExt(CameraCtrl, const char**) override { return 1; }
    bool getRawImages(const uint8_t* capture, int16_t* out) override;
    bool getPhaseImage(const uint8_t* capture, float* depth, float* amplitude,
                       float* confidence) override;

    // Decodes one raw sample: the low 11 bits of (v >> shift) as a two's-complement number,
    // times 16.
    static int16_t decodeSample(uint16_t v, uint8_t shift) {
        const int32_t eleven = (v >> shift) & 0x7FF;
        return static_cast<int16_t>(((eleven ^ 0x400) - 0x400) * 16);
    }

    float modFrequencyHz() const {
        std::lock_guard<std::mutex> lock(settings_mutex_);
        return mod_frequency;
    }
    uint8_t sampleShift() const { return sample_shift; }
    Platform boardPlatform() const { return platform; }

private:
    Platform platform;
    KorvaneTOFSensor* sensor = nullptr;
    // The range may change from the caller's thread while the capture thread converts a
    // frame: both settings are read and written together under `settings_mutex_`, so a frame
    // never pairs one range's phase arrangement with the other's frequency.
    mutable std::mutex settings_mutex_;
    float mod_frequency = 37'500'000.0f;  // Hz, used for depth
    int32_t range_mm = 4000;
    uint8_t sample_shift;  // the board's hqvgaSampleShift for a CSI camera (boards.h), else 0
};

}  // namespace Korvane
