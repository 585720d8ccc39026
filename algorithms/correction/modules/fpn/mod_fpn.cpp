/*
 * Manages the gray FPN module's buffer set. The fixed block is allocated once through the shared
 * module helpers. A dynamic int16 offset image of the output size is allocated on demand and freed
 * before the block itself. bHasFPNColsErrCreated is cleared whenever that image is allocated or
 * released. The module row registers these operations, the calibration and the switches with the
 * module table.
 */
#include "modules/fpn/mod_fpn.h"

#include "common/module_row.h"
#include "common/mod_own_buffers.h"

namespace NAMESPACE_CORR {

namespace {
// Null for a null handle; otherwise whatever MOD_Block yields for the FPN slot.
FPN_GLB_BUFFERS* block(GLB_BUFFERS* g) {
    return g ? MOD_Block<FPN_GLB_BUFFERS>(g->pGlbBuffer_FPN) : nullptr;
}
}  // namespace

bool FPN_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<FPN_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_FPN);
}

size_t FPN_DynBufferBytes(const GLB_FIXVAR* v) {
    return MOD_OutPixels(v) * sizeof(int16_t);
}

void FPN_ReleaseDynBuffers(GLB_BUFFERS* g) {
    FPN_GLB_BUFFERS* b = block(g);
    if (!b)
        return;
    // The image is freed with the pixel count recorded when it was allocated.
    MOD_OwnFree(g, b, &b->psFPNErrImg, b->uiFPNErrImgPixels);
    b->uiFPNErrImgPixels = 0;
    if (b->pstGlbVars)
        b->pstGlbVars->bHasFPNColsErrCreated = 0;
}

bool FPN_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    FPN_GLB_BUFFERS* b = block(g);
    if (!b)
        return false;
    const size_t n = MOD_OutPixels(g->pstGlbFixVars);
    // An image that already exists is kept as it is, even if the output size has changed since. A
    // zero output size allocates nothing and still reports success.
    if (b->psFPNErrImg || n == 0)
        return true;
    if (!MOD_OwnAlloc(g, b, &b->psFPNErrImg, n))
        return false;
    // This count is the one the release passes back to MOD_OwnFree.
    b->uiFPNErrImgPixels = static_cast<uint32_t>(n);
    if (b->pstGlbVars)
        b->pstGlbVars->bHasFPNColsErrCreated = 0;
    return true;
}

void FPN_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    FPN_ReleaseDynBuffers(g);
    MOD_ReleaseAll<FPN_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_FPN);
}

void FPN_InitGlbVars(GLB_BUFFERS* g) {
    // Does nothing when the handle or its FPN block yields no variables.
    FPN_GLBVAR* v = MOD_Vars<FPN_GLB_BUFFERS>(g ? g->pGlbBuffer_FPN : nullptr);
    if (!v)
        return;
    *v = FPN_GLBVAR{};
    // After every variable is zeroed, only the one-time initialisation and the correction switch
    // start enabled.
    v->bEnableInitOnce = 1;
    v->bEnableCorrect = 1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_FPN = {
    MOD_ID(FPN, "gray fixed pattern noise"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrFPN),                // dynamic switch
    MOD_SWITCH(FPN, bEnableCorrect),         // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(FPN),                           // calibration
    MOD_MODE(FPN),                           // geometry relation
    MOD_MAP(FPN),                            // coordinate map
    MOD_OPS(FPN),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
