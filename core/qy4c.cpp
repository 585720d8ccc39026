#include "qy4c.h"

#include <qy4c.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "cali_algo.h"
#include "calibration/cali_inspect.h"
#include "log_wrapper.h"
#include "pp_algo.h"
#include "qyalgo/algo_barrier.h"
#include "widen_to_float.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace QySdk {

namespace {

// Settings handed to the algorithm configuration by init; the empty configuration directory
// until setConfig names one.
const char reg_config[kCfgPathLen] = {};

// Only one wrapper may be alive: all of them would share the stage drivers (and with them the
// correction and post-processing libraries' state and the calibration block). It is also the
// registry of live handles: a handle that is not this one (destroyed, never created, a stray
// pointer) is refused by every call without being read through. Create and destroy hold the
// mutex, so a failed create frees the slot and two destroys never free one wrapper twice.
std::mutex g_handleMutex;
std::atomic<QySDKWrapper*> g_live{nullptr};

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
    ApplyLogLevel();
    // Refused here, not at start: a size the sensor cannot deliver, or one the pools cannot cut,
    // would otherwise be truncated to 16 bits or fail every frame. A refused init changes
    // nothing.
    if (width < 1 || width > kMaxWidth || height < 1 || height > kMaxHeight) {
        QY_LOGE("init {}x{} refused: the sensor reads out at most {}x{}", width, height,
                kMaxWidth, kMaxHeight);
        return false;
    }
    const ROI roi{static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, 1, 1};
    std::string why;
    if (CaliAlgo::GetInstance().CheckSubImageGeometry(roi, BINNING_MODE_NONE, &why) != STATUS_OK) {
        QY_LOGE("init {}x{} refused: {}", width, height, why);
        return false;
    }
    frameProfile_.fps = 60;
    frameProfile_.roi = roi;
    frameProfile_.binningMode = BINNING_MODE_NONE;
    width_ = width;
    height_ = height;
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
    // The check korvane-cali makes: a blob it would not accept is refused here, and the one
    // set before (if any) stays.
    std::string why;
    if (!NAMESPACE_CORR::CALI_CheckBlob(data, data != nullptr ? size : 0, &why)) {
        QY_LOGE("calibration data of {} bytes refused: {}", data != nullptr ? size : 0, why);
        return false;
    }
    return algoWrapper::setCaliData(data, size) == 0;
}

bool QySDKWrapper::setConfig(const char* path) {
    if (path == nullptr)
        return true;
    // A folder that is not there (or not a folder) would make the start read the working
    // directory's files instead, silently: refused here, and the folder set before stays.
    // The empty path names the working directory itself.
    if (path[0] != '\0') {
        struct stat st {};
        if (::stat(path, &st) != 0) {
            QY_LOGE("configuration folder \"{}\" refused: {}", path, std::strerror(errno));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            QY_LOGE("configuration folder \"{}\" refused: not a directory", path);
            return false;
        }
    }
    cfgPath_ = path;
    userCfg_.cfgFilePath = cfgPath_.c_str();
    return true;
}

bool QySDKWrapper::start() {
    // Nothing is fed until this start has succeeded: a failed one leaves the pools in no state
    // to take a frame.
    readyToFeed_ = false;
    if (!inited_) {
        QY_LOGE("start before init");
        return false;
    }
    StreamFault& fault = GetPipeline().fault;
    if (fault.IsSet()) {
        // Workers that stopped themselves are joined before new ones start.
        GetWorkers().clear();
        fault.Clear();
    }
    const char* failed = nullptr;
    try {
        userCfg_.benableAE = AESwitchForConfig(aeSwitch_.load(std::memory_order_acquire));
        if (configAlg(userCfg_) != STATUS_OK)
            failed = "the configuration or the buffer pools could not be set up";
        else if (startAlg() != STATUS_OK)
            failed = "the processing threads could not be started";
    } catch (const std::bad_alloc&) {
        failed = "out of memory";
    } catch (const std::exception& e) {
        QY_LOGE("start: {}", e.what());
        failed = "internal error";
    }
    if (failed == nullptr) {
        readyToFeed_ = true;
        return true;
    }
    // A clean stop: no worker runs on pools that may be cut only in part, and the reason is kept
    // for the caller (QySDKGetLastError) until the next start.
    QY_LOGE("start failed: {}", failed);
    GetWorkers().clear();
    fault.Set(std::string("start failed: ") + failed);
    fault.SetFallback();
    return false;
}

