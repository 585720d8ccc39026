#include "korvane/camera.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "boards.h"
#include "frame_pool.h"
#include "platform/system_api.h"

namespace Korvane {

namespace {

constexpr int64_t kAdjustPeriodNs = 3'000'000'000;
constexpr auto kCaptureWaitSlice = std::chrono::milliseconds(20);

// Runs one camera operation that may throw below it (an allocation that failed in a back end,
// the device model or the frame pool) and turns an exception into an error result: the
// camera's operations return codes. `undo` puts the camera back into a state it can leave
// (nothing half opened, nothing streaming).
template <typename Step, typename Undo>
int32_t Guarded(const char* operation, Step&& step, Undo&& undo) noexcept {
    // Told inside each handler: the exception's text lives only as long as the exception.
    try {
        return step();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Korvane camera: %s failed: out of memory\n", operation);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Korvane camera: %s failed: %s\n", operation, e.what());
    } catch (...) {
        std::fprintf(stderr, "Korvane camera: %s failed: unknown exception\n", operation);
    }
    try {
        undo();
    } catch (...) {
        // Undoing frees; nothing more to do when even that throws.
    }
    return KorvaneUnkownError;
}

}  // namespace

KorvaneTOFCamera::KorvaneTOFCamera(std::shared_ptr<BackendFactory> factory)
    : factory_(factory ? std::move(factory) : std::make_shared<BackendFactory>()) {
    platform = detectPlatform();
}

KorvaneTOFCamera::~KorvaneTOFCamera() {
    // A running capture thread would touch the pool, device and sensor being destroyed.
    if (isRunning())
        stop();
    pool.reset();
    device.reset();
    sensor.reset();
}

int32_t KorvaneTOFCamera::open(Connection connection, int32_t index) {
    if (connection != CSI && connection != USB)
        return KorvaneUnkownError;
    if (isRunning())
        return KorvaneUnkownError;
    info.index = static_cast<uint32_t>(index);
    info.connect = connection;
    std::unique_ptr<KorvaneTOFSensor> created;
    const int32_t made = Guarded(
        "open",
        [&] {
            if (connection == CSI) {
                char path[32];
                std::snprintf(path, sizeof path, "/dev/video%d", index);
                created = factory_->createCsiSensor(path, platform);
            } else {
                created = factory_->createUsbSensor(std::string(), index);
            }
            return KorvaneSuccess;
        },
        [] {});
    if (made != KorvaneSuccess)
        return made;
    return createSensorAndOpen(std::move(created));
}

int32_t KorvaneTOFCamera::openWithFile(const char* path, int32_t index) {
    if (path == nullptr)
        return KorvaneUnkownError;
    if (isRunning())
        return KorvaneUnkownError;
    info.index = static_cast<uint32_t>(index);
    info.connect = USB;
    std::unique_ptr<KorvaneTOFSensor> created;
    const int32_t made = Guarded(
        "open",
        [&] {
            created = factory_->createUsbSensor(path, index);
            return KorvaneSuccess;
        },
        [] {});
    if (made != KorvaneSuccess)
        return made;
    return createSensorAndOpen(std::move(created));
}

int32_t KorvaneTOFCamera::createSensorAndOpen(std::unique_ptr<KorvaneTOFSensor> created) {
    if (!created)
        return KorvaneNotImplemented;
    // The old device model may point at the old sensor: drop it before the sensor goes.
    device.reset();
    sensor = std::move(created);
    return Guarded(
        "open",
        [&] {
            int32_t result = sensor->open(info);
            if (result != 0)
                return result;
            return openPostHandle();
        },
        // Nothing half opened stays: the device model goes, then the sensor (closed).
        [&] {
            device.reset();
            sensor->close();
            sensor.reset();
        });
}

