#pragma once
// Test doubles for the camera: a sensor that delivers frames only when the test grants them,
// a device model that records controls, and a fake system clock / device-tree.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "korvane/backend_factory.h"
#include "korvane/camera.h"
#include "platform/system_api.h"

namespace Korvane::test {

// Fake system: a settable device-tree model and a clock that advances only when told to; the
// wall clock may be stepped away from it.
class FakeSystem : public RealSystem {
public:
    std::optional<std::string> model;  // nullopt: the model file cannot be read
    std::atomic<int64_t> clock_ns{1'000'000'000'000};
    std::atomic<int64_t> wall_step_ns{0};  // wall clock = clock_ns + wall_step_ns

    std::optional<std::string> readFile(const std::string& path) override {
        if (path == "/sys/firmware/devicetree/base/model")
            return model;
        return RealSystem::readFile(path);
    }
    int64_t systemClockNs() override { return clock_ns.load() + wall_step_ns.load(); }
    int64_t steadyClockNs() override { return clock_ns.load(); }
};

// Sensor whose getFrame delivers one frame per granted credit. Without credit it waits up to
// 5 ms and fails, so the capture loop keeps checking its stop flag. Frame n (1-based) carries
// timestamp n and fills every sample with `sampleFor(n, sampleIndex)`.
class ScriptedSensor : public KorvaneTOFSensor {
public:
    ScriptedSensor(uint32_t w, uint32_t h, Connection conn = USB) {
        info_.width = w;
        info_.height = h;
        info_.bit_width = 12;
        info_.bpp = 2;
        info_.connect = conn;
    }

    int32_t open(CameraInfo& info) override {
        info.width = info_.width;
        info.height = info_.height;
        info.bit_width = info_.bit_width;
        info.bpp = info_.bpp;
        info_.connect = info.connect;
        ++opens;
        return open_result;
    }
    int32_t close() override {
        ++closes;
        return 0;
    }
    int32_t start() override {
        ++starts;
        return start_result;
    }
    int32_t stop() override {
        ++stops;
        return 0;
    }
    CameraInfo getCameraInfo() override { return info_; }

    int32_t getFrame(uint8_t* buffer, size_t capacity, uint64_t* timestamp) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++calls_started;
        seen_delivered = delivered;
        cond_.notify_all();
        if (!cond_.wait_for(lock, std::chrono::milliseconds(5), [this] { return credits > 0; }))
            return -1;
        --credits;
        const int n = ++delivered;
        if (clock)
            clock->clock_ns += frame_interval_ns;
        lock.unlock();
        const size_t samples = static_cast<size_t>(info_.width) * info_.height * framesPerRead();
        EXPECT_GE(capacity, samples * 2);
        auto* out = reinterpret_cast<uint16_t*>(buffer);
        for (size_t i = 0; i < samples; ++i)
            out[i] = sampleFor ? sampleFor(n, i) : uint16_t(n);
        *timestamp = static_cast<uint64_t>(n);
        lock.lock();
        if (fail_frames.count(n))
            return -1;
        return 0;
    }

    int32_t setControl(CameraCtrl ctrl, int32_t value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        set_calls.emplace_back(ctrl, value);
        if (auto refused = set_results.find(ctrl); refused != set_results.end())
            return refused->second;
        controls[ctrl] = value;
        return 0;
    }
    int32_t getControl(CameraCtrl ctrl, int32_t* value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = controls.find(ctrl);
        if (it == controls.end())
            return 1;
        *value = it->second;
        return 0;
    }

    // Grants `n` more frames.
    void grant(int n) {
        std::lock_guard<std::mutex> lock(mutex_);
        credits += n;
        cond_.notify_all();
    }
    // Waits until frame n has been fully handled by the capture loop: the loop came back to
    // the sensor after delivering it.
    bool waitHandled(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_delivered >= n; });
    }
    int callsStarted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_started;
    }
    int deliveredCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered;
    }
    std::vector<std::pair<CameraCtrl, int32_t>> setCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return set_calls;
    }

    std::function<uint16_t(int frame, size_t sample)> sampleFor;
    std::map<int, bool> fail_frames;  // frames whose read fails
    FakeSystem* clock = nullptr;      // advanced by frame_interval_ns per delivered frame
    int64_t frame_interval_ns = 100'000'000;
    int32_t open_result = 0;
    int32_t start_result = 0;
    std::atomic<int> opens{0}, closes{0}, starts{0}, stops{0};
    std::map<CameraCtrl, int32_t> controls{{FRAME_RATE, 30}, {EXPOSURE, 500}};
    std::map<CameraCtrl, int32_t> set_results;  // controls the sensor refuses, with the result

private:
    CameraInfo info_{};
    std::mutex mutex_;
    std::condition_variable cond_;
    int credits = 0;
    int delivered = 0;
    int calls_started = 0;
    int seen_delivered = 0;
    std::vector<std::pair<CameraCtrl, int32_t>> set_calls;
};

