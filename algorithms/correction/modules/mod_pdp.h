// Phase-difference processing: the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct PDP_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bHasPhaseEdgeCreated;  // 1 while a coordinate map is handed over
    BBOOL bEnablePhaseProcess;   // the switch (ucEnableDeALI)
    const COOR_MAP* pstCoorMap;
};
using PDP_GLBVAR = PDP_Global_Variables;

struct PDP_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    PDP_GLBVAR* pstGlbVars;
    // Image-sized work memory while the module is switched on; the module's own buffers
    // replace it when its processing arrives.
    void* pDynImgBuffer;
};
using PDP_GLB_BUFFERS = PDP_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(PDP)

// Takes the output-to-calibration map; the phase-edge flags follow it.
void PDP_SetCoorMap(void* pBlock, const COOR_MAP* pstMap);

}  // namespace NAMESPACE_CORR
