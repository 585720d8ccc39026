/*
 * Manages the luma module's buffers: a fixed block through MOD_AllocateFix and a dynamic group of
 * three block-centre tables, sized by the calibration's block count, plus a float gain image of
 * output pixel count. A failure in any dynamic allocation releases the whole group. Release and
 * fresh allocation clear bHasLumaErrImgCreated when the variables exist, so the next PreCalculate
 * rebuilds the gain image. kModRow_LUMA hands these operations to the module table as a
 * not-required module.
 */
#include "modules/luma/mod_luma.h"

#include "common/module_row.h"
#include "common/mod_own_buffers.h"

namespace NAMESPACE_CORR {

namespace {
LUMA_GLB_BUFFERS* block(GLB_BUFFERS* g) {
    return g ? MOD_Block<LUMA_GLB_BUFFERS>(g->pGlbBuffer_LUMA) : nullptr;
}
// Blocks of the calibration: (calibration width / bx) x (calibration height / by), 0 without.
size_t caliBlocks(const LUMA_GLB_BUFFERS* b) {
    const CaliParas_GrayLuma* c = b ? b->pstCaliParas : nullptr;
    if (!c || !c->pstCaliSensorStatus || !c->ucBlockXpixel || !c->ucBlockYpixel)
        return 0;
    return size_t(c->pstCaliSensorStatus->usCaliWidth / c->ucBlockXpixel) *
           (c->pstCaliSensorStatus->usCaliHeight / c->ucBlockYpixel);
}
}  // namespace

bool LUMA_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<LUMA_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_LUMA);
}

size_t LUMA_DynBufferBytes(const GLB_FIXVAR* v) {
    return MOD_OutPixels(v) * sizeof(float);  // and three tables of the calibration's blocks
}

void LUMA_ReleaseDynBuffers(GLB_BUFFERS* g) {
    LUMA_GLB_BUFFERS* b = block(g);
    if (!b)
        return;
    MOD_OwnFree(g, b, &b->fStepXLUT, b->uiStepLUTLen);
    MOD_OwnFree(g, b, &b->fStepYLUT, b->uiStepLUTLen);
    MOD_OwnFree(g, b, &b->fStepLUTTemp, b->uiStepLUTLen);
    MOD_OwnFree(g, b, &b->pfLumaErrImg, b->uiLumaErrImgPixels);
    // Lengths are zeroed only after the frees, which need them as sizes.
    b->uiStepLUTLen = b->uiLumaErrImgPixels = 0;
    if (b->pstGlbVars)
        b->pstGlbVars->bHasLumaErrImgCreated = 0;
}

bool LUMA_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    LUMA_GLB_BUFFERS* b = block(g);
    if (!b)
        return false;
    const size_t n = MOD_OutPixels(g->pstGlbFixVars);
    // An existing gain image counts as allocated, so repeated calls do nothing; with no output
    // pixels there is nothing to allocate.
    if (b->pfLumaErrImg || n == 0)
        return true;
    const size_t L = caliBlocks(b);
    // Lengths are stored before allocating so the release on failure frees each table with its
    // size; L is 0 without calibration.
    b->uiStepLUTLen = static_cast<uint32_t>(L);
    b->uiLumaErrImgPixels = static_cast<uint32_t>(n);
    if (!MOD_OwnAlloc(g, b, &b->fStepXLUT, L) || !MOD_OwnAlloc(g, b, &b->fStepYLUT, L) ||
        !MOD_OwnAlloc(g, b, &b->fStepLUTTemp, L) || !MOD_OwnAlloc(g, b, &b->pfLumaErrImg, n)) {
        LUMA_ReleaseDynBuffers(g);
        return false;
    }
    if (b->pstGlbVars)
        b->pstGlbVars->bHasLumaErrImgCreated = 0;
    return true;
}

void LUMA_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    LUMA_ReleaseDynBuffers(g);
    // Dynamic buffers go first because block() reaches them through the fixed block.
    MOD_ReleaseAll<LUMA_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_LUMA);
}

void LUMA_InitGlbVars(GLB_BUFFERS* g) {
    LUMA_GLBVAR* v = MOD_Vars<LUMA_GLB_BUFFERS>(g ? g->pGlbBuffer_LUMA : nullptr);
    if (!v)
        return;
    *v = LUMA_GLBVAR{};
    // A fresh variable set has the init-once step pending and the correction switched on.
    v->bEnableInitOnce = 1;
    v->bEnableCorrect = 1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_LUMA = {
    MOD_ID(LUMA, "luminance shading"),
    MOD_ALWAYS,                              // presence
    0,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrLUMA),               // dynamic switch
    MOD_SWITCH(LUMA, bEnableCorrect),        // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(LUMA),                          // calibration
    MOD_MODE(LUMA),                          // geometry relation
    MOD_MAP(LUMA),                           // coordinate map
    MOD_OPS(LUMA),                           // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
