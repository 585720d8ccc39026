#include "modules/dmb/mod_dmb.h"

#include "common/module_row.h"
#include "common/mod_ownbuf.h"

namespace NAMESPACE_CORR {

bool DMB_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<DMB_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_DMB);
}

// Offset image (2 bytes) and mark plane (1 byte) per input pixel.
size_t DMB_DynBufferBytes(const GLB_FIXVAR* v) {
    return v ? size_t(v->usInWidth) * v->usInHeight * 3 : 0;
}

bool DMB_AllocateDynGlbBuffers(GLB_BUFFERS* g, int32_t iWidth, int32_t iHeight) {
    auto* b = g ? MOD_Block<DMB_GLB_BUFFERS>(g->pGlbBuffer_DMB) : nullptr;
    if (!b || !b->pstGlbVars || iWidth < 1 || iHeight < 1)
        return false;
    if (b->psOffsetImage && b->pstMarkFlag)
        return true;  // still on: the offset image keeps following the scene
    const size_t n = size_t(iWidth) * size_t(iHeight);
    if (!MOD_AllocOwn(g, b, b->psOffsetImage, n * sizeof(int16_t)) ||
        !MOD_AllocOwn(g, b, b->pstMarkFlag, n)) {
        DMB_ReleaseDynBuffers(g);
        return false;
    }
    // Switched on: the offset image is built from the next frame.
    b->pstGlbVars->bEnableInitOnce = 1;
    b->pstGlbVars->bHasPhaseOffsetCreated = 0;
    return true;
}

bool DMB_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    const GLB_FIXVAR* v = g ? g->pstGlbFixVars : nullptr;
    return v && DMB_AllocateDynGlbBuffers(g, v->usInWidth, v->usInHeight);
}

void DMB_ReleaseDynBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<DMB_GLB_BUFFERS>(g->pGlbBuffer_DMB) : nullptr;
    if (!b)
        return;
    MOD_FreeOwn(g, b, b->psOffsetImage, b->pstMarkFlag);
    if (b->pstGlbVars) {
        b->pstGlbVars->bEnableInitOnce = 0;
        b->pstGlbVars->bHasPhaseOffsetCreated = 0;
    }
}

void DMB_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    DMB_ReleaseDynBuffers(g);
    MOD_ReleaseAll<DMB_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_DMB);
}

// Init-once on, switched off, threshold 0.008.
void DMB_InitGlbVars(GLB_BUFFERS* g) {
    DMB_GLBVAR* v = MOD_Vars<DMB_GLB_BUFFERS>(g ? g->pGlbBuffer_DMB : nullptr);
    if (!v)
        return;
    *v = DMB_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->fMotionBlurThresh = 0.008f;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_DMB = {
    MOD_ID(DMB, "de-motion-blur"),
    MOD_ALWAYS,                              // presence
    0,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableDeMotionBlur),           // dynamic switch
    MOD_SWITCH(DMB, bEnableDeMotionBlur),    // switch in the variables
    nullptr,                                 // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(DMB),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
