/*
 * Drives a time-of-flight camera through a table of USB library entry points: open configures and
 * reads the frame geometry, start and stop toggle streaming, and getFrame assembles several
 * captures into one caller buffer. The atomic `streaming` flag is shared between stop and
 * getFrame's loop, so a stop ends a read at its next check. Captured samples are normalised to
 * 12-bit values in 16-bit words by convert. Exposure and range are set through sensor register
 * writes, and exposure is read back from the library's configuration or, failing that, from the
 * last value written.
 */
#include "usb_sensor.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "korvane/backend_factory.h"

namespace Korvane {

const UsbLibrary& linkedUsbLibrary() {
    // A function-local static table of the linked library's functions, built once on first call;
    // C++ makes that first initialisation thread-safe.
    static const UsbLibrary library{KorvaneDefaultParam,    KorvaneOpenCamera,  KorvaneInitCamera,
                                    KorvaneGetCameraConfig, KorvaneStartCamera, KorvaneCaptureImage,
                                    KorvaneFreeImage,       KorvaneStopCamera,  KorvaneCloseCamera,
                                    KorvaneWriteSensorReg,  KorvaneGetLens,     KorvaneLastError};
    return library;
}

std::string usbLibraryLastError() {
    const UsbLibrary& lib = linkedUsbLibrary();
    // An absent lastError entry and a null text both yield an empty string.
    const char* text = lib.lastError ? lib.lastError() : nullptr;
    return text ? std::string(text) : std::string();
}

int32_t KorvaneTOFUSBSensor::getLens(SensorLens& out) {
    KorvaneLens lens{};
    // Returns -1 with `out` untouched when there is no handle, no getLens entry, or the library
    // reports a failure. Nonzero flags become true.
    if (!handle || !lib.getLens || lib.getLens(handle, &lens) != 0)
        return -1;
    out.fx = lens.fx;
    out.fy = lens.fy;
    out.cx = lens.cx;
    out.cy = lens.cy;
    out.width = lens.width;
    out.height = lens.height;
    out.radial = lens.radial != 0;
    out.from_scene = lens.fov_from_scene != 0;
    return 0;
}

std::unique_ptr<KorvaneTOFSensor> makeUsbSensor(const std::string& configPath, int32_t index) {
    return std::make_unique<KorvaneTOFUSBSensor>(configPath, index);
}

KorvaneTOFUSBSensor::KorvaneTOFUSBSensor(std::string configPath, int32_t idx,
                                         const UsbLibrary& library)
    : lib(library), config_path(std::move(configPath)), index(idx) {}

KorvaneTOFUSBSensor::~KorvaneTOFUSBSensor() {
    if (handle) {
        // The camera is stopped only while streaming, then always closed.
        if (streaming.load())
            lib.stopCamera(handle);
        lib.closeCamera(handle);
    }
}

int32_t KorvaneTOFUSBSensor::open(CameraInfo& cameraInfo) {
    // Reopening first closes the previous handle, which also stops any streaming.
    if (handle)
        close();
    KorvaneOpenParam param{};
    // Library defaults are filled first; only the index and, when a path is given, the config file
    // and its binary flag override them.
    lib.defaultParam(&param);
    param.index = index;
    if (!config_path.empty()) {
        param.config_file = config_path.c_str();
        // A path shorter than the suffix is simply not a ".bin" path.
        config_is_binary =
            config_path.size() >= 4 && config_path.compare(config_path.size() - 4, 4, ".bin") == 0;
        param.config_is_binary = config_is_binary ? 1 : 0;
    }
    if (lib.openCamera(&handle, &param) != 0 || !handle) {
        handle = nullptr;
        return -1;
    }
    // On an init or config failure the handle is closed and nulled, so later calls see a closed
    // sensor.
    if (lib.initCamera(handle) != 0) {
        lib.closeCamera(handle);
        handle = nullptr;
        return -1;
    }
    KorvaneCameraConfig config{};
    if (lib.getCameraConfig(handle, &config) != 0) {
        lib.closeCamera(handle);
        handle = nullptr;
        return -1;
    }
    bit_width = config.bit_width;
    cameraInfo.width = config.width;
    cameraInfo.height = config.height;
    cameraInfo.bit_width = config.bit_width;
    // Samples wider than 8 bits occupy two bytes; e.g. a 12-bit sensor gives bpp 2.
    cameraInfo.bpp = config.bit_width > 8 ? 2 : 1;
    info = cameraInfo;
    return 0;
}

int32_t KorvaneTOFUSBSensor::close() {
    if (handle) {
        // exchange clears the flag and reports its old value in one step, so the camera is stopped
        // at most once here.
        if (streaming.exchange(false))
            lib.stopCamera(handle);
        lib.closeCamera(handle);
        handle = nullptr;
    }
    return 0;
}

int32_t KorvaneTOFUSBSensor::start() {
    // A second start while streaming, or a start before open, returns -1.
    if (streaming.load())
        return -1;
    if (!handle)
        return -1;
    // If startCamera fails, the flag is put back, so a failed start leaves the sensor not
    // streaming.
    streaming.store(true);
    if (lib.startCamera(handle) != 0) {
        streaming.store(false);
        return -1;
    }
    return 0;
}

int32_t KorvaneTOFUSBSensor::stop() {
    // The flag is cleared before the library call, so getFrame's loop stops at its next check.
    streaming.store(false);
    if (handle)
        lib.stopCamera(handle);
    return 0;
}

void KorvaneTOFUSBSensor::convert(const KorvaneImage& image, uint16_t* out, size_t samples) const {
    const uint8_t* src = image.data;
    auto load16 = [src](size_t i) {
        return static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
    };
    // 8-bit samples are shifted up to the 12-bit range: 255 becomes 4080.
    if (bit_width == 8 && info.bpp == 1) {
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<uint16_t>(src[i] << 4);
    } else if (info.bpp == 2 && bit_width == 12) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Little-endian words on a little-endian host: a copy. The byte-wise form costs about
        // 8 instructions a sample, 25 million for a VGA raw frame.
        std::memcpy(out, src, samples * 2);
#else
        for (size_t i = 0; i < samples; ++i)
            out[i] = load16(i);
#endif
    } else if (info.bpp == 2 && bit_width > 12) {
        // Wider samples are shifted down: a 14-bit 16383 with shift 2 becomes 4095.
        const int shift = bit_width - 12;
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<uint16_t>(load16(i) >> shift);
    } else if (info.bpp == 2 && bit_width < 12) {
        // Narrower samples are shifted up: a 10-bit 1023 with shift 2 becomes 4092.
        const int shift = 12 - bit_width;
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<uint16_t>(load16(i) << shift);
    }
    // Any other combination delivers nothing.
}

