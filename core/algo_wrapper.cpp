#include "algo_wrapper.h"

#include <chrono>
#include <cstring>

#include "cali_algo.h"
#include "log_wrapper.h"
#include "pipeline_sync.h"
#include "pp_algo.h"

namespace QySdk {

namespace {

uint64_t AlignUp(uint64_t v, uint64_t a) {
    return (v + a - 1) / a * a;
}

int SlotOf(FrameDataType t) {
    switch (t) {
        case FRAME_DATA_TYPE_RAW:
            return IMAGE_SLOT_RAW;
        case FRAME_DATA_TYPE_DEPTH:
            return IMAGE_SLOT_DEPTH;
        case FRAME_DATA_TYPE_GRAY:
            return IMAGE_SLOT_GRAY;
        case FRAME_DATA_TYPE_BG:
            return IMAGE_SLOT_BG;
        case FRAME_DATA_TYPE_AMP:
            return IMAGE_SLOT_AMP;
        case FRAME_DATA_TYPE_CONFIDENCE:
            return IMAGE_SLOT_CONFIDENCE;
        case FRAME_DATA_TYPE_FLAG:
            return IMAGE_SLOT_FLAG;
        case FRAME_DATA_TYPE_POINT:
            return IMAGE_SLOT_POINT;
        case FRAME_DATA_TYPE_RGB:
            return IMAGE_SLOT_RGB;
        default:
            return -1;
    }
}

}  // namespace

algoWrapper::algoWrapper() = default;

algoWrapper::~algoWrapper() {
    impl_.clear();
    impl_.GetPipeline().counters.LogSummary();
    QY_LOGI("~algoWrapper success");
}

Status algoWrapper::SetFrameProfile(const FrameProfile& profile) {
    frameCfg_ = profile;
    return STATUS_OK;
}

Status algoWrapper::setWorkMode(const WorkModeConfig& modeCfg) {
    QY_LOGI("QY SDK Version: {}", kSdkVersion);
    modeCfg_ = modeCfg;
    return STATUS_OK;
}

uint32_t algoWrapper::setCaliData(const uint8_t* data, uint32_t size) {
    return impl_.setCaliData(data, size);
}

Status algoWrapper::configAlg(const AlgoParamsCfgByUser& algoUserCfg) {
    // The stages are reconfigured and the pools re-cut while no worker is inside a step.
    const bool running = impl_.WorkersRunning();
    if (running)
        impl_.PauseWorkers();
    Status result = STATUS_OK;
    const Status cam = impl_.FillCameraParas(algoUserCfg, modeCfg_, frameCfg_);
    if (cam != STATUS_OK) {
        QY_LOGE("camera configuration failed ({})", static_cast<int32_t>(cam));
        result = cam;
    }
    const Status alg = impl_.FillAlgoParas(algoUserCfg);
    if (alg != STATUS_OK) {
        QY_LOGE("algorithm configuration failed ({})", static_cast<int32_t>(alg));
        result = alg;
    }
    if (result == STATUS_OK) {
        if (CaliAlgo::GetInstance().ConfigParams(impl_.config_, impl_.algCfg_) != STATUS_OK) {
            QY_LOGE("correction stage configuration failed");
            result = STATUS_GENERIC_ERROR;
        } else if (PpAlgo::GetInstance().ConfigParams(impl_.config_, impl_.algCfg_) != STATUS_OK) {
            QY_LOGE("post-processing stage configuration failed");
            result = STATUS_GENERIC_ERROR;
        }
    }
    if (result == STATUS_OK) {
        const uint32_t n = impl_.CalcFrameNumPerDepth(modeCfg_.workMode, modeCfg_.frameMode);
        ImageBufferManager& mgr = impl_.GetPipeline().pools;
        const Status pools = mgr.AllocImageGroupBuffer(frameCfg_, modeCfg_, n);
        if (pools != STATUS_OK || n == 0) {
            QY_LOGE("buffer pools not ready ({})", static_cast<int32_t>(pools));
            result = pools != STATUS_OK ? pools : STATUS_INVALID_ARGUMENT;
        } else {
            // A restart begins with empty pools: no frame of the previous configuration is
            // processed or delivered under the new one.
            for (const auto* pool : {&mgr.InBufs(), &mgr.OutBufs(), &mgr.PpInBufs()})
                for (const auto& b : *pool)
                    b->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
            for (const auto& b : mgr.PpOutBufs()) {
                // The library may leave confidence unwritten; zeros, never another frame's.
                OutputImage& conf = b->buf[IMAGE_SLOT_CONFIDENCE];
                if (conf.data != nullptr)
                    std::memset(conf.data, 0, conf.size);
                b->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
            }
        }
    }
    if (running)
        impl_.ResumeWorkers();
    return result;
}

Status algoWrapper::startAlg() {
    QY_LOGI("open thread pool");
    return impl_.startAlg();
}

size_t algoWrapper::RawFrameBytes() const {
    const auto& pool = impl_.GetPipeline().pools.InBufs();
    if (pool.empty())
        return 0;
    const FrameMapDetails& m = pool.front()->mapInfo;
    return size_t{m.framesNum} * 2 * m.detail.res.width * m.detail.res.height;
}

Status algoWrapper::processFrame(const uint8_t* rawBuf, const FrameTag* tag) {
    Pipeline& pipeline = impl_.GetPipeline();
    ImageBufferPtr buf;
    const Status st = pipeline.pools.GetInBufsVector(BUFFER_WRITE, buf);
    if (st != STATUS_OK) {
        const uint64_t n = pipeline.counters.inputFull.fetch_add(1) + 1;
        QY_LOGW("frame {} dropped: no free input buffer ({} so far)", frameCounter_, n);
        return st;
    }
    QY_LOGI("*************capture {} ***************", frameCounter_);
    // Exactly the caller's bytes: each MIPI frame goes to its 128-byte aligned place in the
    // raw slot, which may be larger than the packed frame.
    const FrameMapDetails& m = buf->mapInfo;
    const size_t frameBytes = size_t{2} * m.detail.res.width * m.detail.res.height;
    const size_t stride = AlignUp(frameBytes, ImageBufferManager::kAlign);
    OutputImage& raw = buf->buf[IMAGE_SLOT_RAW];
    for (uint32_t f = 0; f < m.framesNum && (f + 1) * stride <= raw.size; ++f)
        std::memcpy(raw.data + f * stride, rawBuf + f * frameBytes, frameBytes);
    // Feed time for the depth parameters: 8 bytes of the trailer slot, nothing more.
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    if (buf->buf[IMAGE_SLOT_TRAILER].data != nullptr)
        std::memcpy(buf->buf[IMAGE_SLOT_TRAILER].data, &nowMs, sizeof(nowMs));
    buf->tag = tag != nullptr ? *tag : FrameTag{frameCounter_, static_cast<uint64_t>(nowMs)};
    buf->seqId = frameCounter_++;
    buf->bufDataSts.store(BUFFER_DATA_STATE_FULL, std::memory_order_release);
    pipeline.events.correction.Notify();
    return STATUS_OK;
}

Status algoWrapper::GetAlgoData(FrameDataType dataType, OutputImage*& out) {
    ImageBufferPtr buf;
    const Status st = impl_.GetPipeline().pools.PpGetOutBufs(BUFFER_READ, buf);
    if (st != STATUS_OK)
        return st;
    QY_LOGD("GetAlgoData DataType:{}, bufId:{}, seqId:{}, depthId:{}",
            static_cast<uint32_t>(dataType), buf->bufId, buf->seqId, buf->depthId);
    const int slot = SlotOf(dataType);
    if (slot < 0) {
        QY_LOGE("unsupported data type!");
        out = nullptr;
        return STATUS_INVALID_ARGUMENT;
    }
    out = &buf->buf[slot];
    return STATUS_OK;
}

Status algoWrapper::GetAlgoTag(FrameTag& out) {
    ImageBufferPtr buf;
    const Status st = impl_.GetPipeline().pools.PpGetOutBufs(BUFFER_READ, buf);
    if (st == STATUS_OK)
        out = buf->tag;
    return st;
}

Status algoWrapper::ReadyNextAlgo() {
    ImageBufferPtr buf;
    const Status st = impl_.GetPipeline().pools.PpGetOutBufs(BUFFER_READ, buf);
    if (st == STATUS_OK) {
        buf->bufUseSts.store(BUFFER_USE_STATE_FREE, std::memory_order_relaxed);
        buf->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        impl_.GetPipeline().events.postProc.Notify();
    }
    return st;
}

uint64_t algoWrapper::LostFrames() const { return impl_.GetPipeline().counters.Lost(); }

int algoWrapper::FinishedResults() {
    int full = 0;
    for (const auto& b : impl_.GetPipeline().pools.PpOutBufs())
        full += b->bufDataSts.load(std::memory_order_acquire) == BUFFER_DATA_STATE_FULL ? 1 : 0;
    return full;
}

bool algoWrapper::WaitForResult(uint32_t boundMs, const uint64_t* lostBefore,
                                const int* waitingBefore) {
    Pipeline& pipeline = impl_.GetPipeline();
    ImageBufferManager& mgr = pipeline.pools;
    WakeEvent& ev = pipeline.events.result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // A frame the workers lost (most likely the one just fed: its records did not fit, a stage
    // failed or threw) will bring no result: the caller hears so at once rather than at the
    // bound. A result still on its way is not lost by that; it waits in its pool for the next
    // call, so each call still hands out at most one result and each lost frame costs one call.
    const uint64_t lostAtStart = lostBefore != nullptr ? *lostBefore : LostFrames();
    // Only the caller takes results out, so these stay until it does.
    const int waiting = waitingBefore != nullptr ? *waitingBefore : FinishedResults();
    for (;;) {
        const uint64_t seen = ev.Generation();
        if (ImageBufferManager::AnyInState(mgr.PpOutBufs(), BUFFER_DATA_STATE_FULL))
            break;
        // The workers stopped (nothing more will come), or lost a frame.
        if (pipeline.fault.IsSet() || LostFrames() != lostAtStart)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        ev.WaitChange(seen, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                std::chrono::milliseconds(1));
    }
    // Older results that piled up during a stall are released, so the caller gets the newest
    // frame and later frames are not delivered late for good. A stall shows as more than one
    // result waiting before the frame was fed; one that finished during the call does not
    // count (the previous frame's result would be thrown away whenever the workers are quick).
    bool released = false;
    for (int full = waiting; full > 1; --full) {
        ImageBufferPtr oldest;
        if (mgr.PpGetOutBufs(BUFFER_READ, oldest) != STATUS_OK)
            break;
        oldest->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        released = true;
        const uint64_t n = pipeline.counters.staleResults.fetch_add(1) + 1;
        QY_LOGW("result of frame {} released unread for a newer one ({} so far)", oldest->seqId, n);
    }
    if (released)
        pipeline.events.postProc.Notify();
    return true;
}

}  // namespace QySdk
