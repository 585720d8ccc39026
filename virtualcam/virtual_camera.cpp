// The virtual USB time-of-flight camera behind the libkorvane_evk_sdk functions.
//
// HQVGA camera: one capture is one phase image; four captures (phases 0..3) make one depth
// frame. VGA camera: one capture is the whole raw frame. Capture times come from a simulated
// clock: frame n starts at start + n * 1000 / fps ms and an HQVGA frame's phases follow 1 ms
// apart, so the captures of one frame are close together and frames are at least 6 ms apart
// (fps <= 100). In real-time mode a capture is handed out no earlier than
// its time on the steady clock (a reader more than a frame late loses the frames it missed);
// otherwise as fast as asked.
//
// Threading: capture runs in one thread; register writes and configuration queries may come
// from another and use atomics; stop wakes a waiting capture.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "forward_model.h"
#include "korvane_evk_sdk.h"
#include "recording.h"
#include "scene.h"
#include "vga_model.h"

namespace {

using Korvane::vcam::ForwardModel;
using Korvane::vcam::RecordingFile;
using Korvane::vcam::Scene;
using Korvane::vcam::VgaModel;
using Clock = std::chrono::steady_clock;

thread_local std::string last_error;

// HQVGA camera: 8 selects 75 MHz (2 m range), else 37.5 MHz. The VGA camera's modulation is
// its scene's frequency mode.
constexpr uint32_t kRangeRegister = 0x216C;

// Environment overrides of the scene's pacing and noise ("0" or "1").
void applyEnvironment(bool& realtime, bool* noise) {
    if (const char* v = std::getenv("KORVANE_VIRTUALCAM_REALTIME"))
        realtime = std::strcmp(v, "0") != 0;
    if (const char* v = std::getenv("KORVANE_VIRTUALCAM_NOISE"); v && noise) {
        *noise = std::strcmp(v, "0") != 0;
    }
}

// Environment override of the VGA camera's frame ring (a whole number 0 .. kMaxRingFrames);
// false with a reason for anything else.
bool applyRingEnvironment(uint32_t& frames, std::string& why) {
    const char* v = std::getenv("KORVANE_VIRTUALCAM_RING");
    if (!v)
        return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(v, &end, 10);
    if (*v < '0' || *v > '9' || *end != '\0' || errno != 0 ||
        n > Korvane::vcam::kMaxRingFrames) {
        why = std::string("KORVANE_VIRTUALCAM_RING must be a whole number from 0 to ") +
              std::to_string(Korvane::vcam::kMaxRingFrames) + ", not '" + v + "'";
        return false;
    }
    frames = static_cast<uint32_t>(n);
    return true;
}

// Opens the regular file `path` for reading. Anything else (a directory, which would read as
// an empty scene; a FIFO or a device, which could block the open for ever) is refused, and the
// open does not wait for a writer. -1 with a reason in `why`.
int openRegularFile(const char* path, std::string& why) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return -1;
    }
    return fd;
}

// The rest of `fd` from its current position (a scene description: small text).
std::optional<std::string> readAll(int fd, std::string& why) {
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            return text;
        } else if (errno != EINTR) {
            why = std::strerror(errno);
            return std::nullopt;
        }
    }
}

}  // namespace

struct KorvaneEvkCamera {
    std::unique_ptr<ForwardModel> model;       // scene mode, HQVGA camera
    std::unique_ptr<VgaModel> vga;             // scene mode, VGA camera
    std::unique_ptr<RecordingFile> recording;  // replay mode, read frame by frame
    uint32_t width = ForwardModel::kWidth;     // capture size, samples x lines
    uint32_t height = ForwardModel::kHeight;
    uint32_t captures_per_frame = 4;  // HQVGA: one per phase; VGA: the whole raw frame
    uint32_t fps = 30;
    bool realtime = true;
    bool initialised = false;
    bool has_lens = false;  // false when replaying: a recording holds no lens
    KorvaneLens lens{};

    std::atomic<uint32_t> range_register{16};
    // VGA: integration time of the next capture, microseconds.
    std::atomic<uint32_t> integration_us{VgaModel::kDefaultIntegrationUs};

