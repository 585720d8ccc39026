// The confidence step of the depth pipeline (runs when the frame has a confidence image or the
// working one).
#pragma once

#include "common/pp_step.h"

namespace NAMESPACE_PP {

// Calculates the frame's confidence; f.confCalculated tells whether it counts as calculated.
// A failed or skipped calculation leaves a confidence of 0 everywhere.
void CC_StepConfidence(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f);

}  // namespace NAMESPACE_PP
