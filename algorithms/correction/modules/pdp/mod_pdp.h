// Phase-difference processing: the module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct PDP_Global_Variables {
    BBOOL bEnableInitOnce;       // 1 until the edge flags exist (retried every frame)
    BBOOL bHasPhaseEdgeCreated;  // the edge flags hold the current map's blocks
    BBOOL bEnablePhaseProcess;   // the switch (ucEnableDeALI): filtering and its buffers
    const COOR_MAP* pstCoorMap;  // output-to-calibration map, null until built
};
using PDP_GLBVAR = PDP_Global_Variables;

// The four buffers exist only while bEnablePhaseProcess is 1 (dynamic group), sized by the
// input width Wi, height Hi and the frequency count F.
struct PDP_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    PDP_GLBVAR* pstGlbVars;
    int16_t* piPhaseEdgeFlag;  // Wi entries, zero-filled when allocated
    int16_t* psExpandImg;      // 2F scratch images of (Wi + 2) x (Hi + 2), slot f image d at 2f + d
    uint32_t uiExpandImgBufferBytes;   // elements of one scratch image
    int16_t** psRowCache;              // three row pointers per scratch image
    uint32_t uiRowCacheBufferBytes;    // bytes of the row pointers
    int32_t* piEachColSum;             // Wi + 2 column sums per scratch image
    uint32_t uiEachColSumBufferBytes;  // elements of one scratch image's column sums
};
using PDP_GLB_BUFFERS = PDP_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(PDP)

// Takes the output-to-calibration map (the edge flags are rebuilt by PDP_CreatePhaseEdgeFlag,
// which the geometry step calls right after).
void PDP_SetCoorMap(void* pBlock, const COOR_MAP* pstMap);

// Edge flags of iWidth (<= 640) input columns from the map (PDP_BuildPhaseEdgeFlag); 1 on
// success. 0 without block, map or edge-flag buffer, or for a width outside 1..640: the previous
// flags stay. The phase mode is not used.
BBOOL PDP_CreatePhaseEdgeFlag(void* pThisGlbBuffer, CORR_PIXEL_PHASE_MODE ePixelPhaseMode,
                              CORR_PIXEL_BINNING_MODE eCaliBinningMode, int32_t iWidth);

}  // namespace NAMESPACE_CORR
