#include "hqvga_device.h"

#include <cstring>

#include "boards.h"
#include "hqvga_polar.h"

namespace Korvane {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;
constexpr float kLightSpeed = 3.0e8f;  // m/s

uint16_t loadSample(const uint8_t* capture, size_t index) {
    return static_cast<uint16_t>(capture[2 * index] | (capture[2 * index + 1] << 8));
}

}  // namespace

KorvaneDeviceHQVGA::KorvaneDeviceHQVGA(Platform p)
    : platform(p), sample_shift(boardRow(p).hqvgaSampleShift) {}

void KorvaneDeviceHQVGA::getLayouts(ImageLayout& raw, ImageLayout& output) {
    raw = ImageLayout{2, kWidth, 4 * kHeight};
    output = ImageLayout{2, kWidth, kHeight};
}

int32_t KorvaneDeviceHQVGA::init(KorvaneTOFSensor* s) {
    sensor = s;
    // The Jetson's CSI receiver delivers samples shifted up by four bits; a USB camera delivers
    // them in the low bits on every board, so shifting them would decode garbage. Decided anew
    // for each sensor: a CSI sensor after a USB one gets the board's shift back.
    sample_shift = sensor && sensor->getCameraInfo().connect == USB
                       ? uint8_t(0)
                       : boardRow(platform).hqvgaSampleShift;
    return 0;
}

int32_t KorvaneDeviceHQVGA::setControl(CameraCtrl ctrl, int32_t value) {
    if (ctrl != RANGE)
        return 1;
    const bool known = value == 2000 || value == 4000;
    {
        std::lock_guard<std::mutex> lock(settings_mutex_);
        if (known)
            mod_frequency = value == 2000 ? 75'000'000.0f : 37'500'000.0f;
        range_mm = value;
    }
    // The sensor must modulate at the frequency the conversion assumes. The CSI sensor takes
    // the range in metres, the USB sensor in millimetres; its answer does not change ours.
    if (known && sensor) {
        const bool metres = sensor->getCameraInfo().connect == CSI;
        sensor->setControl(RANGE, metres ? value / 1000 : value);
    }
    return 0;
}

int32_t KorvaneDeviceHQVGA::getControl(CameraCtrl ctrl, int32_t* value) {
    if (ctrl == RANGE) {
        std::lock_guard<std::mutex> lock(settings_mutex_);
        *value = range_mm;
        return 0;
    }
    if (!sensor)
        return 1;
    return sensor->getControl(ctrl, value);
}

bool KorvaneDeviceHQVGA::getRawImages(const uint8_t* capture, int16_t* out) {
    for (int p = 0; p < 4; ++p) {
        const size_t base = static_cast<size_t>(p) * kPixels;
        for (int r = 0; r < kHeight; ++r) {
            int16_t* line = out + (static_cast<size_t>(4 * r + p) * kWidth);
            for (int c = 0; c < kWidth; ++c) {
                line[c] = decodeSample(loadSample(capture, base + r * kWidth + c), sample_shift);
            }
        }
    }
    return true;
}

bool KorvaneDeviceHQVGA::getPhaseImage(const uint8_t* capture, float* depth, float* amplitude,
                                       float* confidence) {
    bool shortRange;
    float scale;
    {
        std::lock_guard<std::mutex> lock(settings_mutex_);
        shortRange = range_mm == 2000;
        scale = kLightSpeed / (mod_frequency * kFourPi);
    }
    const uint8_t shift = sample_shift;
    // One row at a time: decode the four phases into the vector (y, x), then phase and
    // amplitude over vector lanes (hqvga_polar.h: the same floats as atan2 and sqrt in double).
    int32_t ys[kWidth], xs[kWidth];
    float phase[kWidth];
    for (int row = 0; row < kHeight; ++row) {
        const int first = row * kWidth;
        for (int c = 0; c < kWidth; ++c) {
            const int i = first + c;
            const int32_t p0 = decodeSample(loadSample(capture, i), shift);
            const int32_t p1 = decodeSample(loadSample(capture, i + kPixels), shift);
            const int32_t p2 = decodeSample(loadSample(capture, i + 2 * kPixels), shift);
            const int32_t p3 = decodeSample(loadSample(capture, i + 3 * kPixels), shift);
            ys[c] = shortRange ? p1 - p3 : p2 - p0;
            xs[c] = shortRange ? p2 - p0 : p3 - p1;
        }
        hqvgaPolar(ys, xs, kWidth, phase, amplitude + first);
        for (int c = 0; c < kWidth; ++c) {
            const float ph = phase[c] < 0.0f ? phase[c] + kTwoPi : phase[c];
            depth[first + c] = scale * ph * 1000.0f;
            confidence[first + c] = amplitude[first + c];
        }
    }
    return true;
}

}  // namespace Korvane
