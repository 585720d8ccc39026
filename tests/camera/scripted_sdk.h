#pragma once
// A scripted processing library for the VGA device: the nine functions as a QySdkLibrary table
// over one process-wide state that tests script (results) and read (the calls in order).
//
// getPhaseImage reads the whole raw frame the last init implies (width x R samples, R from the
// mode at init) and writes width x height floats: under AddressSanitizer a frame or an output
// of another size shows up as an overflow. Depth is the frame's first sample, amplitude the
// last one, confidence the init width, all of the frame the result belongs to. Like the real
// library it may hand out the result of an earlier frame (Script::latency) and lose frames
// (Script::dropEvery); the tagged call then names the frame the result came from.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devices/vga_device.h"

namespace Korvane::test {

class ScriptedSdk {
public:
    static ScriptedSdk& instance() {
        static ScriptedSdk sdk;
        return sdk;
    }
    static const QySdkLibrary& table() {
        static const QySdkLibrary t{create, destroy, init, setCaliData, setConfig, start,
                                    setSingleFreq, isSingleFreq, getPhaseImage,
                                    // frame tags
                                    getPhaseImageTagged,
                                    // auto exposure
                                    setAutoExposure, getAutoExposure, getAEIntTime,
                                    // errors
                                    getLastError};
        return t;
    }

    // Back to a fresh library: every call succeeds, double-frequency mode, no calls recorded.
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        *this->script() = Script{};
        calls_.clear();
        alive_ = false;
        single_ = false;
        init_width_ = init_height_ = init_rows_ = 0;
        cali_.clear();
        frames_ = 0;
        pending_.clear();
        fed_ = 0;
        ae_switch_ = -1;
        proposal_ = 0;
    }
    // Auto exposure: the switch last set (-1 never), and the phase time getAEIntTime proposes
    // while the switch is on (0: no proposal yet).
    int aeSwitch() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ae_switch_;
    }
    void propose(uint32_t us) {
        std::lock_guard<std::mutex> lock(mutex_);
        proposal_ = us;
    }
    struct Script {
        bool create = true, init = true, cali = true, start = true;
        // The first `latency` calls after init only feed (answer 0, the warm-up); then each
        // call hands out the oldest result in line, `latency` frames behind the one it feeds.
        int latency = 0;
        // Every dropEvery-th frame fed after init (1-based) never comes out.
        int dropEvery = 0;
        // Non-empty: the processing stopped for this reason; every frame fails and
        // getLastError reports it (cleared by a start).
        std::string stopped;
    };
    Script* script() { return &script_; }
    // Script::stopped, set while frames flow (under the lock the library's calls take).
    void stopProcessing(const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.stopped = why;
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    bool alive() {
        std::lock_guard<std::mutex> lock(mutex_);
        return alive_;
    }
    std::vector<uint8_t> cali() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cali_;
    }
    int frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    // Width, height and raw rows of the last init.
    std::vector<int32_t> initGeometry() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {init_width_, init_height_, init_rows_};
    }

