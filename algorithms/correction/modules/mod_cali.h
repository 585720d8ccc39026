// Where the calibration loaders write: the record slots, load flags and byte counts of the
// module buffer sets of one handle.
#pragma once

#include "calibration/cali_load.h"
#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Targets into the handle's module blocks; the target of an absent block stays empty (its
// loader then only logs). Byte counts go to each module and to the handle's fixed count.
void MOD_CaliTargets(GLB_BUFFERS* pstGlbBuffers, CALI_LOAD_TARGETS* pstTargets);

// After a load: the FPPN block's pointers to the shared error image and its smoothed copy.
void MOD_LinkFPPNCaliImage(GLB_BUFFERS* pstGlbBuffers);

}  // namespace NAMESPACE_CORR