int32_t KorvaneTOFCamera::openPostHandle() {
    if (!sensor)
        return KorvaneUnkownError;
    const DeviceType type = info.width == 240 && info.height == 180 ? HQVGA : VGA;
    info.device_type = type;
    device.reset();
    device = factory_->createDevice(type, platform);
    if (!device)
        return KorvaneNotImplemented;
    sensor->setFramesPerRead(device->framesPerRead());
    return device->init(sensor.get());
}

int32_t KorvaneTOFCamera::start(FrameType type) {
    if (!sensor || !device)
        return KorvaneUnkownError;
    // A stream that stopped on its own is wound down (thread joined, device and sensor
    // stopped) before it starts again.
    if (isRunning() && isStopped())
        stop();
    if (isRunning())
        return KorvaneUnkownError;
    {
        std::lock_guard<std::mutex> lock(error_mutex_);
        last_error.clear();
    }

    // Nothing streams behind a start that threw (its pool, or a string of the device model,
    // without memory).
    return Guarded(
        "start", [&] { return startSteps(type); },
        [&] {
            stopped.store(true, std::memory_order_release);
            device->stop();
            sensor->stop();
        });
}

int32_t KorvaneTOFCamera::startSteps(FrameType type) {
    int32_t range = 0;
    if (getControl(RANGE, &range) == 0)
        setControl(RANGE, range);

    int32_t result = device->prepare();
    if (result != 0)
        return result;
    result = sensor->start();
    if (result != 0)
        return result;
    result = device->start();
    if (result == 0) {
        CameraInfo sensorInfo = sensor->getCameraInfo();
        info.type = type;
        info.width = sensorInfo.width;
        info.height = sensorInfo.height;
        info.bit_width = sensorInfo.bit_width;
        info.bpp = sensorInfo.bpp;
        result = setOutputType(type);
    }
    if (result != 0) {
        // Leave nothing streaming behind a failed start.
        device->stop();
        sensor->stop();
        return result;
    }

    stopped.store(false, std::memory_order_release);
    try {
        capture_thread = std::thread(&KorvaneTOFCamera::captureThread, this);
    } catch (const std::exception& e) {
        // No thread (a process or memory limit): a failed start like any other, with nothing
        // left streaming, rather than an exception out of a camera left half started.
        stopped.store(true, std::memory_order_release);
        std::fprintf(stderr, "Korvane camera: cannot start the capture thread: %s\n", e.what());
        device->stop();
        sensor->stop();
        return KorvaneUnkownError;
    }
    return KorvaneSuccess;
}

int32_t KorvaneTOFCamera::getLens(SensorLens& lens) {
    if (!sensor)
        return KorvaneUnkownError;
    std::lock_guard<std::mutex> lock(control_mutex_);
    return sensor->getLens(lens) == 0 ? KorvaneSuccess : KorvaneUnkownError;
}

int32_t KorvaneTOFCamera::setOutputType(FrameType type) {
    if (!stopped.load(std::memory_order_acquire) || isRunning())
        return KorvaneUnkownError;
    if (!device)
        return KorvaneUnkownError;
    if (type != RAW && type != DEPTH)
        return KorvaneUnkownError;
    info.type = type;
    device->getLayouts(raw_layout, output_layout);

    const uint32_t cacheWidth = info.width;
    const uint32_t cacheRows =
        static_cast<uint32_t>(sensor ? sensor->framesPerRead() : 1) * info.height;
    if (type == RAW) {
        const auto width = static_cast<uint32_t>(raw_layout.width);
        const auto height = static_cast<uint32_t>(raw_layout.height);
        pool = std::make_unique<FramePool>(
            cacheWidth, cacheRows, [&] { return std::make_unique<RawData>(width, height); });
    } else {
        const FrameDataFormat depthFormat{static_cast<uint32_t>(output_layout.width),
                                          static_cast<uint32_t>(output_layout.height), DEPTH, 0};
        FrameDataFormat confidenceFormat = depthFormat;
        confidenceFormat.type = CONFIDENCE;
        pool = std::make_unique<FramePool>(cacheWidth, cacheRows, [&] {
            return std::make_unique<DepthData>(depthFormat, confidenceFormat);
        });
    }
    return KorvaneSuccess;
}

