// Per-handle step trace for tests: each pipeline step reports its id and arguments. A handle
// carries no trace in production (null pointer), and reporting then costs one test.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

enum PP_STEP_ID : int32_t {
    PP_STEP_TDENOISE_DEPTH = 1,    // T level, S level, T method, S method, their last-frame
                                   // values (4), ROI x min, y min, x max, y max; unit
    PP_STEP_RDO = 2,               // level, last level, fly style, ROI (4); unit
    PP_STEP_SDENOISE_DEPTH = 3,    // as PP_STEP_TDENOISE_DEPTH
    PP_STEP_FLY_POINT = 4,         // radius W, radius H, ROI (4)
    PP_STEP_CONFIDENCE = 5,        // W, H, frequencies, de-aliasing, RDO level, fly style,
                                   // repaired outliers; unit
    PP_STEP_DIST_WINDOW = 6,       // min code, max code
    PP_STEP_POINT_CLOUD = 7,       // W, H, value type in, layout, threshold; unit
    PP_STEP_DEPTH_VALUE_TYPE = 8,  // asked, in, delivered
    PP_STEP_DEPTH16 = 9,           // confidence calculated
    PP_STEP_CONFID_FACTOR = 10,
    PP_STEP_DENOISE_GRAY = 11,  // T level, S level, T method, S method, last-frame values (4),
                                // W, H, depth guide given
    PP_STEP_GRAY_MAPPING = 12,  // W, H
};

constexpr int kTraceArgs = 16;
constexpr int kTraceSteps = 32;

struct PP_STEP_RECORD {
    int32_t iStep;
    int32_t iArgCount;
    int32_t iArgs[kTraceArgs];
    float fArg;
};

struct PP_STEP_TRACE {
    int32_t iCount;  // records kept (at most kTraceSteps; later steps are dropped)
    PP_STEP_RECORD stSteps[kTraceSteps];
};

void PP_TraceStep(GLB_BUFFERS* pstGlbBuffers, PP_STEP_ID eStep, std::initializer_list<int32_t> args,
                  float fArg = 0.0f);

}  // namespace NAMESPACE_PP
