/*
 * Manages the buffer set of the multi-frequency fusion module: a fixed group that holds the
 * variables and a normalisation table, and a dynamic group that holds one expansion count per
 * output pixel. The fixed group has to be allocated first, because the dynamic allocation fails
 * and the dynamic release does nothing while the block is absent. Release runs in reverse: dynamic
 * memory first, then the table, then the block. The precalculation copies the slot frequencies and
 * sorted arrays from the handle's fixed variables into an input record for the fusion set-up, and
 * the module row hands these operations to the module table.
 */
#include "modules/mff/mod_mff.h"

#include <algorithm>

#include "common/module_row.h"
#include "modules/mff/mff_fusion.h"
#include "common/mod_ownbuf.h"

namespace NAMESPACE_CORR {

bool MFF_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    if (!MOD_AllocateFix<MFF_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_MFF))
        return false;
    auto* b = MOD_Block<MFF_GLB_BUFFERS>(g->pGlbBuffer_MFF);
    // An existing table is kept and reported as success, so a repeated fixed allocation never
    // allocates or leaks a second table.
    if (b->pfDepthNormLUT)
        return true;
    // calloc starts all 60000 entries at zero; no code here fills them.
    b->pfDepthNormLUT = static_cast<float*>(std::calloc(kMffNormLutLen, sizeof(float)));
    if (!b->pfDepthNormLUT) {
        // When the table cannot be allocated the whole block is released, so the caller never
        // keeps a block without its table.
        MOD_ReleaseAll<MFF_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_MFF);
        return false;
    }
    return true;
}

size_t MFF_DynBufferBytes(const GLB_FIXVAR* v) {
    // The width is widened to size_t before the multiplication so it is not done in int. For
    // example, 640 x 480 gives 640 * 480 * 4 = 1228800 bytes; without fixed variables the count is
    // 0.
    return v ? size_t(v->usOutWidth) * v->usOutHeight * sizeof(int32_t) : 0;
}

bool MFF_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<MFF_GLB_BUFFERS>(g->pGlbBuffer_MFF) : nullptr;
    if (!b)
        return false;
    const size_t n = MFF_DynBufferBytes(g->pstGlbFixVars);
    // A zero byte count, from missing fixed variables or an empty output size, counts as success
    // and allocates nothing.
    return n == 0 || MOD_AllocOwn(g, b, b->piBaseFreqExpandTimesImg, n);
}

void MFF_ReleaseDynBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<MFF_GLB_BUFFERS>(g->pGlbBuffer_MFF) : nullptr;
    if (b)
        MOD_FreeOwn(g, b, b->piBaseFreqExpandTimesImg);
}

void MFF_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<MFF_GLB_BUFFERS>(g->pGlbBuffer_MFF) : nullptr;
    if (!b)
        return;
    // The dynamic image is freed while the block still exists, because MOD_FreeOwn reaches it
    // through the block.
    MFF_ReleaseDynBuffers(g);
    std::free(b->pfDepthNormLUT);
    b->pfDepthNormLUT = nullptr;
    MOD_ReleaseAll<MFF_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_MFF);
}

void MFF_InitGlbVars(GLB_BUFFERS* g) {
    MFF_GLBVAR* v = MOD_Vars<MFF_GLB_BUFFERS>(g ? g->pGlbBuffer_MFF : nullptr);
    if (!v)
        return;
    *v = MFF_GLBVAR{};
    // Defaults: set-up pending, preset maximum distance 4000 mm, error threshold 0.3 periods.
    v->bEnableInitOnce = 1;
    v->usPresetMaxDist = 4000;
    v->fFusionErrorExpandMinTsh = 0.3f;
}

void MFF_SetPresetMaxDist(void* p, uint16_t usPresetMaxDist) {
    if (MFF_GLBVAR* v = MOD_Vars<MFF_GLB_BUFFERS>(p))
        v->usPresetMaxDist = usPresetMaxDist;
}

void MFF_SetFusionErrorExpandMinTsh(void* p, float fTsh) {
    if (MFF_GLBVAR* v = MOD_Vars<MFF_GLB_BUFFERS>(p))
        v->fFusionErrorExpandMinTsh = fTsh;
}

void MFF_PrecalcOnce(GLB_BUFFERS* g, int32_t iMaxFreqMHz) {
    const GLB_FIXVAR* v = g ? g->pstGlbFixVars : nullptr;
    // With fewer than two modulation frequencies there is nothing to fuse, so the set-up is
    // skipped and the flags stay as they are.
    if (!v || !g->pGlbBuffer_MFF || v->ucModFreqsNum < 2)
        return;
    // The precalculation runs again when the base frequency changes, which changes the range
    // even for the same slot frequencies.
    if (MFF_GLBVAR* mv = MOD_Vars<MFF_GLB_BUFFERS>(g->pGlbBuffer_MFF))
        mv->bEnableInitOnce = 1;
    MFF_INPARAS in{};
    in.pThisGlbBuffer = g->pGlbBuffer_MFF;
    // The count is capped at kMaxFreqs so that the copy loop stays inside fFreqsMHZ.
    in.ucWorkFreqsNum = static_cast<uint8_t>(std::min<int>(v->ucModFreqsNum, kMaxFreqs));
    in.iMaxFreqMHz = iMaxFreqMHz;
    for (int i = 0; i < in.ucWorkFreqsNum; ++i)
        in.fFreqsMHZ[i] = v->fModFreqsRealMHZ[i];
    // The sorted arrays are passed as pointers into the handle's fixed variables, so the set-up
    // reads them where they are.
    in.pfSortedModFreqsRealMHz = v->fSortedModFreqsRealMHz;
    in.piSortedModFreqsIDArray = v->iSortedModFreqsIDArray;
    MFF_InitOnce_Depth(&in);
}

void MFF_ApplyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d) {
    // Both values go through the setters, which do nothing when the block has no variables.
    MFF_SetPresetMaxDist(g->pGlbBuffer_MFF, d->usPresetMaxDist);
    MFF_SetFusionErrorExpandMinTsh(g->pGlbBuffer_MFF, d->fFusionErrorExpandMinTsh);
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_MFF = {
    MOD_ID(MFF, "multi-frequency fusion"),
    MOD_MULTI_FREQ,                          // presence
    1,                                       // required (1: initialisation fails without the block)
    nullptr,                                 // dynamic switch
    nullptr,                                 // switch in the variables
    MFF_ApplyDynParas,                       // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(MFF),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