std::string QySDKWrapper::lastError() const {
    return GetPipeline().fault.Reason();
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
    if (GetPipeline().fault.IsSet()) {
        // The workers stopped: no result will come. Said once per stop, not per frame.
        if (!faultReported_) {
            faultReported_ = true;
            QY_LOGE("getPhaseImage: {}", GetPipeline().fault.Reason());
        }
        return false;
    }
    faultReported_ = false;
    const uint64_t lostBefore = LostFrames();
    const int waitingBefore = FinishedResults();
    processFrame(raw, tagIn);
    if (warmUpCount_ < 2) {
        ++warmUpCount_;
        ReadyNextAlgo();
        return false;
    }
    if (!WaitForResult(kResultWaitMs, &lostBefore, &waitingBefore)) {
        // A stop or a lost frame is logged and counted where it happened.
        if (GetPipeline().fault.IsSet() || LostFrames() != lostBefore)
            return false;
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
    WidenToFloat(reinterpret_cast<const uint16_t*>(d->data),
                 reinterpret_cast<const uint16_t*>(a->data), c->data, n, depth, amplitude,
                 confidence);
    ReadyNextAlgo();
    if (tagOut != nullptr)
        *tagOut = origin;
    return true;
}

}  // namespace QySdk

using QySdk::QySDKWrapper;

namespace {

// The wrapper of a live handle; null for any other value.
QySDKWrapper* Unwrap(QySDKHandle h) {
    auto* w = reinterpret_cast<QySDKWrapper*>(h);
    return w != nullptr && w == QySdk::g_live.load(std::memory_order_acquire) ? w : nullptr;
}

}  // namespace

QySdk::algoWrapper* QySdk::WrapperOfHandle(QySDKHandle_* handle) {
    return Unwrap(handle);
}

