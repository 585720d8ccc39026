#pragma once
// KorvaneTOFCamera: the object a caller holds for one time-of-flight camera.
//
// It owns one sensor back end, one device model, a pool of three reusable frames and one
// capture thread. The capture thread reads whole raw frames from the sensor, applies the skip
// rule, lets the device model convert them, measures the frame rate and queues the frames;
// requestFrame lends the oldest ready frame to the caller until releaseFrame.
//
// Threading contract:
//  - Every public method is called from one caller thread at a time (the Python layer holds the
//    interpreter lock); requestFrame/releaseFrame may also come from other threads.
//  - The capture thread runs between start and stop. It meets the caller only in the frame pool
//    (see frame_pool.h), in the atomics below, and in `control_mutex_`, which serialises every
//    control call reaching the device or sensor (the capture thread adjusts the frame rate).
//  - `stopped` is written with release order by start/stop and read with acquire order by the
//    capture thread; stop joins the thread, so after stop returns no capture step runs.
//  - The destructor stops a running camera first.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "korvane/backend_factory.h"
#include "korvane/device.h"
#include "korvane/frame_buffer.h"
#include "korvane/sensor.h"
#include "korvane/types.h"

namespace Korvane {

struct FramePool;

// Board detection from the device-tree model string ("/sys/firmware/devicetree/base/model").
Platform detectPlatform();
// The rule applied to one model string (its first line, at most 99 characters).
Platform platformFromModel(const char* model);

// The frame-skip rule: advances `counter` (the position inside the skip loop) and tells whether
// this frame is dropped. Keeps (loop - count) frames out of every `loop`, spread evenly, the
// first one kept; a loop whose low 8 bits are 0 drops every frame.
bool skipRule(int32_t& counter, int32_t count, int32_t loop);

class KorvaneTOFCamera {
public:
    // `factory` builds the back ends; null selects the production ones.
    explicit KorvaneTOFCamera(std::shared_ptr<BackendFactory> factory = nullptr);
    ~KorvaneTOFCamera();
    KorvaneTOFCamera(const KorvaneTOFCamera&) = delete;
    KorvaneTOFCamera& operator=(const KorvaneTOFCamera&) = delete;

    // Opens camera `index` on `connection` ("/dev/video<index>" for CSI). -1 for an unknown
    // connection, KorvaneNotImplemented when this build has no such back end, else the
    // sensor's or the device model's result.
    int32_t open(Connection connection, int32_t index);
    // Opens USB camera `index` with the configuration file `path`. -1 for a null path.
    int32_t openWithFile(const char* path, int32_t index);
    // Chooses and initialises the device model from the size the sensor reported.
    int32_t openPostHandle();
    // Starts streaming in output mode `type` (RAW or DEPTH).
    int32_t start(FrameType type);
    // Rebuilds the frame pool for output mode `type`; -1 while running or for another type.
    int32_t setOutputType(FrameType type);
    // Joins the capture thread and ends the stream. Ready frames stay requestable.
    int32_t stop();
    // Stops if running, releases the device and closes the sensor.
    int32_t close();

    // The oldest ready frame, or null when none arrives within `timeout_ms` (negative: wait
    // without limit; 0: do not wait). A stopped camera answers with the frames it still holds,
    // then null at once; stop wakes every waiting caller. The frame stays owned by the pool:
    // release it.
    KorvaneFrameBuffer* requestFrame(int16_t timeout_ms);
    // Returns a frame obtained from requestFrame to the pool; -1 for anything else (a frame of
    // another pool, or one released already).
    int32_t releaseFrame(KorvaneFrameBuffer* frame);

    int32_t setControl(CameraCtrl ctrl, int32_t value);
    int32_t getControl(CameraCtrl ctrl, int32_t* value);
    int32_t setControlExt(CameraCtrl ctrl, const char* value);
    // The device model's answer (VGA: CONFIG_DIR_EXT points `value` at the directory, valid
    // until the next setControlExt); -1 before open.
    int32_t getControlExt(CameraCtrl ctrl, const char** value);

