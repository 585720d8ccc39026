/*
 * Sizes and initialises the phase-difference block, which needs two bytes per input pixel for each
 * frequency. It takes the output-to-calibration map through its own setter.
 */
#include "modules/mod_pdp.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(PDP)

// Input width x height x 2 bytes per frequency.
size_t PDP_DynBufferBytes(const GLB_FIXVAR* v) {
    // For example, 640 x 480 with two frequencies gives 640 * 480 * 2 * 2 = 1228800 bytes.
    return v ? size_t(v->usInWidth) * v->usInHeight * 2 * v->ucModFreqsNum : 0;
}

void PDP_InitGlbVars(GLB_BUFFERS* g) {
    PDP_GLBVAR* v = MOD_Vars<PDP_GLB_BUFFERS>(g ? g->pGlbBuffer_PDP : nullptr);
    if (!v)
        return;
    *v = PDP_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->bEnablePhaseProcess = 1;
}

void PDP_SetCoorMap(void* pBlock, const COOR_MAP* pstMap) {
    if (PDP_GLBVAR* v = MOD_Vars<PDP_GLB_BUFFERS>(pBlock)) {
        v->pstCoorMap = pstMap;
        // A null map clears the phase-edge flag, so the flag always shows whether a map is
        // currently held.
        v->bHasPhaseEdgeCreated = pstMap ? 1 : 0;
    }
}

}  // namespace NAMESPACE_CORR
