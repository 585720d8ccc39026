#include "modules/wig/mod_wig.h"

#include "common/module_row.h"
#include "modules/wig/wig_correct.h"

namespace NAMESPACE_CORR {

// The tables and images are allocated by the precalculation and the first pass that need them
// (MOD_TableAlloc) and live until release.
size_t WIG_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

bool WIG_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<WIG_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_WIG);
}
bool WIG_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    return g && g->pGlbBuffer_WIG;
}
void WIG_ReleaseDynBuffers(GLB_BUFFERS* g) {
    WIG_GLB_BUFFERS* b = g ? MOD_Block<WIG_GLB_BUFFERS>(g->pGlbBuffer_WIG) : nullptr;
    if (!b)
        return;
    for (int c = 0; c < kMaxFreqs; ++c) {
        MOD_TableFree(g, &b->uiDynBufferBytes, &b->piLUTErrLSB[c], size_t(kWigLUTLen));
        MOD_TableFree(g, &b->uiDynBufferBytes, &b->piWigCorrErrImageLSB[c], kWigImageLen);
        b->pstGlbVars->bHasLUTCreated[c] = 0;
    }
    MOD_TableFree(g, &b->uiDynBufferBytes, &b->piBaseFreqDepthLSBBeforeWigCorr, kWigImageLen);
}
void WIG_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    WIG_ReleaseDynBuffers(g);
    MOD_ReleaseAll<WIG_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_WIG);
}

void WIG_InitGlbVars(GLB_BUFFERS* g) {
    WIG_GLB_BUFFERS* b = g ? MOD_Block<WIG_GLB_BUFFERS>(g->pGlbBuffer_WIG) : nullptr;
    if (!b)
        return;
    MOD_InitPerFreqCorrection(b->pstGlbVars);
    for (int c = 0; c < kMaxFreqs; ++c) {
        b->iStep1mmLUTXStartMM[c] = kWigLUTStartMM;
        b->iStep1mmLUTLen[c] = kWigLUTLen;
    }
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_WIG = {
    MOD_ID(WIG, "wiggling"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrWig),                // dynamic switch
    MOD_SWITCH(WIG, bEnableCorrect),         // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(WIG),                           // calibration
    MOD_MODE(WIG),                           // geometry relation
    MOD_MAP(WIG),                            // coordinate map
    MOD_OPS(WIG),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
