// The outlier steps of the depth pipeline: outlier removal (runs when the RDO level is above 0)
// and the repair of flying points (runs when the fly-pixel style is 0).
#pragma once

#include "common/pp_step.h"

namespace NAMESPACE_PP {

// Removes the depth outliers of the frame's region; skipped with a report when RDO has no
// buffers.
void RDO_StepRemoveOutliers(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f);

// Max-filters flying points of the region; the box radius is the RDO level's (1 without RDO
// variables).
void RDO_StepRepairFlyPoints(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f);

}  // namespace NAMESPACE_PP
