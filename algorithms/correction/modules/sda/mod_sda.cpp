#include "modules/sda/mod_sda.h"

#include "common/module_row.h"
#include "common/mod_ownbuf.h"

namespace NAMESPACE_CORR {

bool SDA_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<SDA_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_SDA);
}

size_t SDA_DynBufferBytes(const GLB_FIXVAR* v) {
    return v ? size_t(kSdaBins) * (2 + 4 + 2 + 4 + 4) + size_t(v->usOutWidth) * 2 : 0;
}

// Allocates each missing buffer. Buffers exist exactly while the module is on, so finding one
// missing means the switch goes from off to on: the next run starts from the reset values.
bool SDA_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<SDA_GLB_BUFFERS>(g->pGlbBuffer_SDA) : nullptr;
    if (!b)
        return false;
    const bool wasMissing = !b->pusDepthAmpCurve || !b->piDepthAmpCurveFilterSum ||
                            !b->pusDepthAmpCurveFilter || !b->piDepthHist ||
                            !b->piDepthHistFilterSum || !b->pusSecCorretXSort;
    const size_t B = kSdaBins, W = g->pstGlbFixVars ? g->pstGlbFixVars->usOutWidth : 0;
    const bool ok = MOD_AllocOwn(g, b, b->pusDepthAmpCurve, B * 2) &&
                    MOD_AllocOwn(g, b, b->piDepthAmpCurveFilterSum, B * 4) &&
                    MOD_AllocOwn(g, b, b->pusDepthAmpCurveFilter, B * 2) &&
                    MOD_AllocOwn(g, b, b->piDepthHist, B * 4) &&
                    MOD_AllocOwn(g, b, b->piDepthHistFilterSum, B * 4) &&
                    (W == 0 || MOD_AllocOwn(g, b, b->pusSecCorretXSort, W * 2));
    if (ok && wasMissing && b->pstGlbVars)
        b->pstGlbVars->bEnableInitOnce = 1;
    return ok;
}

void SDA_ReleaseDynBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<SDA_GLB_BUFFERS>(g->pGlbBuffer_SDA) : nullptr;
    if (b)
        MOD_FreeOwn(g, b, b->pusDepthAmpCurve, b->piDepthAmpCurveFilterSum,
                    b->pusDepthAmpCurveFilter, b->piDepthHist, b->piDepthHistFilterSum,
                    b->pusSecCorretXSort);
}

void SDA_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    SDA_ReleaseDynBuffers(g);
    MOD_ReleaseAll<SDA_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_SDA);
}

// Switch on, everything else 0 (init-once included).
void SDA_InitGlbVars(GLB_BUFFERS* g) {
    SDA_GLBVAR* v = MOD_Vars<SDA_GLB_BUFFERS>(g ? g->pGlbBuffer_SDA : nullptr);
    if (!v)
        return;
    *v = SDA_GLBVAR{};
    v->bEnableCorrSingleDepth = 1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_SDA = {
    MOD_ID(SDA, "single-frequency de-aliasing"),
    MOD_SINGLE_FREQ,                         // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrSingleDepth),        // dynamic switch
    MOD_SWITCH(SDA, bEnableCorrSingleDepth), // switch in the variables
    nullptr,                                 // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(SDA),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
