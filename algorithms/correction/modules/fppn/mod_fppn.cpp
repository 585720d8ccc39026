#include "modules/fppn/mod_fppn.h"

#include "common/module_row.h"

namespace NAMESPACE_CORR {

// The error tables are allocated by the precalculation of the calibration index that needs
// them (MOD_TableAlloc) and live until release.
size_t FPPN_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

bool FPPN_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<FPPN_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_FPPN);
}
bool FPPN_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    return g && g->pGlbBuffer_FPPN;
}
void FPPN_ReleaseDynBuffers(GLB_BUFFERS* g) {
    FPPN_GLB_BUFFERS* b = g ? MOD_Block<FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN) : nullptr;
    if (!b)
        return;
    for (int c = 0; c < kMaxFreqs; ++c) {
        MOD_TableFree(g, &b->uiDynBufferBytes, &b->piErrImageLSB32I[c], kFppnTableLen);
        MOD_TableFree(g, &b->uiDynBufferBytes, &b->piErrImageLSB32I_Filter[c], kFppnTableLen);
        b->pstGlbVars->bHasErrImgCreated[c] = 0;
    }
}
void FPPN_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    FPPN_ReleaseDynBuffers(g);
    MOD_ReleaseAll<FPPN_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_FPPN);
}

void FPPN_InitGlbVars(GLB_BUFFERS* g) {
    MOD_InitPerFreqCorrection(MOD_Vars<FPPN_GLB_BUFFERS>(g ? g->pGlbBuffer_FPPN : nullptr));
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_FPPN = {
    MOD_ID(FPPN, "fixed phase pattern noise"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrFPPN),               // dynamic switch
    MOD_SWITCH(FPPN, bEnableCorrect),        // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(FPPN),                          // calibration
    MOD_MODE(FPPN),                          // geometry relation
    MOD_MAP(FPPN),                           // coordinate map
    MOD_OPS(FPPN),                           // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
