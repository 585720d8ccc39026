// Store through which the correction stage hands the depth parameters of each corrected frame
// to the post-processing stage.
//
// Threading: one writer (the correction worker) and any number of readers (the post-processing
// worker). A short lock makes every read see one whole record, never a mix of two; a reader may
// see the parameters of a newer frame than the one it processes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "qy_types.h"

namespace QySdk {

// 56 bytes, little-endian, also written verbatim as the trailer behind the depth image of a
// corrected frame. The four bytes before time_ms are zero.
struct DepthParam {
    float modFreqMHZ[4];        // modulation frequency of each frequency slot, MHz
    int32_t outDepthValueType;  // 0: radial distance along the pixel ray, 1: Z coordinate
    float unitOfDepth;          // millimetres per depth count
    float lensParam[5];         // lens parameters of the depth image
    uint32_t reserved = 0;      // keeps time_ms at offset 48; always zero
    int64_t time_ms;            // time stamp of the frame, milliseconds
};
static_assert(sizeof(DepthParam) == 56, "DepthParam is a 56-byte record");
static_assert(offsetof(DepthParam, time_ms) == 48, "time_ms sits at offset 48");

class AlgoShare {
public:
    // Zero-filled. Each SDK handle owns one (Pipeline, pipeline_sync.h).
    AlgoShare();
    AlgoShare(const AlgoShare&) = delete;
    AlgoShare& operator=(const AlgoShare&) = delete;

    // STATUS_INVALID_ARGUMENT when all 56 bytes equal the stored record (the store is kept);
    // otherwise stores param and returns STATUS_OK.
    Status SetDepthParam(const DepthParam& param);
    // Copies the stored record (all zeros before the first SetDepthParam); STATUS_OK.
    Status GetDepthParam(DepthParam& out) const;

    // Opaque accelerator buffer handle: stored and returned, never interpreted.
    Status SetOpenclBuf(void* pointer);
    void* GetOpenclBuf() const;

private:
    mutable std::mutex mutex_;  // guards depthParam_
    DepthParam depthParam_;
    std::atomic<void*> openCLShareBuf_{nullptr};
};

}  // namespace QySdk
