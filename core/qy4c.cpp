#include "qy4c.h"

#include <qy4c.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "cali_algo.h"
#include "log_wrapper.h"

namespace QySdk {

namespace {

// Settings handed to the algorithm configuration by init; the empty configuration directory
// until setConfig names one.
const char reg_config[kCfgPathLen] = {};

// Only one wrapper may be alive: all of them would share the stage drivers (and with them the
// correction and post-processing libraries' state and the calibration block).
std::atomic<bool> g_wrapperAlive{false};

constexpr WorkModeConfig kSingleFreq{WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_4PHASE_GRAY};
constexpr WorkModeConfig kDoubleFreq{WORK_MODE_DOUBLE_FREQ,
                                     SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG};

// Auto exposure as the configuration takes it: the caller's switch, or the file's when unset.
uint32_t AESwitchForConfig(int aeSwitch) {
    return aeSwitch < 0 ? kAEFromFile : static_cast<uint32_t>(aeSwitch);
}

}  // namespace

void QySDKWrapper::ApplyLogLevel() {
    const char* env = std::getenv("QY4C_LOG_LEVEL");
    Logger::GetInstance().SetLogLevel(env != nullptr && *env != '\0' ? env : "off", true);
}

QySDKWrapper::QySDKWrapper() {
    ApplyLogLevel();
    // The stages outlive wrappers: a switch the previous one left pending is not this one's.
    CaliAlgo::GetInstance().ForgetAutoExposureRequest();
}

bool QySDKWrapper::init(int32_t width, int32_t height) {
    frameProfile_.fps = 60;
    frameProfile_.roi =
        ROI{static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, 1, 1};
    frameProfile_.binningMode = BINNING_MODE_NONE;
    width_ = width;
    height_ = height;
    ApplyLogLevel();
    SetFrameProfile(frameProfile_);
    setWorkMode(single_.load(std::memory_order_acquire) ? kSingleFreq : kDoubleFreq);
    userCfg_.benableAE = AESwitchForConfig(aeSwitch_.load(std::memory_order_acquire));
    userCfg_.eTDenoiseLvl_Depth = DENOISE_LEVEL_3;
    userCfg_.eSDenoiseLvl_Depth = DENOISE_LEVEL_3;
    userCfg_.eTDenoiseLvl_Gray = DENOISE_LEVEL_0;
    userCfg_.eSDenoiseLvl_Gray = DENOISE_LEVEL_0;
    userCfg_.eRDOLvl = DENOISE_LEVEL_5;
    userCfg_.bDeFlyPixelStyle = 1;
    userCfg_.ucEnableDeHoles = 0;
    userCfg_.usValidDistMinMM = 0;
    userCfg_.usValidDistMaxMM = 4500;
    userCfg_.cfgFilePath = cfgPath_.empty() ? reg_config : cfgPath_.c_str();
    // A new size or mode starts a new warm-up, and no frame is fed before the next start.
    warmUpCount_ = 0;
    inited_ = true;
    readyToFeed_ = false;
    return true;
}

bool QySDKWrapper::setCaliData(const uint8_t* data, uint32_t size) {
    return algoWrapper::setCaliData(data, size) == 0;
}

bool QySDKWrapper::setConfig(const char* path) {
    if (path != nullptr) {
        cfgPath_ = path;
        userCfg_.cfgFilePath = cfgPath_.c_str();
    }
    return true;
}

bool QySDKWrapper::start() {
    if (!inited_) {
        QY_LOGE("start before init");
        return false;
    }
    userCfg_.benableAE = AESwitchForConfig(aeSwitch_.load(std::memory_order_acquire));
    if (configAlg(userCfg_) != STATUS_OK)
        return false;
    if (startAlg() != STATUS_OK)
        return false;
    readyToFeed_ = true;
    return true;
}

void QySDKWrapper::setSingleFreq(bool single) {
    single_.store(single, std::memory_order_release);
}

bool QySDKWrapper::isSingleFreq() const {
    return single_.load(std::memory_order_acquire);
}

void QySDKWrapper::setAutoExposure(bool on) {
    aeSwitch_.store(on ? 1 : 0, std::memory_order_release);
    // Taken by the running correction before its next frame; a later configuration reads
    // aeSwitch_ itself.
    CaliAlgo::GetInstance().RequestAutoExposure(on);
}

bool QySDKWrapper::autoExposure() const {
    const int s = aeSwitch_.load(std::memory_order_acquire);
    return s < 0 ? CaliAlgo::GetInstance().AutoExposureEnabled() : s != 0;
}

bool QySDKWrapper::getAEIntTime(uint32_t* us, uint32_t count) const {
    if (us == nullptr || count == 0)
        return false;
    // Switched off by the caller: no proposal, even one the worker has not withdrawn yet.
    if (aeSwitch_.load(std::memory_order_acquire) == 0)
        return false;
    uint16_t t[6];
    if (!CaliAlgo::GetInstance().GetAEIntTime(t))
        return false;
    for (uint32_t i = 0; i < count && i < 6; ++i)
        us[i] = t[i];
    return true;
}

bool QySDKWrapper::getPhaseImage(const uint8_t* raw, float* depth, float* amplitude,
                                 float* confidence) {
    return getPhaseImageTagged(raw, nullptr, nullptr, depth, amplitude, confidence);
}

bool QySDKWrapper::getPhaseImageTagged(const uint8_t* raw, const FrameTag* tagIn, FrameTag* tagOut,
                                       float* depth, float* amplitude, float* confidence) {
    if (raw == nullptr)
        return false;
    if (!readyToFeed_) {
        // The pools may be cut for another size: the frame cannot be copied safely.
        QY_LOGE("getPhaseImage before a successful start");
        return false;
    }
    processFrame(raw, tagIn);
    if (warmUpCount_ < 2) {
        ++warmUpCount_;
        ReadyNextAlgo();
        return false;
    }
    if (!WaitForResult(kResultWaitMs)) {
        const uint64_t n = GetPipeline().counters.resultTimeouts.fetch_add(1) + 1;
        QY_LOGW("no result within {} ms ({} so far)", kResultWaitMs, n);
        return false;
    }
    OutputImage* d = nullptr;
    OutputImage* a = nullptr;
    OutputImage* c = nullptr;
    FrameTag origin{};
    if (GetAlgoData(FRAME_DATA_TYPE_DEPTH, d) != STATUS_OK ||
        GetAlgoData(FRAME_DATA_TYPE_AMP, a) != STATUS_OK ||
        GetAlgoData(FRAME_DATA_TYPE_CONFIDENCE, c) != STATUS_OK || GetAlgoTag(origin) != STATUS_OK)
        return false;
    const size_t W = width_ > 0 ? static_cast<size_t>(width_) : 0;
    const size_t H = height_ > 0 ? static_cast<size_t>(height_) : 0;
    const size_t n = W * H;
    // The slots must hold the W x H samples read below and be no larger than this size's.
    const bool fits = d->size >= 2 * n && d->size <= 2 * W * (H + 1) && a->size >= 2 * n &&
                      a->size <= 2 * W * (H + 1) && c->size >= n && c->size <= n;
    if (!fits) {
        ReadyNextAlgo();
        const uint64_t k = GetPipeline().counters.oversizeResults.fetch_add(1) + 1;
        QY_LOGW("result slots {}, {}, {} bytes do not fit {}x{}; released ({} so far)", d->size,
                a->size, c->size, W, H, k);
        return false;
    }
    if (n > 0 && (depth == nullptr || amplitude == nullptr || confidence == nullptr)) {
        ReadyNextAlgo();
        return false;
    }
    const auto* ds = reinterpret_cast<const uint16_t*>(d->data);
    const auto* as = reinterpret_cast<const uint16_t*>(a->data);
    const uint8_t* cs = c->data;
    for (size_t i = 0; i < n; ++i) {
        depth[i] = static_cast<float>(ds[i]);
        amplitude[i] = static_cast<float>(as[i]);
        confidence[i] = static_cast<float>(cs[i]);
    }
    ReadyNextAlgo();
    if (tagOut != nullptr)
        *tagOut = origin;
    return true;
}

}  // namespace QySdk

