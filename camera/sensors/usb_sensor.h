#pragma once
// Sensor back end of a time-of-flight camera attached over USB, driven through the camera
// maker's USB library (libkorvane_evk_sdk).
//
// One getFrame call reads framesPerRead() captures (4 phase images on the HQVGA camera) one
// after another into the capture buffer as 12-bit samples in 16-bit words. Captures of one
// frame arrive close together: a capture 6 or more library time units (milliseconds) after the
// previous one starts the frame again, so a frame never mixes phases of two exposures.
//
// Threading: getFrame runs in the capture thread; setControl may run in the caller's thread at
// the same time and goes straight to the library, which accepts register writes during a
// capture. `streaming` is atomic because stop may come while getFrame loops.

#include <atomic>
#include <cstdint>
#include <string>

#include "korvane/sensor.h"
#include "korvane_evk_sdk.h"

namespace Korvane {

// The USB library functions the back end calls; tests replace them with a scripted double.
struct UsbLibrary {
    int (*defaultParam)(KorvaneOpenParam*);
    int (*openCamera)(KorvaneHandle*, const KorvaneOpenParam*);
    int (*initCamera)(KorvaneHandle);
    int (*getCameraConfig)(KorvaneHandle, KorvaneCameraConfig*);
    int (*startCamera)(KorvaneHandle);
    int (*captureImage)(KorvaneHandle, KorvaneImage*, uint32_t);
    int (*freeImage)(KorvaneHandle, KorvaneImage*);
    int (*stopCamera)(KorvaneHandle);
    int (*closeCamera)(KorvaneHandle);
    int (*writeSensorReg)(KorvaneHandle, uint32_t, uint32_t);
    // Optional (null: the library does not tell): the lens of an opened camera, and the text
    // of the last failed open in the calling thread.
    int (*getLens)(KorvaneHandle, KorvaneLens*) = nullptr;
    const char* (*lastError)() = nullptr;
};

// The library linked into this build.
const UsbLibrary& linkedUsbLibrary();

class KorvaneTOFUSBSensor final : public KorvaneTOFSensor {
public:
    static constexpr uint32_t kCaptureTimeoutMs = 2000;
    // Captures of one frame are at most this far apart (library time units).
    static constexpr uint64_t kFrameGap = 6;
    // Frame restarts one getFrame call tolerates before it gives up with -1, so that a camera
    // whose captures always arrive far apart cannot keep the capture thread from stopping.
    static constexpr int kMaxRestarts = 16;

    KorvaneTOFUSBSensor(std::string configPath, int32_t index,
                        const UsbLibrary& library = linkedUsbLibrary());
    ~KorvaneTOFUSBSensor() override;

    int32_t open(CameraInfo& info) override;
    int32_t close() override;
    int32_t start() override;
    int32_t stop() override;
    CameraInfo getCameraInfo() override { return info; }
    int32_t getFrame(uint8_t* buffer, size_t capacity, uint64_t* timestamp_ms) override;
    // RANGE (millimetres): 2000 selects the 2 m modulation, anything else the 4 m one.
    // EXPOSURE (microseconds, > 0): written to the integration-time register; -1 when the
    // library refuses the value. Other controls: 1.
    int32_t setControl(CameraCtrl ctrl, int32_t value) override;
    // EXPOSURE: the integration time the camera reports in its configuration, else the last
    // one written (4 when neither is known). Other controls: 4, `value` untouched.
    int32_t getControl(CameraCtrl ctrl, int32_t* value) override;
    // The library's lens of the opened camera; -1 when it knows none (a replayed recording).
    int32_t getLens(SensorLens& lens) override;

    bool configIsBinary() const { return config_is_binary; }

private:
    void convert(const KorvaneImage& image, uint16_t* out, size_t samples) const;

    const UsbLibrary& lib;
    KorvaneHandle handle = nullptr;
    KorvaneImage frame{};
    std::atomic<bool> streaming{false};
    CameraInfo info{};
    std::string config_path;
    int32_t index;
    bool config_is_binary = false;
    uint8_t bit_width = 0;
    std::atomic<int32_t> exposure_us{0};  // last integration time written, 0 none
};

}  // namespace Korvane
