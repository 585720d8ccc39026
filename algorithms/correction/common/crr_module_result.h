// What the correction glue reports about one module run, and the image classes of the
// bad-pixel module.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// What a correction module did with its image.
enum CRR_MODULE_RESULT : int32_t {
    CRR_NOT_CORRECTED = 0,  // nothing done (no calibration, module absent): image unchanged
    CRR_CORRECTED = 1,
    CRR_CORRECT_FAILED = 2,  // the module ran and failed: the glue raises its abnormal bit
};

// Image classes of the bad-pixel module.
enum CRR_BP_IMAGE_CLASS : int32_t {
    CRR_BP_IMAGE_PHASE = 0,
    CRR_BP_IMAGE_DEPTH_AMP = 1,
    CRR_BP_IMAGE_GRAY_BG = 2,
};

}  // namespace NAMESPACE_CORR