    std::mutex mutex;
    std::condition_variable wake;
    bool streaming = false;  // guarded by mutex
    uint64_t sequence = 0;   // captures handed out since start; capture thread only
    uint64_t start_ms = 0;   // wall-clock milliseconds at start
    Clock::time_point start_steady;
    std::vector<std::unique_ptr<uint8_t[]>> spare;  // returned capture buffers
    // HQVGA replay: the recorded frame whose four captures are being handed out (capture thread
    // only), so the file is read once per frame.
    uint64_t replay_frame = UINT64_MAX;
    std::vector<int16_t> replay_samples;

    // Capture time of capture `seq`, milliseconds since start; false with a reason when a
    // replayed frame cannot be read.
    bool offsetMs(uint64_t seq, uint64_t& offset, std::string& error) const {
        const uint64_t frame = seq / captures_per_frame, phase = seq % captures_per_frame;
        if (recording) {
            // Replay loops over the recording; each loop continues the timeline.
            const uint64_t n = recording->frames();
            const uint64_t first = recording->firstTimestamp(), last = recording->lastTimestamp();
            const uint64_t period = 1000 / std::max<uint32_t>(recording->header().fps, 1);
            uint64_t ts = 0;
            if (!recording->readFrame(frame % n, ts, nullptr, error))
                return false;
            // Checked at open; a file rewritten since must not wrap the clock.
            ts = std::clamp(ts, first, last);
            offset = ts - first + (frame / n) * (last - first + period) + phase;
            return true;
        }
        offset = frame * 1000 / fps + phase;
        return true;
    }

    size_t captureBytes() const { return size_t(width) * height * 2; }

    bool fill(uint64_t seq, uint8_t* out, std::string& error) {
        const uint64_t frame = seq / captures_per_frame;
        const int phase = static_cast<int>(seq % captures_per_frame);
        auto* words = reinterpret_cast<uint16_t*>(out);
        uint64_t ts = 0;
        if (recording && recording->header().device_type == 0) {
            // A VGA frame is the capture itself: samples unchanged.
            return recording->readFrame(frame % recording->frames(), ts, out, error);
        } else if (recording) {
            // Back from the decoded RAW layout (row 4r + p is line r of capture p) to 12-bit
            // two's-complement sensor words.
            const uint64_t index = frame % recording->frames();
            if (index != replay_frame) {
                replay_samples.resize(size_t(ForwardModel::kWidth) * 4 * ForwardModel::kHeight);
                replay_frame = UINT64_MAX;
                if (!recording->readFrame(index, ts,
                                          reinterpret_cast<uint8_t*>(replay_samples.data()), error))
                    return false;
                replay_frame = index;
            }
            for (uint32_t r = 0; r < ForwardModel::kHeight; ++r) {
                const int16_t* line = &replay_samples[(4 * r + phase) * ForwardModel::kWidth];
                for (uint32_t c = 0; c < ForwardModel::kWidth; ++c) {
                    words[r * ForwardModel::kWidth + c] =
                        static_cast<uint16_t>(static_cast<uint16_t>(line[c] >> 4) & 0xFFFu);
                }
            }
        } else if (vga) {
            vga->capture(static_cast<uint32_t>(frame), reinterpret_cast<char*>(out),
                        integration_us.load(std::memory_order_relaxed));
        } else {
            const double f = range_register.load(std::memory_order_relaxed) == 8 ? 75e6 : 37.5e6;
            model->render(f, phase, words);
        }
        // Samples are little-endian in memory on every target we build for; convert otherwise.
        static_assert(sizeof(uint16_t) == 2);
        return true;
    }
};