int32_t KorvaneTOFCamera::stop() {
    stopped.store(true, std::memory_order_release);
    if (pool) {
        // Wake callers waiting for a frame that will not come.
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->ready_cond.notify_all();
    }
    if (!isRunning())
        return KorvaneSuccess;
    capture_thread.join();
    device->stop();
    return sensor->stop();
}

int32_t KorvaneTOFCamera::close() {
    if (isRunning())
        stop();
    if (device)
        device->release();
    if (!sensor)
        return KorvaneSuccess;
    return sensor->close();
}

KorvaneFrameBuffer* KorvaneTOFCamera::requestFrame(int16_t timeout_ms) {
    FramePool* p = pool.get();
    if (!p)
        return nullptr;
    {
        std::unique_lock<std::mutex> lock(p->mutex);
        // A stopped camera produces nothing more: waiting for it would never end.
        auto ready = [this, p] {
            return p->ready_count > 0 || stopped.load(std::memory_order_acquire);
        };
        if (timeout_ms < 0) {
            p->ready_cond.wait(lock, ready);
        } else {
            p->ready_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
        }
        if (p->ready_count <= 0)
            return nullptr;
        --p->ready_count;
    }
    std::lock_guard<std::mutex> lock(p->queue->mutex);
    LinkNode* node = p->queue->popReadyLocked();
    if (!node)
        return nullptr;
    node->place = NodePlace::Lent;
    return node->frame.get();
}

int32_t KorvaneTOFCamera::releaseFrame(KorvaneFrameBuffer* frame) {
    FramePool* p = pool.get();
    if (!p || !frame)
        return KorvaneUnkownError;
    std::lock_guard<std::mutex> lock(p->queue->mutex);
    LinkNode* node = p->queue->findLocked(frame);
    // Only a lent node may come back; anything else would put one node in two lists.
    if (!node || node->place != NodePlace::Lent)
        return KorvaneUnkownError;
    p->queue->pushFreeLocked(node);
    return KorvaneSuccess;
}

int32_t KorvaneTOFCamera::setControl(CameraCtrl ctrl, int32_t value) {
    switch (ctrl) {
        case SKIP_FRAME:
            skip_count.store(value, std::memory_order_relaxed);
            return KorvaneSuccess;
        case SKIP_FRAME_LOOP:
            skip_loop.store(value, std::memory_order_relaxed);
            return KorvaneSuccess;
        case AUTO_FRAME_RATE:
            auto_frame_rate.store(value != 0, std::memory_order_relaxed);
            return KorvaneSuccess;
        default:
            break;
    }
    if (!device)
        return KorvaneUnkownError;
    std::lock_guard<std::mutex> lock(control_mutex_);
    if (ctrl == FRAME_RATE)
        return setFrameRateLocked(value);
    return device->setControl(ctrl, value);
}

int32_t KorvaneTOFCamera::setFrameRateLocked(int32_t value) {
    int32_t maximum = 0;
    int32_t result = device->getControl(FRAME_RATE, &maximum);
    if (result != 0)
        return result;
    if (value < 1 || value > maximum)
        return KorvaneInvalidParameter;
    return device->setControl(FRAME_RATE, value);
}

int32_t KorvaneTOFCamera::getControl(CameraCtrl ctrl, int32_t* value) {
    if (!value)
        return KorvaneInvalidParameter;
    if (ctrl == AUTO_FRAME_RATE) {
        *value = auto_frame_rate.load(std::memory_order_relaxed) ? 1 : 0;
        return KorvaneSuccess;
    }
    if (!device)
        return KorvaneUnkownError;
    std::lock_guard<std::mutex> lock(control_mutex_);
    return device->getControl(ctrl, value);
}

