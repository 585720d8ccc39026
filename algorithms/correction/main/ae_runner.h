// The runners' side of auto exposure: which images each variant sees, and how a proposal is
// booked into the output record (ucSetAEIntTimeFlag, usAEIntTimeUS). The proposal is only
// reported; applying it to the sensor is the integrator's business.
#pragma once

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Phase variant, after the depth frame's outputs are final: the four phase images of the slot
// with the highest nominal frequency (the first on ties), the frame's amplitude and flags
// (output geometry, mirrored), the current time of slot 0. A proposal goes to the first F
// entries of usAEIntTimeUS. Returns the module's success word (0 when off).
uint32_t MAINC_RunAutoExposurePhase(GLB_BUFFERS* pstGlbBuffers, CORR_OUTDATAS* pstOutDatas,
                                    const uint16_t* pusAmp, FLAG_PIXEL* pucFlag);
// Gray variant on the corrected, mirrored output gray: with phases in the frame, the depth
// frame's amplitude and flags; in a gray-only frame no amplitude (no pixel is abnormal) and the
// flag output (or the library's flag image) cleared. A proposal goes to usAEIntTimeUS[4], and
// [5] when the frame has a background.
uint32_t MAINC_RunAutoExposureGray(GLB_BUFFERS* pstGlbBuffers, CORR_OUTDATAS* pstOutDatas,
                                   const uint16_t* pusGray);

}  // namespace NAMESPACE_CORR
