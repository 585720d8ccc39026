// The object behind the C interface: a fixed frame profile from a width and a height, a
// single- or double-frequency work mode, a configuration directory, and one call that feeds a
// raw frame and returns depth, amplitude and confidence as floats.
//
// Threading: one caller thread, except the work-mode field and the auto-exposure switch, which
// are atomic so that setSingleFreq / isSingleFreq and the auto-exposure calls may run on another
// thread than getPhaseImage.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "algo_wrapper.h"

namespace QySdk {

class QySDKWrapper : public algoWrapper {
public:
    // Bound of the wait for a result: over ten frame periods at 23 fps.
    static constexpr uint32_t kResultWaitMs = 500;
    // The sensor's full read-out; init refuses larger sizes.
    static constexpr int32_t kMaxWidth = 640;
    static constexpr int32_t kMaxHeight = 480;

    QySDKWrapper();

    // False, with an error log and nothing changed, for a size that is no read-out the pools
    // can take: width 116 to 640 and a multiple of 4, height 1 to 480, (height + 1) x width a
    // multiple of 16 (640x480 and 320x240 are the camera's).
    bool init(int32_t width, int32_t height);
    bool setCaliData(const uint8_t* data, uint32_t size);
    bool setConfig(const char* path);
    bool start();
    void setSingleFreq(bool single);
    bool isSingleFreq() const;
    bool getPhaseImage(const uint8_t* raw, float* depth, float* amplitude, float* confidence);
    // getPhaseImage with the fed frame's tag (null: the SDK's own number and feed time); on
    // true `tagOut` (when non-null) receives the tag of the frame the result came from.
    bool getPhaseImageTagged(const uint8_t* raw, const FrameTag* tagIn, FrameTag* tagOut,
                             float* depth, float* amplitude, float* confidence);

    // ---- Auto exposure (any thread) ----
    // The caller's switch; it wins over the algorithm file's "AE" from now on: at once while
    // the pipeline runs (from the next corrected frame), and at every later start.
    void setAutoExposure(bool on);
    // The caller's switch when set, else what the running correction does.
    bool autoExposure() const;
    // The latest proposal (µs) into us[0 .. min(count, 6)): phase slots 0 .. 3, gray,
    // background. False while auto exposure is off or has not judged a frame yet.
    bool getAEIntTime(uint32_t* us, uint32_t count) const;

    // Why processing stopped on its own or the last start failed; "" when neither (cleared by
    // the next start).
    std::string lastError() const;

    // The SDK log level of the C interface: QY4C_LOG_LEVEL when set, else "off".
    static void ApplyLogLevel();

private:
    FrameProfile frameProfile_{};
    std::atomic<bool> single_{false};  // the work mode; {0, 2} when set, {1, 11} otherwise
    AlgoParamsCfgByUser userCfg_{};
    uint32_t warmUpCount_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::string cfgPath_;
    bool inited_ = false;
    bool readyToFeed_ = false;       // a start succeeded since the last init
    bool faultReported_ = false;     // the pipeline's fault was logged to the caller
    std::atomic<int> aeSwitch_{-1};  // -1: the algorithm file decides; 0 off; 1 on
};

}  // namespace QySdk
