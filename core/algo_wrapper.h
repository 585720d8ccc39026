// Front class of the SDK: owns the handle's orchestration object (and through it the handle's
// pipeline), configures the stages and the pools, feeds raw frames in and hands finished results
// out.
//
// Threading: every method runs on the caller's thread (one caller at a time).
#pragma once

#include <cstdint>

#include "algo_common.h"
#include "image_buffer.h"
#include "pipeline_sync.h"
#include "qy_types.h"

struct QySDKHandle_;  // the C interface's opaque handle (qy4c.h)

namespace QySdk {

constexpr const char* kSdkVersion = "v2.0.240620";

class algoWrapper {
public:
    algoWrapper();
    ~algoWrapper();
    algoWrapper(const algoWrapper&) = delete;
    algoWrapper& operator=(const algoWrapper&) = delete;

    Status SetFrameProfile(const FrameProfile& profile);
    Status setWorkMode(const WorkModeConfig& modeCfg);
    uint32_t setCaliData(const uint8_t* data, uint32_t size);

    // Pauses the workers (when they run), reads both configuration files, configures both
    // stages, cuts the pools for the profile, empties all four pools and resumes the workers.
    // STATUS_OK only when every one of these succeeded.
    Status configAlg(const AlgoParamsCfgByUser& algoUserCfg);
    Status startAlg();

    // Copies one raw frame (every MIPI frame of one depth map, packed, as the sensor sends
    // them) into a free input buffer, each MIPI frame at its 128-byte aligned place, and stamps
    // the steady-clock time (ms) into the buffer's trailer slot. The frame carries `tag` to its
    // result; without one it carries its sequence number and that feed time. STATUS_UNAVAILABLE
    // (counted) when no input buffer is free.
    Status processFrame(const uint8_t* rawBuf, const FrameTag* tag = nullptr);

    // The slot of the oldest finished result; STATUS_UNAVAILABLE without one (`out` unchanged),
    // STATUS_INVALID_ARGUMENT (`out` null) for a type without a slot.
    Status GetAlgoData(FrameDataType dataType, OutputImage*& out);
    // The tag of the frame the oldest finished result was computed from (the result
    // GetAlgoData names); STATUS_UNAVAILABLE without one (`out` unchanged).
    Status GetAlgoTag(FrameTag& out);
    // Hands the oldest finished result back to the pipeline.
    Status ReadyNextAlgo();

    // Waits up to `boundMs` for a finished result. True when one is ready; false at the bound,
    // once the workers stopped on a fault, or as soon as the workers lost a frame after
    // LostFrames() read *lostBefore (null: from the call on). When more than one result waited
    // already (FinishedResults() read *waitingBefore before the caller fed its frame; null: on
    // the call), the older ones are released (counted), so the one handed out is the newest of
    // them.
    bool WaitForResult(uint32_t boundMs, const uint64_t* lostBefore = nullptr,
                       const int* waitingBefore = nullptr);
    // Finished results waiting in the output pool.
    int FinishedResults();
    // Frames the workers took and lost so far, whatever the cause (each counted by its cause).
    uint64_t LostFrames() const;

    // Bytes of one raw frame as the caller hands it in (0 before a configuration).
    size_t RawFrameBytes() const;

    // This handle's workers and the pipeline they run on (the library's tests and benchmarks
    // reach them through a handle).
    algoCommon& GetWorkers() { return impl_; }
    Pipeline& GetPipeline() { return impl_.GetPipeline(); }
    const Pipeline& GetPipeline() const { return impl_.GetPipeline(); }

protected:
    algoCommon impl_;
    WorkModeConfig modeCfg_{};
    FrameProfile frameCfg_{};

private:
    uint32_t frameCounter_ = 0;  // caller's thread only; wraps
};

// The wrapper behind a handle of the C interface; null for a null handle. Defined with the C
// interface and not exported: for the library's own tests and benchmarks.
algoWrapper* WrapperOfHandle(QySDKHandle_* handle);

}  // namespace QySdk