private:
    // The one handle this library hands out.
    static QySDKHandle handle() { return reinterpret_cast<QySDKHandle>(&instance()); }
    static bool valid(QySDKHandle h) { return h != nullptr && h == handle(); }

    void record(std::string call) { calls_.push_back(std::move(call)); }

    static int32_t create(QySDKHandle* h) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.record("create");
        if (!s.script_.create || s.alive_) {
            *h = nullptr;
            return 0;
        }
        s.alive_ = true;
        *h = handle();
        return 1;
    }
    static void destroy(QySDKHandle* h) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (valid(*h)) {
            s.record("destroy");
            s.alive_ = false;
        }
        *h = nullptr;
    }
    static int32_t init(QySDKHandle h, int32_t w, int32_t hgt) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (!valid(h))
            return 0;
        s.record("init " + std::to_string(w) + "x" + std::to_string(hgt));
        s.init_width_ = w;
        s.init_height_ = hgt;
        s.init_rows_ = KorvaneDeviceVGA::rawRows(hgt, s.single_);
        s.pending_.clear();  // a new warm-up
        s.fed_ = 0;
        return s.script_.init ? 1 : 0;
    }
    static int32_t setCaliData(QySDKHandle h, const uint8_t* data, uint32_t size) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (!valid(h))
            return 0;
        s.record("cali " + std::to_string(size));
        s.cali_.assign(data, data + size);
        return s.script_.cali ? 1 : 0;
    }
    static int32_t setConfig(QySDKHandle h, const char* path) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (!valid(h))
            return 0;
        s.record(std::string("config ") + (path ? path : "(null)"));
        return 1;
    }
    static int32_t start(QySDKHandle h) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (!valid(h))
            return 0;
        s.record("start");
        s.script_.stopped.clear();
        return s.script_.start ? 1 : 0;
    }
    static void setSingleFreq(QySDKHandle h, uint8_t single) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (!valid(h))
            return;
        s.record("single " + std::to_string(single));
        s.single_ = single != 0;
    }
    static int32_t isSingleFreq(QySDKHandle h) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        return valid(h) && s.single_ ? 1 : 0;
    }
    static int32_t getPhaseImage(QySDKHandle h, const uint8_t* raw, float* depth, float* amplitude,
                                 float* confidence) {
        return getPhaseImageTagged(h, raw, nullptr, nullptr, depth, amplitude, confidence);
    }
    static int32_t getPhaseImageTagged(QySDKHandle h, const uint8_t* raw, const QySDKFrameTag* in,
                                       QySDKFrameTag* out, float* depth, float* amplitude,
                                       float* confidence) {
        auto& s = instance();
        int32_t w, hgt, rows;
        {
            std::lock_guard<std::mutex> lock(s.mutex_);
            if (!valid(h) || !raw || !s.script_.stopped.empty())
                return 0;
            w = s.init_width_;
            hgt = s.init_height_;
            rows = s.init_rows_;
        }
        const size_t samples = size_t(w) * rows;
        Pending fed;
        std::memcpy(&fed.first, raw, 2);
        uint32_t sum = 0;
        for (size_t i = 0; i < samples * 2; ++i)  // touches the whole frame
            sum += raw[i];
        std::memcpy(&fed.last, raw + (samples - 1) * 2, 2);
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.frame_sum_ = sum;
        fed.tag = in ? *in : QySDKFrameTag{uint64_t(s.fed_), 0};
        ++s.fed_;
        const bool dropped = s.script_.dropEvery > 0 && s.fed_ % s.script_.dropEvery == 0;
        if (!dropped)
            s.pending_.push_back(fed);
        // As in the library: after the warm-up every call hands out the oldest result there is,
        // so a lost frame shortens the distance between the frames fed and handed out.
        if (s.fed_ <= s.script_.latency || s.pending_.empty())
            return 0;
        const Pending r = s.pending_.front();
        s.pending_.erase(s.pending_.begin());
        for (size_t i = 0; i < size_t(w) * hgt; ++i) {
            depth[i] = r.first;
            amplitude[i] = r.last;
            confidence[i] = static_cast<float>(w);
        }
        if (out)
            *out = r.tag;
        ++s.frames_;
        return 1;
    }

    static int32_t setAutoExposure(QySDKHandle h, uint8_t on) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (!valid(h))
            return 0;
        s.record("ae " + std::to_string(on));
        s.ae_switch_ = on != 0 ? 1 : 0;
        return 1;
    }
    static int32_t getAutoExposure(QySDKHandle h) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        return valid(h) && s.ae_switch_ == 1 ? 1 : 0;
    }
    static int32_t getAEIntTime(QySDKHandle h, uint32_t* us, uint32_t count) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (!valid(h) || !us || count == 0 || s.ae_switch_ != 1 || s.proposal_ == 0)
            return 0;
        for (uint32_t i = 0; i < count && i < 6; ++i)
            us[i] = i < 2 ? s.proposal_ : 0;
        return 1;
    }

    static int32_t getLastError(QySDKHandle h, char* text, uint32_t size) {
        auto& s = instance();
        std::lock_guard<std::mutex> lock(s.mutex_);
        if (text && size > 0)
            text[0] = '\0';
        if (!valid(h) || s.script_.stopped.empty())
            return 0;
        if (text && size > 0)
            std::snprintf(text, size, "%s", s.script_.stopped.c_str());
        return 1;
    }

    std::mutex mutex_;
    Script script_;
    std::vector<std::string> calls_;
    bool alive_ = false;
    bool single_ = false;
    int32_t init_width_ = 0, init_height_ = 0, init_rows_ = 0;
    std::vector<uint8_t> cali_;
    uint32_t frame_sum_ = 0;  // keeps the read of the whole frame
    int frames_ = 0;
    // Frames fed whose result has not come out yet, oldest first.
    struct Pending {
        QySDKFrameTag tag{};
        uint16_t first = 0, last = 0;
    };
    std::vector<Pending> pending_;
    int fed_ = 0;
    int ae_switch_ = -1;
    uint32_t proposal_ = 0;
};

}  // namespace Korvane::test
