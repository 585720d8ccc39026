// Geometry relations between the output image, the sensor read-out and the calibration images.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// How the calibration geometry relates to this frame's (only meaningful with calibration).
CALI_CORR_PIXEL_MODE GLB_IsCaliAndCorrPixelModeMatch(const GLB_FIXVAR* pstGlbFixVars);

// Output pixel -> calibration pixel map (needs calibration of nonzero size and the four
// calibration-length work arrays of the dynamic buffers). False when it cannot be built.
bool GLB_CalcOut2CaliCoorMap(const GLB_FIXVAR* pstGlbFixVars, GLB_DYN_BUFFERS* pstDyn,
                             COOR_MAP* pstMap);

// Output pixel -> input pixel for mirrored read-outs, into piOut2PhaseCoorMap (one int32 per
// output pixel). False with mirror off (no map is needed or built) or without the buffer.
bool GLB_CalcOut2PhaseCoorMap(const GLB_FIXVAR* pstGlbFixVars, int32_t* piOut2PhaseCoorMap);

// Geometry relation, output-to-calibration map and output-to-phase map; a map that cannot be
// built raises abnBit.
void CORR_BuildGeometry(GLB_BUFFERS* g, uint32_t* puiAbnormalFlag, uint32_t abnBit,
                        uint8_t ucEnableLogFile, const char* pcLogFile, bool bAtInit);

}  // namespace NAMESPACE_CORR
