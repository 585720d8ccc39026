/*
 * Manages the mask module's buffers: a fixed block and one dynamic byte buffer of output pixel
 * count for the mask image. Allocation and release clear bHasMaskCreated when the variables exist,
 * so the next PreCalculate rebuilds the mask. kModRow_MASK registers these operations and marks
 * the module required, so initialisation fails without its block.
 */
#include "modules/mask/mod_mask.h"

#include "common/module_row.h"
#include "common/mod_own_buffers.h"

namespace NAMESPACE_CORR {

namespace {
MASK_GLB_BUFFERS* block(GLB_BUFFERS* g) {
    return g ? MOD_Block<MASK_GLB_BUFFERS>(g->pGlbBuffer_MASK) : nullptr;
}
}  // namespace

bool MASK_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<MASK_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_MASK);
}

size_t MASK_DynBufferBytes(const GLB_FIXVAR* v) {
    return MOD_OutPixels(v);
}

void MASK_ReleaseDynBuffers(GLB_BUFFERS* g) {
    MASK_GLB_BUFFERS* b = block(g);
    if (!b)
        return;
    MOD_OwnFree(g, b, &b->pucMaskImg, b->uiMaskImgBytes);
    b->uiMaskImgBytes = 0;
    if (b->pstGlbVars)
        b->pstGlbVars->bHasMaskCreated = 0;
}

bool MASK_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    MASK_GLB_BUFFERS* b = block(g);
    if (!b)
        return false;
    const size_t n = MOD_OutPixels(g->pstGlbFixVars);
    // An existing buffer or an output of zero pixels returns true with nothing changed.
    if (b->pucMaskImg || n == 0)
        return true;
    if (!MOD_OwnAlloc(g, b, &b->pucMaskImg, n))
        return false;
    // The length is set only after the allocation succeeds.
    b->uiMaskImgBytes = static_cast<uint32_t>(n);
    if (b->pstGlbVars)
        b->pstGlbVars->bHasMaskCreated = 0;
    return true;
}

void MASK_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    MASK_ReleaseDynBuffers(g);
    // Dynamic buffers go first because block() reaches them through the fixed block.
    MOD_ReleaseAll<MASK_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_MASK);
}

void MASK_InitGlbVars(GLB_BUFFERS* g) {
    MASK_GLBVAR* v = MOD_Vars<MASK_GLB_BUFFERS>(g ? g->pGlbBuffer_MASK : nullptr);
    if (!v)
        return;
    *v = MASK_GLBVAR{};
    // bEnableCorrect stays 0 from the reset, so masking is off until the switch is set.
    v->bEnableInitOnce = 1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_MASK = {
    MOD_ID(MASK, "mask"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrMask),               // dynamic switch
    MOD_SWITCH(MASK, bEnableCorrect),        // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(MASK),                          // calibration
    MOD_MODE(MASK),                          // geometry relation
    MOD_MAP(MASK),                           // coordinate map
    MOD_OPS(MASK),                           // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