    CameraInfo getCameraInfo() const { return info; }
    // The lens the sensor back end knows (a virtual camera's scene); -1 when it knows none or
    // no camera is open.
    int32_t getLens(SensorLens& lens);
    Platform getPlatform() const { return platform; }
    bool isRunning() const { return capture_thread.joinable(); }
    // True from construction until start and again from stop on: no new frame will arrive.
    // Safe to call from any thread.
    bool isStopped() const { return stopped.load(std::memory_order_acquire); }
    // Why the stream stopped on its own, "" while it did not: the device model's processing
    // stopped, or a capture step failed on frame after frame (kMaxCaptureExceptions in a row).
    // isStopped() is then true and requestFrame answers null once the frames held are gone;
    // start (after stop, or directly) clears it. Safe to call from any thread.
    std::string lastError() const;
    // Capture steps that threw so far (each lost its frame; logged to standard error).
    uint64_t captureExceptions() const { return capture_exceptions.load(); }
    static constexpr int kMaxCaptureExceptions = 10;

    // Measured frame rate, frames per second (0 before the first frame).
    float getMeasuredFps() const { return fps.load(std::memory_order_relaxed); }

    bool getRawImages(const uint8_t* cache, int16_t* out);
    bool getPhaseImage(const uint8_t* cache, float* depth, float* amplitude, float* confidence);

private:
    void captureThread();
    // One pass of the capture loop; `held` is the node it holds while it works.
    void captureStep(LinkNode*& held, int64_t& adjustTimer);
    // Ends the stream from the capture thread with a reason for lastError.
    void failStream(const std::string& reason) noexcept;
    int32_t readFrame(uint8_t* cache, size_t cacheBytes, uint64_t* timestamp);
    int32_t analysisFrame(const uint8_t* cache, uint64_t timestamp, LinkNode* node);
    LinkNode* takeFreeNode();
    LinkNode* takeNodeForOverwrite();
    void releaseToFree(LinkNode* node);
    bool skipThisFrame();
    void updateFps();
    void adjustFrameRate();
    int32_t setFrameRateLocked(int32_t value);
    int32_t createSensorAndOpen(std::unique_ptr<KorvaneTOFSensor> created);
    // The steps of start after its checks; may throw (start turns that into an error).
    int32_t startSteps(FrameType type);

    CameraInfo info{};
    ImageLayout raw_layout{};
    ImageLayout output_layout{};
    std::unique_ptr<KorvaneTOFSensor> sensor;
    std::unique_ptr<KorvaneDevice> device;
    std::unique_ptr<FramePool> pool;
    std::thread capture_thread;
    std::atomic<bool> stopped{true};
    mutable std::mutex error_mutex_;
    std::string last_error;  // guarded by error_mutex_
    std::atomic<uint64_t> capture_exceptions{0};
    Platform platform = PLATFORM_UNKNOWN;
    // Skip settings: written by setControl, read by the capture thread.
    std::atomic<int32_t> skip_count{0};
    std::atomic<int32_t> skip_loop{1};
    int32_t frame_counter = 0;  // position inside the skip loop; capture thread only
    uint64_t raw_sequence = 0;  // raw frames read since start; capture thread only
    // Frame-rate measurement: capture thread only, except `fps` which callers may read.
    float avg_interval_ms = 0.0f;
    float smoothing = 0.1f;
    std::atomic<float> fps{0.0f};
    int32_t fps_samples = 0;
    int64_t last_frame_time = 0;  // steady-clock nanoseconds
    std::atomic<bool> auto_frame_rate{true};

    std::shared_ptr<BackendFactory> factory_;
    std::mutex control_mutex_;  // serialises control calls to device and sensor
};

}  // namespace Korvane
