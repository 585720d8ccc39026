// The gray mapping step: the last step of a run, on the gray image the gray step returned.
#pragma once

#include "common/pp_step.h"

namespace NAMESPACE_PP {

// Maps the gray image to 8 bits when the caller asked for UINT8 and no step failed; a null gray
// image raises PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY.
void PP_RunGrayMapping(const PP_RUN_CTX& c, PP_IMG* pstGray);

}  // namespace NAMESPACE_PP
