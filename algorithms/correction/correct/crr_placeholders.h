// Module entries the runners call whose modules have not arrived yet. Each has its final name
// and, until its module arrives, leaves its images unchanged, raises no bit and reports that it
// did not correct (or compute) anything. All of them live in crr_placeholders.cpp, which goes
// away entry by entry as the modules land.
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

// Reference phase image of two-phase frames (null: the fixed 2048).
const uint16_t* PhaseFPPN_GetRefImage(void* pGlbBuffer_PhaseFPPN, uint8_t ucFreqID);

}  // namespace NAMESPACE_CORR