using QySdk::QySDKWrapper;

namespace {

QySDKWrapper* Unwrap(QySDKHandle h) {
    return reinterpret_cast<QySDKWrapper*>(h);
}

}  // namespace

QySdk::algoWrapper* QySdk::WrapperOfHandle(QySDKHandle_* handle) {
    return Unwrap(handle);
}

namespace {

// No C++ exception crosses the C interface.
template <typename F>
int32_t Guard(F&& f) noexcept {
    try {
        return f() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t QySDKCreate(QySDKHandle* handle) {
    if (handle == nullptr)
        return 0;
    *handle = nullptr;
    bool expected = false;
    if (!QySdk::g_wrapperAlive.compare_exchange_strong(expected, true))
        return 0;
    const int32_t created = Guard([&] {
        auto* w = new (std::nothrow) QySDKWrapper();
        if (w == nullptr)
            return false;
        *handle = reinterpret_cast<QySDKHandle>(w);
        return true;
    });
    // Whatever failed (no memory for the wrapper, or its construction threw), no instance is
    // alive: a later create must not be refused for it.
    if (created != 1)
        QySdk::g_wrapperAlive.store(false);
    return created;
}

__attribute__((visibility("default"))) void QySDKDestroy(QySDKHandle* handle) {
    if (handle == nullptr)
        return;
    if (*handle != nullptr) {
        Guard([&] {
            delete Unwrap(*handle);
            return true;
        });
        QySdk::g_wrapperAlive.store(false);
    }
    *handle = nullptr;
}

__attribute__((visibility("default"))) int32_t QySDKInit(QySDKHandle handle, int32_t width,
                                                         int32_t height) {
    return handle == nullptr ? 0 : Guard([&] { return Unwrap(handle)->init(width, height); });
}

__attribute__((visibility("default"))) int32_t QySDKSetCaliData(QySDKHandle handle,
                                                                const uint8_t* data,
                                                                uint32_t size) {
    return handle == nullptr ? 0 : Guard([&] { return Unwrap(handle)->setCaliData(data, size); });
}

__attribute__((visibility("default"))) int32_t QySDKSetConfig(QySDKHandle handle,
                                                              const char* path) {
    return handle == nullptr ? 0 : Guard([&] { return Unwrap(handle)->setConfig(path); });
}

__attribute__((visibility("default"))) int32_t QySDKStart(QySDKHandle handle) {
    return handle == nullptr ? 0 : Guard([&] { return Unwrap(handle)->start(); });
}

__attribute__((visibility("default"))) void QySDKSetSingleFreq(QySDKHandle handle, uint8_t single) {
    if (handle != nullptr)
        Unwrap(handle)->setSingleFreq(single != 0);
}

__attribute__((visibility("default"))) int32_t QySDKIsSingleFreq(QySDKHandle handle) {
    return handle != nullptr && Unwrap(handle)->isSingleFreq() ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t QySDKGetPhaseImage(QySDKHandle handle,
                                                                  const uint8_t* raw, float* depth,
                                                                  float* amplitude,
                                                                  float* confidence) {
    return handle == nullptr ? 0 : Guard([&] {
        return Unwrap(handle)->getPhaseImage(raw, depth, amplitude, confidence);
    });
}

// Frame tags.

__attribute__((visibility("default"))) int32_t QySDKGetPhaseImageTagged(
    QySDKHandle handle, const uint8_t* raw, const QySDKFrameTag* tagIn, QySDKFrameTag* tagOut,
    float* depth, float* amplitude, float* confidence) {
    return handle == nullptr ? 0 : Guard([&] {
        QySdk::FrameTag in{};
        QySdk::FrameTag out{};
        if (tagIn != nullptr)
            in = QySdk::FrameTag{tagIn->sequence, tagIn->timestamp};
        if (!Unwrap(handle)->getPhaseImageTagged(raw, tagIn != nullptr ? &in : nullptr, &out, depth,
                                                 amplitude, confidence))
            return false;
        if (tagOut != nullptr) {
            tagOut->sequence = out.sequence;
            tagOut->timestamp = out.timestamp;
        }
        return true;
    });
}

/* ---- Auto exposure ---- */

__attribute__((visibility("default"))) int32_t QySDKSetAutoExposure(QySDKHandle handle,
                                                                    uint8_t on) {
    return handle == nullptr ? 0 : Guard([&] {
        Unwrap(handle)->setAutoExposure(on != 0);
        return true;
    });
}

__attribute__((visibility("default"))) int32_t QySDKGetAutoExposure(QySDKHandle handle) {
    return handle == nullptr ? 0 : Guard([&] { return Unwrap(handle)->autoExposure(); });
}

__attribute__((visibility("default"))) int32_t QySDKGetAEIntTime(QySDKHandle handle, uint32_t* us,
                                                                 uint32_t count) {
    return handle == nullptr ? 0 : Guard([&] { return Unwrap(handle)->getAEIntTime(us, count); });
}

}  // extern "C"
