/*
 * Manages the lens module's buffer set and defaults: the fixed block with its variables, and three
 * output-sized maps allocated together and freed together. Allocating or releasing the maps clears
 * bHasThisMapCreated, so the correction rebuilds them before use. The table row at the end ties
 * the module to its calibration, switches and operations.
 */
#include "modules/len/mod_len.h"

#include "common/module_row.h"
#include "common/mod_own_buffers.h"

namespace NAMESPACE_CORR {

namespace {
LEN_GLB_BUFFERS* block(GLB_BUFFERS* g) {
    return g ? MOD_Block<LEN_GLB_BUFFERS>(g->pGlbBuffer_LEN) : nullptr;
}
}  // namespace

bool LEN_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<LEN_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_LEN);
}

size_t LEN_DynBufferBytes(const GLB_FIXVAR* v) {
    // Per output pixel this counts one entry of each of the three maps, matching the three
    // allocations below.
    return MOD_OutPixels(v) * (sizeof(COOR2D32F) + sizeof(LEN_IMAP) + sizeof(LEN_PACKED_MAP));
}

void LEN_ReleaseDynBuffers(GLB_BUFFERS* g) {
    LEN_GLB_BUFFERS* b = block(g);
    if (!b)
        return;
    MOD_OwnFree(g, b, &b->pstCoor2sUndistortMap, b->uiMapPixels);
    MOD_OwnFree(g, b, &b->pstInterpMap, b->uiMapPixels);
    MOD_OwnFree(g, b, &b->pstPackedMap, b->uiMapPixels);
    b->uiMapPixels = 0;
    if (b->pstGlbVars)
        b->pstGlbVars->bHasThisMapCreated = 0;
}

bool LEN_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    LEN_GLB_BUFFERS* b = block(g);
    if (!b)
        return false;
    // Existing maps are kept. A zero output size allocates nothing and still succeeds;
    // LEN_CreateUndistortMap then rejects the missing map.
    if (b->pstInterpMap)
        return true;
    const size_t n = MOD_OutPixels(g->pstGlbFixVars);
    if (n == 0)
        return true;
    b->uiMapPixels = static_cast<uint32_t>(n);
    // If any allocation fails, whatever was allocated is freed, so the three maps are either all
    // present or all absent.
    if (!MOD_OwnAlloc(g, b, &b->pstCoor2sUndistortMap, n) ||
        !MOD_OwnAlloc(g, b, &b->pstInterpMap, n) || !MOD_OwnAlloc(g, b, &b->pstPackedMap, n)) {
        LEN_ReleaseDynBuffers(g);
        return false;
    }
    if (b->pstGlbVars)
        b->pstGlbVars->bHasThisMapCreated = 0;
    return true;
}

void LEN_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    LEN_ReleaseDynBuffers(g);
    MOD_ReleaseAll<LEN_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_LEN);
}

void LEN_InitGlbVars(GLB_BUFFERS* g) {
    LEN_GLBVAR* v = MOD_Vars<LEN_GLB_BUFFERS>(g ? g->pGlbBuffer_LEN : nullptr);
    if (!v)
        return;
    *v = LEN_GLBVAR{};
    // A weight shift of 7 gives weights summing to 128. The last-frame copies equal the current
    // switches, so the first frame is not reported as changed.
    v->bEnableInitOnce = 1;
    v->fFOVZoomCoef = 1.0f;
    v->bEnableCorrect = 1;
    v->bEnableFillUnvalidPixels = 1;
    v->bEnableCutUnvalidPixels = 1;
    v->bEnableFillUnvalidPixels_LastFrame = 1;
    v->bEnableCutUnvalidPixels_LastFrame = 1;
    v->ucIntBilinearCoefLeftShift = 7;
}

void LEN_ApplyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d) {
    if (LEN_GLBVAR* v = MOD_Vars<LEN_GLB_BUFFERS>(g->pGlbBuffer_LEN)) {
        // A new switch value shows up in LEN_IsInParasChanged on the next frame, which leads to a
        // map rebuild.
        v->bEnableFillUnvalidPixels = d->ucEnableLenFillInvalidPixels;
        v->bEnableCutUnvalidPixels = d->ucEnableLenCutInalidPixels;
    }
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_LEN = {
    MOD_ID(LEN, "lens"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrLen),                // dynamic switch
    MOD_SWITCH(LEN, bEnableCorrect),         // switch in the variables
    LEN_ApplyDynParas,                       // further parameters
    MOD_CALI(LEN),                           // calibration
    MOD_MODE(LEN),                           // geometry relation
    MOD_MAP(LEN),                            // coordinate map
    MOD_OPS(LEN),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
