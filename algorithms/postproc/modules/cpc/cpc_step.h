// The point cloud step of the depth pipeline (runs when the caller asked for a point cloud).
#pragma once

#include "common/pp_step.h"

namespace NAMESPACE_PP {

// Computes the point cloud into the caller's image; f.pcValid tells whether it was computed.
// On success the depth holds millimetres: f.unit and the info's unit become 1.
void CPC_StepPointCloud(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f);

}  // namespace NAMESPACE_PP