extern "C" {

const char* KorvaneLastError(void) {
    return last_error.c_str();
}

int KorvaneDefaultParam(KorvaneOpenParam* param) {
    if (!param)
        return KORVANE_EVK_ERROR;
    param->config_file = nullptr;
    param->config_is_binary = 0;
    param->index = 0;
    return 0;
}

int KorvaneOpenCamera(KorvaneHandle* handle, const KorvaneOpenParam* param) {
    last_error.clear();
    if (!handle || !param)
        return KORVANE_EVK_ERROR;
    *handle = nullptr;
    auto cam = std::make_unique<KorvaneEvkCamera>();
    Scene scene;
    if (param->config_file && param->config_file[0] != '\0') {
        std::string why;
        const int fd = openRegularFile(param->config_file, why);
        char magic[sizeof Korvane::vcam::kRecordingMagic] = {};
        const ssize_t got = fd < 0 ? -1 : ::pread(fd, magic, sizeof magic, 0);
        if (fd >= 0 && got < 0)
            why = std::strerror(errno);
        if (got >= 0 && Korvane::vcam::looksLikeRecording(reinterpret_cast<uint8_t*>(magic),
                                                          static_cast<size_t>(got))) {
            // A recording is read frame by frame during replay, never whole.
            auto rec = std::make_unique<RecordingFile>();
            std::string error;
            if (!rec->open(fd, error)) {
                last_error = std::string(param->config_file) + ": " + error;
                return KORVANE_EVK_ERROR;
            }
            cam->fps = rec->header().fps;
            cam->width = rec->header().sensor_width;
            cam->height = rec->header().sensor_height;
            cam->captures_per_frame = rec->header().captures;
            cam->recording = std::move(rec);
            applyEnvironment(cam->realtime, nullptr);
            *handle = cam.release();
            return 0;
        }
        std::optional<std::string> text;
        if (got >= 0)
            text = readAll(fd, why);
        if (fd >= 0)
            ::close(fd);
        if (!text) {
            last_error = std::string("cannot read ") + param->config_file + ": " + why;
            return KORVANE_EVK_ERROR;
        }
        std::string error;
        if (!Korvane::vcam::parseScene(*text, scene, error)) {
            last_error = std::string(param->config_file) + ": " + error;
            return KORVANE_EVK_ERROR;
        }
    } else if (!Korvane::vcam::defaultScene(param->index, scene)) {
        last_error = "no virtual camera with index " + std::to_string(param->index);
        return KORVANE_EVK_ERROR;
    }
    applyEnvironment(scene.realtime, &scene.noise);
    if (std::string why; !applyRingEnvironment(scene.ring_frames, why)) {
        last_error = why;
        return KORVANE_EVK_ERROR;
    }
    cam->fps = scene.fps;
    cam->realtime = scene.realtime;
    const ForwardModel* truth = nullptr;
    if (scene.model == Korvane::vcam::CameraModel::VGA) {
        cam->vga = std::make_unique<VgaModel>(scene);
        cam->width = cam->vga->width();
        cam->height = cam->vga->rows();
        cam->captures_per_frame = 1;
        truth = &cam->vga->truth();
        // Without `fov` the VGA lens is the SDK's default one (hfov_deg 0).
        cam->lens.fov_from_scene = scene.hfov_deg > 0 ? 1 : 0;
    } else {
        cam->model = std::make_unique<ForwardModel>(scene);
        truth = cam->model.get();
        cam->lens.fov_from_scene = scene.hfov_deg != 70.0 ? 1 : 0;
        cam->lens.radial = 1;
    }
    cam->lens.fx = cam->lens.fy = truth->fx();
    cam->lens.cx = truth->cx();
    cam->lens.cy = truth->cy();
    cam->lens.width = truth->width();
    cam->lens.height = truth->height();
    cam->has_lens = true;
    *handle = cam.release();
    return 0;
}

int KorvaneGetLens(KorvaneHandle handle, KorvaneLens* lens) {
    if (!handle || !lens || !handle->has_lens)
        return KORVANE_EVK_ERROR;
    *lens = handle->lens;
    return 0;
}

int KorvaneInitCamera(KorvaneHandle handle) {
    if (!handle)
        return KORVANE_EVK_ERROR;
    handle->initialised = true;
    return 0;
}

int KorvaneGetCameraConfig(KorvaneHandle handle, KorvaneCameraConfig* config) {
    if (!handle || !config)
        return KORVANE_EVK_ERROR;
    *config = KorvaneCameraConfig{};
    config->width = handle->width;
    config->height = handle->height;
    config->fps = handle->fps;
    config->bit_width = 12;
    config->bytes_per_sample = 2;
    // A replayed recording carries the times it was recorded with; the HQVGA camera has none.
    if (handle->vga)
        config->integration_us = handle->integration_us.load(std::memory_order_relaxed);
    return 0;
}

int KorvaneStartCamera(KorvaneHandle handle) {
    if (!handle || !handle->initialised)
        return KORVANE_EVK_ERROR;
    std::lock_guard<std::mutex> lock(handle->mutex);
    if (handle->streaming)
        return KORVANE_EVK_ERROR;
    handle->streaming = true;
    handle->sequence = 0;
    handle->start_steady = Clock::now();
    if (handle->recording) {
        // A replayed frame carries the time it was recorded with: the time of its last capture.
        const uint64_t first = handle->recording->firstTimestamp();
        const uint64_t last = handle->captures_per_frame - 1;
        handle->start_ms = first >= last ? first - last : 0;
    } else {
        handle->start_ms =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
    }
    return 0;
}

int KorvaneCaptureImage(KorvaneHandle handle, KorvaneImage* image, uint32_t timeout_ms) {
    if (!handle || !image)
        return KORVANE_EVK_ERROR;
    uint64_t seq = handle->sequence;
    const uint64_t perFrame = handle->captures_per_frame;
    if (handle->realtime && (handle->model || handle->vga) && seq % perFrame == 0) {
        // A reader that fell more than a frame behind loses the frames it missed, as with a
        // real sensor, instead of receiving stale exposures with made-up times.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 Clock::now() - handle->start_steady)
                                 .count();
        const uint64_t current = static_cast<uint64_t>(elapsed) * handle->fps / 1000;
        if (current > seq / perFrame + 1)
            seq = current * perFrame;
    }
    uint64_t offset = 0;
    if (std::string error; !handle->offsetMs(seq, offset, error)) {
        last_error = error;
        return KORVANE_EVK_ERROR;
    }
    {
        std::unique_lock<std::mutex> lock(handle->mutex);
        if (!handle->streaming)
            return KORVANE_EVK_NOT_STREAMING;
        if (handle->realtime) {
            const auto due = handle->start_steady + std::chrono::milliseconds(offset);
            const auto limit = Clock::now() + std::chrono::milliseconds(timeout_ms);
            const bool stopped = handle->wake.wait_until(lock, std::min(due, limit),
                                                         [&] { return !handle->streaming; });
            if (stopped)
                return KORVANE_EVK_NOT_STREAMING;
            if (Clock::now() < due)
                return KORVANE_EVK_TIMEOUT;
        }
        if (!handle->spare.empty()) {
            image->internal = handle->spare.back().release();
            handle->spare.pop_back();
        } else {
            image->internal = nullptr;
        }
    }
    if (!image->internal)
        image->internal = new uint8_t[handle->captureBytes()];
    image->data = static_cast<uint8_t*>(image->internal);
    image->size = static_cast<uint32_t>(handle->captureBytes());
    image->time = handle->start_ms + offset;
    if (std::string error; !handle->fill(seq, image->data, error)) {
        // The buffer goes back to the spares; the capture fails with the reason.
        last_error = error;
        KorvaneFreeImage(handle, image);
        return KORVANE_EVK_ERROR;
    }
    handle->sequence = seq + 1;
    return 0;
}

int KorvaneFreeImage(KorvaneHandle handle, KorvaneImage* image) {
    if (!handle || !image || !image->internal)
        return KORVANE_EVK_ERROR;
    std::unique_ptr<uint8_t[]> buffer(static_cast<uint8_t*>(image->internal));
    image->internal = nullptr;
    image->data = nullptr;
    image->size = 0;
    std::lock_guard<std::mutex> lock(handle->mutex);
    if (handle->spare.size() < 8)
        handle->spare.push_back(std::move(buffer));
    return 0;
}

int KorvaneStopCamera(KorvaneHandle handle) {
    if (!handle)
        return KORVANE_EVK_ERROR;
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->streaming = false;
    }
    handle->wake.notify_all();
    return 0;
}

int KorvaneCloseCamera(KorvaneHandle handle) {
    if (!handle)
        return KORVANE_EVK_ERROR;
    delete handle;
    return 0;
}

int KorvaneWriteSensorReg(KorvaneHandle handle, uint32_t address, uint32_t value) {
    if (!handle)
        return KORVANE_EVK_ERROR;
    if (address == kRangeRegister)
        handle->range_register.store(value, std::memory_order_relaxed);
    if (address == KORVANE_EVK_REG_INTEGRATION_US) {
        if (value < 1 || value > KORVANE_EVK_INTEGRATION_US_MAX)
            return KORVANE_EVK_ERROR;
        handle->integration_us.store(value, std::memory_order_relaxed);
    }
    return 0;
}

}  // extern "C"