int32_t KorvaneTOFCamera::setControlExt(CameraCtrl ctrl, const char* value) {
    if (!device)
        return KorvaneUnkownError;
    std::lock_guard<std::mutex> lock(control_mutex_);
    return device->setControlExt(ctrl, value);
}

int32_t KorvaneTOFCamera::getControlExt(CameraCtrl ctrl, const char** value) {
    if (!value)
        return KorvaneInvalidParameter;
    if (!device)
        return KorvaneUnkownError;
    std::lock_guard<std::mutex> lock(control_mutex_);
    return device->getControlExt(ctrl, value);
}

bool KorvaneTOFCamera::getRawImages(const uint8_t* cache, int16_t* out) {
    return device && device->getRawImages(cache, out);
}

bool KorvaneTOFCamera::getPhaseImage(const uint8_t* cache, float* depth, float* amplitude,
                                     float* confidence) {
    return device && device->getPhaseImage(cache, depth, amplitude, confidence);
}

// ---------------------------------------------------------------------------------------------
// Capture side

std::string KorvaneTOFCamera::lastError() const {
    std::lock_guard<std::mutex> lock(error_mutex_);
    return last_error;
}

void KorvaneTOFCamera::failStream(const std::string& reason) noexcept {
    const char* text = reason.empty() ? "the capture failed on frame after frame" : reason.c_str();
    std::fprintf(stderr, "Korvane camera: stream stopped: %s\n", text);
    try {
        std::lock_guard<std::mutex> lock(error_mutex_);
        last_error = text;
    } catch (...) {
        // No memory for the text: the stop itself still happens.
    }
    stopped.store(true, std::memory_order_release);
    // Wake callers waiting for a frame that will not come.
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->ready_cond.notify_all();
}

// Every pass runs behind a barrier: an exception (an allocation that failed, a device model
// that threw) costs that frame, is logged and counted; a run of them ends the stream with a
// reason instead of ending the process or failing at frame rate for ever.
void KorvaneTOFCamera::captureThread() {
    last_frame_time = sys().steadyClockNs();
    int64_t adjustTimer = last_frame_time;
    raw_sequence = 0;
    int consecutive = 0;
    std::string lastWhat;
    while (!stopped.load(std::memory_order_acquire)) {
        LinkNode* held = nullptr;
        const char* what = nullptr;
        try {
            captureStep(held, adjustTimer);
            consecutive = 0;
            continue;
        } catch (const std::bad_alloc&) {
            what = "out of memory";
        } catch (const std::exception& e) {
            try {
                lastWhat = e.what();
                what = lastWhat.c_str();
            } catch (...) {
                what = "out of memory";
            }
        } catch (...) {
            what = "unknown exception";
        }
        if (held)
            releaseToFree(held);
        const uint64_t n = capture_exceptions.fetch_add(1) + 1;
        std::fprintf(stderr, "Korvane camera: frame lost, capture step failed: %s (%llu so far)\n",
                     what, static_cast<unsigned long long>(n));
        if (++consecutive >= kMaxCaptureExceptions) {
            std::string reason;
            try {
                reason = "the capture failed on " + std::to_string(consecutive) +
                         " frames in a row (" + what + ")";
            } catch (...) {
                // Left empty: lastError then gives the fixed text of failStream.
            }
            failStream(reason);
            return;
        }
    }
}