int32_t KorvaneTOFUSBSensor::getFrame(uint8_t* buffer, size_t capacity, uint64_t* timestamp_ms) {
    const int32_t perRead = framesPerRead();
    // A sensor reading fewer than one capture per frame returns 0 without touching the buffer.
    if (perRead < 1)
        return 0;
    if (!handle || !buffer)
        return -1;
    // `expected` is the byte size of one capture; `position` counts 16-bit samples. E.g. 320 x 240
    // at bpp 2 expects 153600 bytes, and four captures need a capacity of 614400.
    const size_t samples = static_cast<size_t>(info.width) * info.height;
    const size_t expected = samples * info.bpp;
    size_t position = 0;  // output position, samples
    uint64_t lastTime = 0;
    int restarts = 0;
    for (int attempt = 0; attempt < perRead && streaming.load(); ++attempt) {
        // A failed capture uses up an attempt without advancing `position`.
        if (lib.captureImage(handle, &frame, kCaptureTimeoutMs) != 0)
            continue;
        // A time gap of at least kFrameGap between consecutive captures restarts the frame. This
        // capture becomes its first, and the loop's increment makes the next attempt number 1.
        if (position != 0 && frame.time - lastTime >= kFrameGap) {
            if (++restarts > kMaxRestarts) {
                lib.freeImage(handle, &frame);
                return -1;
            }
            position = 0;
            attempt = 0;
        }
        if (frame.size != expected) {
            lib.freeImage(handle, &frame);
            return -1;
        }
        // Each capture occupies `samples` 16-bit words; never write past the capture buffer.
        if ((position + samples) * 2 > capacity) {
            lib.freeImage(handle, &frame);
            return -1;
        }
        convert(frame, reinterpret_cast<uint16_t*>(buffer) + position, samples);
        lastTime = frame.time;
        lib.freeImage(handle, &frame);
        position += samples;
    }
    // A frame short of captures (time-outs, or stop while reading) would pair fresh phases with
    // the previous frame's: drop it rather than deliver mixed data.
    if (position != samples * static_cast<size_t>(perRead))
        return -1;
    // The timestamp is that of the last capture in the frame.
    if (timestamp_ms)
        *timestamp_ms = lastTime;
    return 0;
}

int32_t KorvaneTOFUSBSensor::setControl(CameraCtrl ctrl, int32_t value) {
    if (ctrl == EXPOSURE) {
        // A non-positive exposure returns 1 without touching the sensor, and the value is stored
        // only after the register write succeeds.
        if (value <= 0)
            return 1;
        if (!handle)
            return -1;
        if (lib.writeSensorReg(handle, KORVANE_EVK_REG_INTEGRATION_US,
                               static_cast<uint32_t>(value)) != 0)
            return -1;
        exposure_us.store(value);
        return 0;
    }
    // Controls other than exposure and range return 1.
    if (ctrl != RANGE)
        return 1;
    if (!handle)
        return -1;
    struct Reg {
        uint32_t address, shortRange, longRange;
    };
    static constexpr Reg kRegs[] = {
        {0x216C, 8, 16}, {0x2179, 10, 14}, {0x217A, 14, 22}, {0x217B, 18, 30}};
    // A value of exactly 2000 selects the short-range values and anything else the long-range
    // ones. Write results are not checked, so the call returns 0 whenever a handle exists.
    for (const Reg& r : kRegs) {
        lib.writeSensorReg(handle, r.address, value == 2000 ? r.shortRange : r.longRange);
    }
    return 0;
}

int32_t KorvaneTOFUSBSensor::getControl(CameraCtrl ctrl, int32_t* value) {
    // 4 is returned for any control but exposure or for a null output.
    if (ctrl != EXPOSURE || !value)
        return 4;
    KorvaneCameraConfig config{};
    // The library's reported integration time is preferred when it is nonzero and fits an int32_t.
    if (handle && lib.getCameraConfig(handle, &config) == 0 && config.integration_us != 0 &&
        config.integration_us <= uint32_t(INT32_MAX)) {
        *value = static_cast<int32_t>(config.integration_us);
        return 0;
    }
    // Otherwise the last successfully written exposure is used; 0 means none was written, which
    // gives 4.
    const int32_t written = exposure_us.load();
    if (written == 0)
        return 4;
    *value = written;
    return 0;
}

}  // namespace Korvane
