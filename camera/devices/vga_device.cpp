#include "devices/vga_device.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <atomic>
#include <vector>

#include "devices/vga_default_texts.h"
#include "korvane/backend_factory.h"
#include "platform/system_api.h"

namespace Korvane {

namespace {

// VGA devices of this process holding a library handle: the library runs one instance per
// process, so a second camera's create fails while this is above 0.
std::atomic<int> g_handles{0};

// Why the last VGA device of this thread could not create its library handle ("" when it
// could, or once taken): the reason an open failed, for callers that report it
// (takeVgaDeviceInitError).
thread_local std::string t_init_error;

// Creates `path` and its missing parents (mode 0700: the files may be a user's settings).
// A folder under /tmp must be a real directory of this user that nobody else may write into,
// so that another user cannot plant or redirect the files. Returns 0 or an errno value.
int makeFolder(const std::string& path, bool shared_parent) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
        if (shared_parent && part != "/tmp" &&
            (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0))
            return EPERM;
        if (slash == std::string::npos)
            return 0;
    }
}

// The per-user folders for the default files, best first (see vga_device.h).
std::vector<std::string> defaultFolders() {
    const std::string tail = "/korvane/vga-defaults";
    std::vector<std::string> folders;
    auto absolute = [](const char* v) { return v && v[0] == '/'; };
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (absolute(xdg))
        folders.push_back(xdg + tail);
    const char* home = std::getenv("HOME");
    if (!absolute(home)) {
        const passwd* pw = ::getpwuid(::geteuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (absolute(home) && std::strcmp(home, "/") != 0)
        folders.push_back(std::string(home) + "/.config" + tail);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (absolute(runtime))
        folders.push_back(runtime + tail);
    folders.push_back("/tmp/korvane-" + std::to_string(::geteuid()) + "/vga-defaults");
    return folders;
}

}  // namespace

const QySdkLibrary& linkedQySdkLibrary() {
    static const QySdkLibrary library{QySDKCreate, QySDKDestroy, QySDKInit, QySDKSetCaliData,
                                      QySDKSetConfig, QySDKStart, QySDKSetSingleFreq,
                                      QySDKIsSingleFreq, QySDKGetPhaseImage,
                                      // frame tags
                                      QySDKGetPhaseImageTagged,
                                      // auto exposure
                                      QySDKSetAutoExposure, QySDKGetAutoExposure, QySDKGetAEIntTime,
                                      // errors
                                      QySDKGetLastError};
    return library;
}

KorvaneDeviceVGA::KorvaneDeviceVGA(Platform board, const QySdkLibrary& library, LogSink log)
    : platform(board), lib(library), log_(std::move(log)) {}

std::string takeVgaDeviceInitError() {
    std::string reason;
    reason.swap(t_init_error);
    return reason;
}

KorvaneDeviceVGA::~KorvaneDeviceVGA() {
    // Only one library handle may be alive in a process: a device dropped without release
    // (a camera opened again) must not keep the next device from creating its own.
    destroyHandle();
}

void KorvaneDeviceVGA::destroyHandle() {
    if (!sdk)
        return;
    lib.destroy(&sdk);
    g_handles.fetch_sub(1);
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
    destroyHandle();
    init_error.clear();
    t_init_error.clear();
    errno = 0;
    if (lib.create(&sdk) && sdk) {
        g_handles.fetch_add(1);
        return KorvaneSuccess;
    }
    sdk = nullptr;
    if (g_handles.load() > 0) {
        init_error = "another VGA camera of this process holds the processing library, which "
                     "runs once per process: close that camera first";
    } else if (errno == ENOMEM) {
        init_error = "out of memory: the processing library could not create its instance";
    } else {
        init_error = "the processing library could not create its instance (it runs once per "
                     "process and is in use elsewhere in this process, or memory ran out)";
    }
    t_init_error = init_error;
    fail(init_error);
    return KorvaneUnkownError;
}

int32_t KorvaneDeviceVGA::release() {
    // The library's destroy joins its two workers; nothing in flight needs a pause first (the
    // camera joined its capture thread before releasing the device).
    streaming = false;
    destroyHandle();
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
        // Never started: the open could not create the handle, and says so again here.
        fail(init_error.empty()
                 ? "the processing library was released after a failed start; open the camera "
                   "again"
                 : "cannot start: " + init_error);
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
    const std::string folder = writeDefaultFiles();
    if (folder.empty())
        return KorvaneUnkownError;
    // An allocation that fails inside the library leaves ENOMEM (malloc sets it): told as
    // such, not as a refused size or configuration.
    errno = 0;
    if (!lib.init(sdk, frozen_width, frozen_height)) {
        fail(errno == ENOMEM ? std::string("out of memory while initialising the processing "
                                           "library; open the camera again")
                             : "the processing library refused " + std::to_string(frozen_width) +
                                   " x " + std::to_string(frozen_height) +
                                   "; open the camera again");
        destroyHandle();
        return KorvaneUnkownError;
    }
    passCalibration();
    if (!lib.setConfig(sdk, folder.c_str())) {
        // The library would read the working directory's files instead: never silently.
        fail("the processing library refused the configuration folder \"" + folder +
             "\"; open the camera again");
        destroyHandle();
        return KorvaneUnkownError;
    }
    errno = 0;
    if (!lib.start(sdk)) {
        fail(errno == ENOMEM ? "out of memory while starting the processing library (its "
                               "buffers and workers); open the camera again"
                             : "the processing library did not start (configuration in \"" +
                                   folder + "\"); open the camera again");
        destroyHandle();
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

std::string KorvaneDeviceVGA::writeDefaultFiles() {
    // Writes `size` bytes into a new file `path` (O_EXCL); 0 or an errno value.
    auto writeNew = [](const std::string& path, const uint8_t* bytes, size_t size) {
        UniqueFd fd(sys().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL));
        if (!fd.valid())
            return errno;
        size_t done = 0;
        int error = 0;
        while (done < size) {
            const ssize_t n = sys().write(fd.get(), bytes + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // A delayed write error (a full disk on some file systems) shows only at close.
        if (sys().close(fd.release()) != 0 && error == 0)
            error = errno;
        return error;
    };
    // True when `path` holds exactly `size` bytes equal to `bytes`.
    auto holds = [](const std::string& path, const uint8_t* bytes, size_t size) {
        UniqueFd fd(sys().open(path.c_str(), O_RDONLY));
        if (!fd.valid())
            return false;
        std::vector<uint8_t> text(size + 1);
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = sys().read(fd.get(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done == size && std::memcmp(text.data(), bytes, size) == 0;
    };
    // Writes the three files into `folder`; `keep`: a file already there stays as it is.
    // Otherwise a file is replaced only when its content differs, through a new file in a
    // private subfolder renamed over it, so that another process starting at the same moment
    // reads either the old file or the new one, never a half-written one.
    // Returns 0 or the errno value of the first failure, naming the file in `failed`.
    auto writeAll = [&](const std::string& folder, bool keep, const char*& failed) {
        static std::atomic<unsigned> serial{0};
        const std::string staging = folder + "/.writing-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(serial.fetch_add(1));
        bool staged = false;
        int error = 0;
        for (const DefaultConfigText& text : kDefaultConfigTexts) {
            failed = text.name;
            const std::string path = folder + "/" + text.name;
            if (keep) {
                error = writeNew(path, text.bytes, text.size);
                if (error == EEXIST)
                    error = 0;
            } else if (!holds(path, text.bytes, text.size)) {
                if (!staged && ::mkdir(staging.c_str(), 0700) != 0) {
                    error = errno;
                    break;
                }
                staged = true;
                const std::string fresh = staging + "/" + text.name;
                error = writeNew(fresh, text.bytes, text.size);
                if (error == 0 && ::rename(fresh.c_str(), path.c_str()) != 0)
                    error = errno;
                if (error != 0)
                    ::unlink(fresh.c_str());
            }
            if (error != 0)
                break;
        }
        if (staged)
            ::rmdir(staging.c_str());
        return error;
    };
    const char* failed = "";
    if (!config_dir.empty()) {
        // The user's own directory: only missing files are added; one that cannot be added is
        // a failure, since the library would otherwise fall back to the working directory.
        const int error = writeAll(config_dir, true, failed);
        if (error != 0) {
            fail(std::string("cannot write the default configuration file \"") + failed +
                 "\" missing in \"" + config_dir + "\": " + std::strerror(error));
            return {};
        }
        return config_dir;
    }
    std::string reasons;
    const std::string tmp_prefix = "/tmp/";
    for (const std::string& folder : defaultFolders()) {
        int error = makeFolder(folder, folder.compare(0, tmp_prefix.size(), tmp_prefix) == 0);
        failed = "";
        if (error == 0)
            error = writeAll(folder, false, failed);
        if (error == 0)
            return folder;
        reasons += std::string(reasons.empty() ? "" : "; ") + "\"" + folder +
                   (failed[0] ? std::string("/") + failed : std::string()) +
                   "\": " + std::strerror(error);
    }
    fail("cannot write the default configuration files: " + reasons);
    return {};
}

void KorvaneDeviceVGA::passCalibration() {
    // The working directory's file first (callers rely on it), else one in the CONFIG_DIR_EXT
    // directory beside the configuration files.
    std::string path = kCaliFile;
    UniqueFd fd(sys().open(path.c_str(), O_RDONLY));
    if (!fd.valid() && errno == ENOENT && !config_dir.empty()) {
        path = config_dir + "/" + kCaliFile;
        fd.reset(sys().open(path.c_str(), O_RDONLY));
    }
    if (!fd.valid()) {
        // A missing file is the usual case: the library then uses its own sources.
        if (errno != ENOENT)
            fail(std::string("cannot open \"") + path + "\": " + std::strerror(errno));
        return;
    }
    struct stat st {};
    if (sys().fstat(fd.get(), &st) != 0) {
        fail(std::string("cannot read \"") + path + "\": " + std::strerror(errno));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(std::string("\"") + path + "\" is not a regular file; not passed");
        return;
    }
    if (st.st_size == 0)
        return;
    if (static_cast<uint64_t>(st.st_size) > std::numeric_limits<uint32_t>::max()) {
        fail(std::string("\"") + path + "\" is too large (" + std::to_string(st.st_size) +
             " bytes); not passed");
        return;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* map = sys().mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED) {
        fail(std::string("cannot map \"") + path + "\": " + std::strerror(errno));
        return;
    }
    // The library copies the bytes: the mapping and the descriptor go right away.
    if (!lib.setCaliData(sdk, static_cast<const uint8_t*>(map), static_cast<uint32_t>(size)))
        fail(std::string("the processing library refused \"") + path + "\" (" +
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

bool KorvaneDeviceVGA::getPhaseImageOf(const uint8_t* capture, const FrameOrigin& fed,
                                       FrameOrigin& result, float* depth, float* amplitude,
                                       float* confidence) {
    const QySDKFrameTag in{fed.sequence, fed.timestamp_ms};
    QySDKFrameTag out{};
    if (lib.getPhaseImageTagged(sdk, capture, &in, &out, depth, amplitude, confidence) == 0)
        return false;
    result = FrameOrigin{out.sequence, out.timestamp};
    applyAutoExposure();
    return true;
}

std::string KorvaneDeviceVGA::streamError() {
    char text[512] = "";
    if (!sdk || !lib.getLastError || lib.getLastError(sdk, text, sizeof text) == 0)
        return std::string();
    return std::string("the processing library stopped: ") + text;
}

std::unique_ptr<KorvaneDevice> makeVgaDevice(Platform platform) {
    return std::make_unique<KorvaneDeviceVGA>(platform);
}

}  // namespace Korvane