// Device model that passes samples through: raw output = sample value, depth = first sample of
// the frame; records the controls it receives and keeps a settable FRAME_RATE.
class ScriptedDevice : public KorvaneDevice {
public:
    ScriptedDevice(uint32_t w, uint32_t h, int32_t framesPerRead = 1)
        : w_(w), h_(h), frames_per_read_(framesPerRead) {}
    DeviceType getDeviceType() override { return VGA; }
    int32_t framesPerRead() const override { return frames_per_read_; }
    void getLayouts(ImageLayout& raw, ImageLayout& output) override {
        raw = ImageLayout{2, int32_t(w_), int32_t(h_)};
        output = ImageLayout{2, int32_t(w_), int32_t(h_)};
    }
    int32_t init(KorvaneTOFSensor*) override { return init_result; }
    int32_t release() override {
        ++releases;
        return 0;
    }
    int32_t prepare() override { return prepare_result; }
    int32_t start() override { return start_result; }
    int32_t stop() override { return 0; }
    int32_t setControl(CameraCtrl ctrl, int32_t value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        set_calls.emplace_back(ctrl, value);
        if (ctrl == FRAME_RATE)
            frame_rate = value;
        return 0;
    }
    int32_t setControlExt(CameraCtrl, const char* value) override {
        ext = value ? value : "";
        return 7;
    }
    int32_t getControl(CameraCtrl ctrl, int32_t* value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        get_calls.push_back(ctrl);
        *value = ctrl == FRAME_RATE ? frame_rate : 1000 + int32_t(ctrl);
        return 0;
    }
    int32_t getControlExt(CameraCtrl, const char**) override { return 1; }
    bool getRawImages(const uint8_t* capture, int16_t* out) override {
        std::memcpy(out, capture, size_t(w_) * h_ * 2);
        return true;
    }
    bool getPhaseImage(const uint8_t* capture, float* depth, float* amplitude,
                       float* confidence) override {
        uint16_t first;
        std::memcpy(&first, capture, 2);
        if (fail_phase_value && first == fail_phase_value)
            return false;
        if (throw_from_value && first >= throw_from_value)
            throw std::bad_alloc();
        for (size_t i = 0; i < size_t(w_) * h_; ++i) {
            depth[i] = first;
            amplitude[i] = first + 0.5f;
            confidence[i] = first + 0.25f;
        }
        return true;
    }
    std::vector<std::pair<CameraCtrl, int32_t>> setCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return set_calls;
    }
    std::vector<CameraCtrl> getCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return get_calls;
    }
    int32_t frameRate() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frame_rate;
    }

    int32_t init_result = 0, prepare_result = 0, start_result = 0;
    uint16_t fail_phase_value = 0;  // getPhaseImage fails for frames whose first sample is this
    // getPhaseImage throws std::bad_alloc for frames whose first sample is at least this (0:
    // never).
    std::atomic<uint16_t> throw_from_value{0};
    std::atomic<int> releases{0};
    std::string ext;

private:
    uint32_t w_, h_;
    int32_t frames_per_read_;
    std::mutex mutex_;
    int32_t frame_rate = 30;
    std::vector<std::pair<CameraCtrl, int32_t>> set_calls;
    std::vector<CameraCtrl> get_calls;
};

// Factory handing out the doubles; the production HQVGA model is used for 240 x 180 sensors
// unless `scriptedDeviceAlways` is set.
class ScriptedFactory : public BackendFactory {
public:
    ScriptedFactory(uint32_t w, uint32_t h) : w_(w), h_(h) {}
    std::unique_ptr<KorvaneTOFSensor> createCsiSensor(const std::string& path, Platform) override {
        csi_path = path;
        return make(CSI);
    }
    std::unique_ptr<KorvaneTOFSensor> createUsbSensor(const std::string& config, int32_t) override {
        usb_config = config;
        return make(USB);
    }
    std::unique_ptr<KorvaneDevice> createDevice(DeviceType type, Platform platform) override {
        if (type == HQVGA && !scriptedDeviceAlways) {
            return BackendFactory::createDevice(type, platform);
        }
        auto d = std::make_unique<ScriptedDevice>(w_, h_, device_frames_per_read);
        device = d.get();
        return d;
    }

    ScriptedSensor* sensor = nullptr;  // the last sensor made (owned by the camera)
    ScriptedDevice* device = nullptr;  // the last scripted device made
    std::function<void(ScriptedSensor&)> configure;
    bool scriptedDeviceAlways = false;
    int32_t device_frames_per_read = 1;  // what the scripted device model reports
    std::string csi_path, usb_config;

private:
    std::unique_ptr<KorvaneTOFSensor> make(Connection conn) {
        auto s = std::make_unique<ScriptedSensor>(w_, h_, conn);
        if (configure)
            configure(*s);
        sensor = s.get();
        return s;
    }
    uint32_t w_, h_;
};

}  // namespace Korvane::test
