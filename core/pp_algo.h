// Post-processing stage driver: initialises the post-processing library for the corrected
// image size and, on the post-processing worker, runs it on the oldest corrected frame of the
// pipeline it is handed in place, converts depth to millimetres, rewrites the depth-parameter
// trailer and fills a post-processing output buffer for the caller.
//
// One process-wide driver: the SDK's interface drives one post-processing library instance.
// The pools and counters belong to the SDK handle and come with each step.
//
// Threading: ConfigParams runs on the thread that starts the SDK while no worker runs a step;
// ProcPpAlgo only on the post-processing worker. The deferred configuration flag is the only
// field both touch while the worker runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "algo_config.h"
#include "algo_share.h"
#include "image_buffer.h"
#include "pipeline_sync.h"
#include "stage_library.h"

namespace QySdk {

class PpAlgo {
public:
    static constexpr uint32_t kPpImages = 0x17;  // depth, gray, background, confidence

    static PpAlgo& GetInstance();
    PpAlgo();
    ~PpAlgo();
    PpAlgo(const PpAlgo&) = delete;
    PpAlgo& operator=(const PpAlgo&) = delete;

    // Replaces the library the stage calls (tests); the handle of the previous one is released.
    void SetLibrary(const PpLibrary& lib);
    // Releases the library's handle (its work buffers); the next configuration makes a new one.
    // Only while no worker runs a step.
    void ReleaseLibraryHandle();

    Status ConfigParams(TofConfig sensorCfg, AlgoCfgParams algCfg);
    Status ConfigInitalParams(TofConfig sensorCfg, AlgoCfgParams algCfg);
    Status ConfigDynamicParams(AlgoCfgParams algCfg);
    void SetStreamingStatus(bool isStreaming) { isStreaming_ = isStreaming; }
    // One step of the post-processing worker on `pipeline`: STATUS_OK after a frame was finished,
    // STATUS_UNAVAILABLE when there was no frame or no free output buffer (the frame waits) or
    // the frame was dropped for a bad depth unit, STATUS_GENERIC_ERROR when the run failed (the
    // frame is dropped).
    Status ProcPpAlgo(Pipeline& pipeline);

    // Depth in place to millimetres: v x unit, truncated toward zero, saturated at 65535;
    // negative or NaN products give 0. One loop on the calling thread, eight samples per step
    // with SSE2 or NEON (the same single-precision product, so the same values), the rest one at
    // a time. A unit of 1 leaves the samples as they are.
    static void ConvertDepthToMM(uint16_t* depth, size_t count, float unitMM);

    void* m_ppAlgoSettings = nullptr;
    TofConfig tofCfg_{};
    AlgoCfgParams currAlgCfg_{};
    // A deferred dynamic configuration waits for the worker: currAlgCfg_ is written before the
    // release store, read by the worker after its acquire exchange.
    std::atomic<bool> m_updateAlgCfg{false};
    bool m_isInit = false;
    bool isStreaming_ = false;
    uint16_t m_StartX = 0;
    uint16_t m_StartY = 0;
    uint16_t m_Width = 0;
    uint16_t m_Height = 0;
    uint32_t enalbePpFmtFlag = kPpImages;

private:
    const PpLibrary* lib_ = &linkedPpLibrary();
};

}  // namespace QySdk
