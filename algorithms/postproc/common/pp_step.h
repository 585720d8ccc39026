// What the steps of one frame share: the run's outcome words and log switch, the depth frame the
// depth steps work on, and the report of a step whose module has no buffers. The steps live in
// their modules' folders (modules/<x>/<x>_step.h) and in pipeline/; the step table in
// pipeline/pp_depth.cpp runs them in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

// Outcome words and log switch of one run.
struct PP_RUN_CTX {
    GLB_BUFFERS* g;
    uint32_t* succ;
    uint32_t* abn;
    uint8_t log;
};

// The depth image of one run and the images that go with it, as the depth steps read and
// change them.
struct PP_DEPTH_FRAME {
    int W = 0, H = 0;
    size_t N = 0;
    uint16_t* depth = nullptr;  // working depth
    uint16_t* amp = nullptr;
    FLAG_PIXEL* flag = nullptr;
    uint8_t* conf = nullptr;
    PP_IMG* confImg = nullptr;
    PP_IMG* pcImg = nullptr;
    POINTCLOUD_DATA_TYPE pcType = PC_TYPE_PC32F;
    int freqs = 0;
    float unit = 0.0f;
    RECT16S roi{};
    PP_IMG* img = nullptr;            // the caller's depth image
    PP_DEPTH_INFO* info = nullptr;    // its info record
    uint16_t* callerDepth = nullptr;  // its buffer
    bool confCalculated = false;      // set by the confidence step
    bool pcValid = false;             // set by the point cloud step
};

// Raises PP_ARITH_ABNORMAL_FAIL_MALLOC with a run-log line: the step's module has no buffers.
void PP_ReportNoBuffers(const PP_RUN_CTX& c, const char* pcStep, const char* pcModule);

}  // namespace NAMESPACE_PP