void KorvaneTOFCamera::captureStep(LinkNode*& node, int64_t& adjustTimer) {
    FramePool& p = *pool;
    FrameQueue& q = *p.queue;
    auto* cache = static_cast<uint8_t*>(p.cache->getData(CACHE));
    const size_t cacheBytes = p.cache->sizeBytes();
    if (auto_frame_rate.load(std::memory_order_relaxed)) {
        const int64_t now = sys().steadyClockNs();
        if (now - adjustTimer > kAdjustPeriodNs) {
            adjustFrameRate();
            adjustTimer = now;
        }
    }

    node = takeFreeNode();
    if (!node) {
        // Every node is ready or lent. With a ready frame the new frame will overwrite the
        // oldest one; with every frame lent, read nothing until the caller releases one.
        std::unique_lock<std::mutex> lock(p.mutex);
        if (!p.ready_cond.wait_for(lock, kCaptureWaitSlice, [&p] { return p.ready_count >= 1; })) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
    }

    uint64_t timestamp = 0;
    const int32_t read = readFrame(cache, cacheBytes, &timestamp);
    // Every whole raw frame the sensor delivered gets a number, skipped ones too, so a
    // caller sees every drop as a gap.
    const uint64_t sequence = raw_sequence;
    if (read != KorvaneUnkownError)
        ++raw_sequence;
    if (read != 0) {
        if (node)
            releaseToFree(node);
        node = nullptr;
        return;
    }
    // The oldest ready frame is given up only now that a new frame is there to replace it,
    // so a failed or skipped read never costs the caller a frame.
    if (!node && !(node = takeNodeForOverwrite()))
        return;

    node->frame->setSequence(sequence);
    if (analysisFrame(cache, timestamp, node) == 0) {
        updateFps();
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            q.appendReadyLocked(node);
        }
        node = nullptr;
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.ready_count <= p.ready_limit) {
            ++p.ready_count;
            p.ready_cond.notify_all();
        }
    } else {
        releaseToFree(node);
        node = nullptr;
        // A failed frame may mean the device model can produce no more (its processing
        // stopped): then the stream ends with its reason instead of failing every frame.
        const std::string reason = device->streamError();
        if (!reason.empty())
            failStream(reason);
    }
}

void KorvaneTOFCamera::releaseToFree(LinkNode* node) {
    std::lock_guard<std::mutex> lock(pool->queue->mutex);
    pool->queue->pushFreeLocked(node);
}

LinkNode* KorvaneTOFCamera::takeFreeNode() {
    std::lock_guard<std::mutex> lock(pool->queue->mutex);
    LinkNode* node = pool->queue->popFreeLocked();
    if (node)
        node->place = NodePlace::Capturing;
    return node;
}

LinkNode* KorvaneTOFCamera::takeNodeForOverwrite() {
    FramePool& p = *pool;
    // The caller may have released a frame meanwhile.
    if (LinkNode* node = takeFreeNode())
        return node;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // The caller may have claimed every ready frame meanwhile: then the new frame has
        // nowhere to go and is dropped.
        if (p.ready_count < 1)
            return nullptr;
        --p.ready_count;
    }
    std::lock_guard<std::mutex> lock(p.queue->mutex);
    LinkNode* node = p.queue->popReadyLocked();
    if (node)
        node->place = NodePlace::Capturing;
    return node;
}

// Reads one whole raw frame into the capture buffer and applies the skip rule: 0 when the
// frame is to be delivered, KorvaneSkipFrame when skipped, -1 when the read failed.
int32_t KorvaneTOFCamera::readFrame(uint8_t* cache, size_t cacheBytes, uint64_t* timestamp) {
    if (sensor->getFrame(cache, cacheBytes, timestamp) != 0)
        return KorvaneUnkownError;
    if (skipThisFrame())
        return KorvaneSkipFrame;
    return KorvaneSuccess;
}

// Converts the capture buffer into the node's frame, stamped with the sensor's time and the
// number (set on the node's frame by the caller) of the raw frame its images were computed
// from. For depth that may be an earlier raw frame than the one just read: the VGA library
// hands out the result of a frame fed before.
int32_t KorvaneTOFCamera::analysisFrame(const uint8_t* cache, uint64_t timestamp, LinkNode* node) {
    KorvaneFrameBuffer* frame = node->frame.get();
    frame->setTimestamp(timestamp);

    switch (info.type) {
        case RAW:
            return device->getRawImages(cache, static_cast<int16_t*>(frame->getData(RAW)))
                       ? KorvaneSuccess
                       : KorvaneUnkownError;
        case DEPTH: {
            const FrameOrigin fed{frame->sequence(), timestamp};
            FrameOrigin origin = fed;
            if (!device->getPhaseImageOf(cache, fed, origin,
                                         static_cast<float*>(frame->getData(DEPTH)),
                                         static_cast<float*>(frame->getData(AMPLITUDE)),
                                         static_cast<float*>(frame->getData(CONFIDENCE))))
                return KorvaneUnkownError;
            frame->setTimestamp(origin.timestamp_ms);
            frame->setSequence(origin.sequence);
            return KorvaneSuccess;
        }
        default:
            return KorvaneUnkownError;
    }
}

