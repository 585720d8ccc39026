#include "devices/vga_device.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "devices/vga_default_texts.h"
#include "korvane/backend_factory.h"
#include "platform/system_api.h"

namespace Korvane {

const QySdkLibrary& linkedQySdkLibrary() {
    static const QySdkLibrary library{
        QySDKCreate, QySDKDestroy, QySDKInit, QySDKSetCaliData, QySDKSetConfig, QySDKStart,
        QySDKSetSingleFreq, QySDKIsSingleFreq, QySDKGetPhaseImage,
        // auto exposure
        QySDKSetAutoExposure, QySDKGetAutoExposure, QySDKGetAEIntTime};
    return library;
}

KorvaneDeviceVGA::KorvaneDeviceVGA(Platform board, const QySdkLibrary& library, LogSink log)
    : platform(board), lib(library), log_(std::move(log)) {}

KorvaneDeviceVGA::~KorvaneDeviceVGA() {
    // Only one library handle may be alive in a process: a device dropped without release
    // (a camera opened again) must not keep the next device from creating its own.
    if (sdk)
        lib.destroy(&sdk);
}

void KorvaneDeviceVGA::fail(const std::string& message) const {
    if (log_) {
        log_(message);
    } else {
        std::fprintf(stderr, "VGA device: %s\n", message.c_str());
    }
}

int32_t KorvaneDeviceVGA::maxFrameRate(int32_t w, int32_t h, bool single) {
    if (w == 640 && h == 480)
        return single ? 41 : 23;
    if (w == 320 && h == 240)
        return single ? 61 : 36;
    return 0;
}

void KorvaneDeviceVGA::getLayouts(ImageLayout& raw, ImageLayout& output) {
    raw.bytes_per_sample = 2;
    raw.width = frozen_width;
    raw.height = frozen_rows;
    output.width = frozen_width;
    output.height = frozen_height;
}

int32_t KorvaneDeviceVGA::init(KorvaneTOFSensor* s) {
    if (!s)
        return KorvaneInvalidParameter;
    sensor = s;
    if (sdk)
        lib.destroy(&sdk);
    return lib.create(&sdk) ? KorvaneSuccess : KorvaneUnkownError;
}

int32_t KorvaneDeviceVGA::release() {
    // The library's destroy joins its two workers; nothing in flight needs a pause first (the
    // camera joined its capture thread before releasing the device).
    streaming = false;
    lib.destroy(&sdk);
    return KorvaneSuccess;
}

int32_t KorvaneDeviceVGA::prepare() {
    frozen_width = width;
    frozen_height = height;
    frozen_single = sdk && lib.isSingleFreq(sdk);
    frozen_rows = rawRows(frozen_height, frozen_single);
    if (sensor) {
        // A USB camera refuses format controls; its geometry is checked at start instead.
        sensor->setControl(FMT_WIDTH, frozen_width);
        sensor->setControl(FMT_HEIGHT, frozen_rows);
    }
    return KorvaneSuccess;
}

int32_t KorvaneDeviceVGA::start() {
    streaming = false;
    if (!sensor) {
        fail("start without a sensor (init did not succeed)");
        return KorvaneUnkownError;
    }
    if (!sdk) {
        fail("the processing library was released after a failed start; open the camera again");
        return KorvaneUnkownError;
    }
    // The library cuts the frame by the size it is given: a capture of another size would be
    // read past its end or cut in the wrong places.
    const CameraInfo captured = sensor->getCameraInfo();
    if (static_cast<int64_t>(captured.width) != frozen_width ||
        static_cast<int64_t>(captured.height) != frozen_rows) {
        fail("the sensor captures " + std::to_string(captured.width) + " x " +
             std::to_string(captured.height) + " samples, but " + std::to_string(frozen_width) +
             " x " + std::to_string(frozen_height) + (frozen_single ? " single" : " double") +
             "-frequency depth needs " + std::to_string(frozen_width) + " x " +
             std::to_string(frozen_rows));
        return KorvaneUnkownError;
    }
    if (writeDefaultFiles() != 0)
        return KorvaneUnkownError;
    if (!lib.init(sdk, frozen_width, frozen_height)) {
        fail("the processing library refused " + std::to_string(frozen_width) + " x " +
             std::to_string(frozen_height) + "; open the camera again");
        lib.destroy(&sdk);
        return KorvaneUnkownError;
    }
    passCalibration();
    if (!config_dir.empty())
        lib.setConfig(sdk, config_dir.c_str());
    if (!lib.start(sdk)) {
        fail(
            "the processing library did not start (configuration in " +
            (config_dir.empty() ? std::string("the working directory") : "\"" + config_dir + "\"") +
            "); open the camera again");
        lib.destroy(&sdk);
        return KorvaneUnkownError;
    }
    {
        // The first proposal of this run is written whatever the sensor held before.
        std::lock_guard<std::mutex> lock(exposure_mutex);
        applied_us = 0;
        refused_us = 0;
    }
    streaming = true;
    return KorvaneSuccess;
}

int32_t KorvaneDeviceVGA::writeIntegrationTime(int32_t us) {
    const int32_t result = sensor->setControl(EXPOSURE, us);
    if (result == 0)
        applied_us = us;
    return result;
}

void KorvaneDeviceVGA::applyAutoExposure() {
    if (!sensor || !sdk)
        return;
    std::lock_guard<std::mutex> lock(exposure_mutex);
    uint32_t us[6] = {};
    if (!lib.getAEIntTime(sdk, us, 6))
        return;
    // The library clamps its proposals to the sensor's range; anything else is not a time.
    if (us[0] < uint32_t(kMinIntegrationUs) || us[0] > uint32_t(kMaxIntegrationUs))
        return;
    const auto t = static_cast<int32_t>(us[0]);
    if (t == applied_us || t == refused_us)
        return;
    const int32_t result = writeIntegrationTime(t);
    if (result != 0) {
        // Told once per refused value, not on every frame.
        refused_us = t;
        fail("auto exposure: the sensor refused the integration time " + std::to_string(t) +
             " us (result " + std::to_string(result) + "); it keeps its current time");
        return;
    }
    refused_us = 0;
}

int32_t KorvaneDeviceVGA::writeDefaultFiles() {
    for (const DefaultConfigText& text : kDefaultConfigTexts) {
        UniqueFd fd(sys().open(text.name, O_WRONLY | O_CREAT | O_TRUNC));
        size_t done = 0;
        int error = fd.valid() ? 0 : errno;
        while (error == 0 && done < text.size) {
            const ssize_t n = sys().write(fd.get(), text.bytes + done, text.size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // A delayed write error (a full disk on some file systems) shows only at close.
        if (fd.valid() && sys().close(fd.release()) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            fail(std::string("cannot write the default configuration file \"") + text.name +
                 "\" into the working directory: " + std::strerror(error));
            return KorvaneUnkownError;
        }
    }
    return KorvaneSuccess;
}

void KorvaneDeviceVGA::passCalibration() {
    UniqueFd fd(sys().open(kCaliFile, O_RDONLY));
    if (!fd.valid()) {
        // A missing file is the usual case: the library then uses its own sources.
        if (errno != ENOENT)
            fail(std::string("cannot open \"") + kCaliFile + "\": " + std::strerror(errno));
        return;
    }
    struct stat st {};
    if (sys().fstat(fd.get(), &st) != 0) {
        fail(std::string("cannot read \"") + kCaliFile + "\": " + std::strerror(errno));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(std::string("\"") + kCaliFile + "\" is not a regular file; not passed");
        return;
    }
    if (st.st_size == 0)
        return;
    if (static_cast<uint64_t>(st.st_size) > std::numeric_limits<uint32_t>::max()) {
        fail(std::string("\"") + kCaliFile + "\" is too large (" + std::to_string(st.st_size) +
             " bytes); not passed");
        return;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* map = sys().mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED) {
        fail(std::string("cannot map \"") + kCaliFile + "\": " + std::strerror(errno));
        return;
    }
    // The library copies the bytes: the mapping and the descriptor go right away.
    if (!lib.setCaliData(sdk, static_cast<const uint8_t*>(map), static_cast<uint32_t>(size)))
        fail(std::string("the processing library refused \"") + kCaliFile + "\" (" +
             std::to_string(size) + " bytes); depth runs without it");
    sys().munmap(map, size);
}

int32_t KorvaneDeviceVGA::stop() {
    streaming = false;
    return KorvaneSuccess;
}

bool KorvaneDeviceVGA::reportedSingle() {
    if (streaming)
        return frozen_single;
    return sdk && lib.isSingleFreq(sdk);
}

int32_t KorvaneDeviceVGA::setControl(CameraCtrl ctrl, int32_t value) {
    switch (ctrl) {
        case FMT_WIDTH:
            if (value != 640 && value != 320)
                return KorvaneInvalidParameter;
            width = value;
            return KorvaneSuccess;
        case FMT_HEIGHT:
            if (value != 480 && value != 240)
                return KorvaneInvalidParameter;
            height = value;
            return KorvaneSuccess;
        case MODE:
            if (value != 0 && value != 1)
                return KorvaneInvalidParameter;
            // A released handle cannot record the request: saying success would lose it.
            if (!sdk)
                return KorvaneUnkownError;
            lib.setSingleFreq(sdk, value == 0 ? 1 : 0);
            return KorvaneSuccess;
        case FRAME_MODE:
            return KorvaneNotImplemented;
        case AUTO_EXPOSURE: {
            if (value != 0 && value != 1)
                return KorvaneInvalidParameter;
            if (!sdk)
                return KorvaneUnkownError;
            std::lock_guard<std::mutex> lock(exposure_mutex);
            return lib.setAutoExposure(sdk, static_cast<uint8_t>(value)) ? KorvaneSuccess
                                                                         : KorvaneUnkownError;
        }
        case EXPOSURE: {
            if (value < kMinIntegrationUs || value > kMaxIntegrationUs) {
                fail("integration time " + std::to_string(value) + " us is outside the sensor's " +
                     std::to_string(kMinIntegrationUs) + " .. " +
                     std::to_string(kMaxIntegrationUs) + " us; nothing written");
                return KorvaneInvalidParameter;
            }
            if (!sensor)
                return KorvaneUnkownError;
            std::lock_guard<std::mutex> lock(exposure_mutex);
            // A manual time ends auto exposure first, so no proposal follows it.
            if (sdk)
                lib.setAutoExposure(sdk, 0);
            const int32_t result = writeIntegrationTime(value);
            if (result != 0)
                fail("the sensor refused the integration time " + std::to_string(value) +
                     " us (result " + std::to_string(result) + ")");
            return result;
        }
        case FRAME_RATE: {
            if (!sensor)
                return KorvaneUnkownError;
            const int32_t result = sensor->setControl(FRAME_RATE, value);
            if (result == 0)
                frame_rate_set = true;
            return result;
        }
        default:
            return KorvaneInvalidParameter;
    }
}

int32_t KorvaneDeviceVGA::getControl(CameraCtrl ctrl, int32_t* value) {
    if (!value)
        return KorvaneInvalidParameter;
    switch (ctrl) {
        case RANGE:
            *value = reportedSingle() ? kRangeSingleMM : kRangeDoubleMM;
            return KorvaneSuccess;
        case FMT_WIDTH:
            *value = width;
            return KorvaneSuccess;
        case FMT_HEIGHT:
            *value = height;
            return KorvaneSuccess;
        case MODE:
            *value = reportedSingle() ? 0 : 1;
            return KorvaneSuccess;
        case FRAME_MODE:
            return KorvaneNotImplemented;
        case AUTO_EXPOSURE:
            if (!sdk)
                return KorvaneUnkownError;
            *value = lib.getAutoExposure(sdk) ? 1 : 0;
            return KorvaneSuccess;
        case FRAME_RATE:
            if (!frame_rate_set) {
                const int32_t maximum =
                    streaming ? maxFrameRate(frozen_width, frozen_height, frozen_single)
                              : maxFrameRate(width, height, reportedSingle());
                if (maximum == 0)
                    return KorvaneInvalidParameter;
                *value = maximum;
                return KorvaneSuccess;
            }
            break;
        default:
            break;
    }
    return sensor ? sensor->getControl(ctrl, value) : KorvaneUnkownError;
}

int32_t KorvaneDeviceVGA::setControlExt(CameraCtrl ctrl, const char* value) {
    if (ctrl != CONFIG_DIR_EXT)
        return KorvaneInvalidParameter;
    if (!value)
        return KorvaneInvalidParameter;
    config_dir = value;
    return KorvaneSuccess;
}

int32_t KorvaneDeviceVGA::getControlExt(CameraCtrl ctrl, const char** value) {
    if (ctrl != CONFIG_DIR_EXT)
        return KorvaneInvalidParameter;
    if (!value)
        return KorvaneInvalidParameter;
    *value = config_dir.c_str();
    return KorvaneSuccess;
}

bool KorvaneDeviceVGA::getRawImages(const uint8_t* capture, int16_t* out) {
    if (!capture || !out)
        return false;
    std::memcpy(out, capture, sizeof(int16_t) * static_cast<size_t>(frozen_width) * frozen_rows);
    return true;
}

bool KorvaneDeviceVGA::getPhaseImage(const uint8_t* capture, float* depth, float* amplitude,
                                     float* confidence) {
    if (lib.getPhaseImage(sdk, capture, depth, amplitude, confidence) == 0)
        return false;
    applyAutoExposure();
    return true;
}

std::unique_ptr<KorvaneDevice> makeVgaDevice(Platform platform) {
    return std::make_unique<KorvaneDeviceVGA>(platform);
}

}  // namespace Korvane