namespace {

// No C++ exception crosses the C interface: one thrown inside a call is logged and the call
// returns 0.
template <typename F>
int32_t Guard(F&& f) noexcept {
    return NAMESPACE_ALGO::ALGO_Barrier(
        "libqy4c", 0, [&] { return f() ? 1 : 0; }, [](const char* line) { QY_LOGE("{}", line); });
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t QySDKCreate(QySDKHandle* handle) {
    if (handle == nullptr)
        return 0;
    *handle = nullptr;
    return Guard([&] {
        std::lock_guard<std::mutex> lock(QySdk::g_handleMutex);
        if (QySdk::g_live.load(std::memory_order_acquire) != nullptr)
            return false;
        // A constructor that throws leaves the slot free: Guard catches it, nothing was stored.
        auto* w = new QySDKWrapper();
        QySdk::g_live.store(w, std::memory_order_release);
        *handle = reinterpret_cast<QySDKHandle>(w);
        return true;
    });
}

__attribute__((visibility("default"))) void QySDKDestroy(QySDKHandle* handle) {
    if (handle == nullptr)
        return;
    if (*handle != nullptr) {
        Guard([&] {
            std::lock_guard<std::mutex> lock(QySdk::g_handleMutex);
            QySDKWrapper* w = Unwrap(*handle);
            if (w == nullptr) {
                // Destroyed already (a copy of the handle), or never ours: nothing to free.
                QY_LOGE("QySDKDestroy: not a live handle (destroyed already?); ignored");
                return false;
            }
            QySdk::g_live.store(nullptr, std::memory_order_release);
            delete w;  // joins the workers, frees the pools
            // The stages outlive handles; their libraries' images and tables are made again at
            // the next start, so a program that closed its camera gets that memory back.
            QySdk::CaliAlgo::GetInstance().ReleaseLibraryHandle();
            QySdk::PpAlgo::GetInstance().ReleaseLibraryHandle();
#if defined(__GLIBC__)
            // glibc keeps freed heap in its arenas (the workers' arenas above all); hand the
            // free pages back to the system.
            malloc_trim(0);
#endif
            return true;
        });
    }
    *handle = nullptr;
}

__attribute__((visibility("default"))) int32_t QySDKInit(QySDKHandle handle, int32_t width,
                                                         int32_t height) {
    return Unwrap(handle) == nullptr ? 0
                                     : Guard([&] { return Unwrap(handle)->init(width, height); });
}

__attribute__((visibility("default"))) int32_t QySDKSetCaliData(QySDKHandle handle,
                                                                const uint8_t* data,
                                                                uint32_t size) {
    return Unwrap(handle) == nullptr
               ? 0
               : Guard([&] { return Unwrap(handle)->setCaliData(data, size); });
}

__attribute__((visibility("default"))) int32_t QySDKSetConfig(QySDKHandle handle,
                                                              const char* path) {
    return Unwrap(handle) == nullptr ? 0 : Guard([&] { return Unwrap(handle)->setConfig(path); });
}

__attribute__((visibility("default"))) int32_t QySDKStart(QySDKHandle handle) {
    return Unwrap(handle) == nullptr ? 0 : Guard([&] { return Unwrap(handle)->start(); });
}

__attribute__((visibility("default"))) void QySDKSetSingleFreq(QySDKHandle handle, uint8_t single) {
    if (QySDKWrapper* w = Unwrap(handle))
        w->setSingleFreq(single != 0);
}

__attribute__((visibility("default"))) int32_t QySDKIsSingleFreq(QySDKHandle handle) {
    QySDKWrapper* w = Unwrap(handle);
    return w != nullptr && w->isSingleFreq() ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t QySDKGetPhaseImage(QySDKHandle handle,
                                                                  const uint8_t* raw, float* depth,
                                                                  float* amplitude,
                                                                  float* confidence) {
    return Unwrap(handle) == nullptr ? 0 : Guard([&] {
        return Unwrap(handle)->getPhaseImage(raw, depth, amplitude, confidence);
    });
}

// Frame tags.

__attribute__((visibility("default"))) int32_t QySDKGetPhaseImageTagged(
    QySDKHandle handle, const uint8_t* raw, const QySDKFrameTag* tagIn, QySDKFrameTag* tagOut,
    float* depth, float* amplitude, float* confidence) {
    return Unwrap(handle) == nullptr ? 0 : Guard([&] {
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
    return Unwrap(handle) == nullptr ? 0 : Guard([&] {
        Unwrap(handle)->setAutoExposure(on != 0);
        return true;
    });
}

__attribute__((visibility("default"))) int32_t QySDKGetAutoExposure(QySDKHandle handle) {
    return Unwrap(handle) == nullptr ? 0 : Guard([&] { return Unwrap(handle)->autoExposure(); });
}

__attribute__((visibility("default"))) int32_t QySDKGetAEIntTime(QySDKHandle handle, uint32_t* us,
                                                                 uint32_t count) {
    return Unwrap(handle) == nullptr
               ? 0
               : Guard([&] { return Unwrap(handle)->getAEIntTime(us, count); });
}

/* ---- Errors ---- */

__attribute__((visibility("default"))) int32_t QySDKGetLastError(QySDKHandle handle, char* text,
                                                                 uint32_t size) {
    if (text != nullptr && size > 0)
        text[0] = '\0';
    return Unwrap(handle) == nullptr ? 0 : Guard([&] {
        const std::string reason = Unwrap(handle)->lastError();
        if (reason.empty())
            return false;
        if (text != nullptr && size > 0) {
            const size_t n = std::min<size_t>(reason.size(), size - 1);
            std::memcpy(text, reason.data(), n);
            text[n] = '\0';
        }
        return true;
    });
}

}  // extern "C"