bool KorvaneTOFCamera::skipThisFrame() {
    return skipRule(frame_counter, skip_count.load(std::memory_order_relaxed),
                    skip_loop.load(std::memory_order_relaxed));
}

// Keeps k = (loop - count) frames out of every L = loop, spread evenly; both reduced to their
// low 8 bits. A loop whose low 8 bits are 0 skips every frame.
bool skipRule(int32_t& counter, int32_t count, int32_t loop) {
    // Wrapping increment: with a loop of 0 the counter grows without bound.
    const auto next = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    counter = (loop == 0) ? next : static_cast<int32_t>(static_cast<int64_t>(next) % loop);

    const int64_t n = counter;
    const int64_t k =
        static_cast<uint8_t>(static_cast<uint32_t>(loop) - static_cast<uint32_t>(count));
    const int64_t L = static_cast<uint8_t>(loop);
    if (L == 0)
        return true;
    auto floorDiv = [](int64_t a, int64_t b) {
        const int64_t q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    };
    return floorDiv(n * k, L) == floorDiv(n * k + k, L);
}

void KorvaneTOFCamera::updateFps() {
    const int64_t now = sys().steadyClockNs();
    const int64_t interval = (now - last_frame_time) / 1'000'000;
    last_frame_time = now;
    if (fps_samples == 0) {
        avg_interval_ms = static_cast<float>(interval);
    } else {
        const float candidate =
            avg_interval_ms * (1.0f - smoothing) + static_cast<float>(interval) * smoothing;
        if (std::isfinite(candidate)) {
            avg_interval_ms = candidate;
            smoothing = 0.033333335f;
        }
    }
    ++fps_samples;
    fps.store(1000.0f / avg_interval_ms, std::memory_order_relaxed);
}

void KorvaneTOFCamera::adjustFrameRate() {
    // An average interval of 0 ms makes the rate infinite: clamp before converting.
    const float measuredF = std::floor(fps.load(std::memory_order_relaxed));
    int32_t measured = 1;
    if (measuredF >= static_cast<float>(std::numeric_limits<int32_t>::max())) {
        measured = std::numeric_limits<int32_t>::max();
    } else if (measuredF > 1.0f) {
        measured = static_cast<int32_t>(measuredF);
    }
    std::lock_guard<std::mutex> lock(control_mutex_);
    int32_t current = 0;
    if (device->getControl(FRAME_RATE, &current) != 0)
        current = 0;
    const int32_t tolerance = current >= 10 ? current / 10 : 1;
    if (std::llabs(static_cast<int64_t>(measured) - current) > tolerance) {
        setFrameRateLocked(measured);
    }
}

// ---------------------------------------------------------------------------------------------
// Board detection

// The boards' rows (boards.h) say which model strings name them.
Platform platformFromModel(const char* model) {
    return boardFromModel(model);
}

Platform detectPlatform() {
    auto content = sys().readFile("/sys/firmware/devicetree/base/model");
    if (!content)
        return PLATFORM_UNKNOWN;
    // First line, at most 99 characters; the device-tree string ends in a NUL byte.
    std::string line = content->substr(0, 99);
    line = line.substr(0, line.find_first_of(std::string("\n\0", 2)));
    return platformFromModel(line.c_str());
}

}  // namespace Korvane
