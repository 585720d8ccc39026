#include "modules/phasefppn/mod_phasefppn.h"

#include "common/module_row.h"

namespace NAMESPACE_CORR {

// The table is allocated by the precalculation (MOD_TableAlloc) and lives until release.
size_t PhaseFPPN_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

bool PhaseFPPN_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<PhaseFPPN_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_PhaseFPPN);
}
bool PhaseFPPN_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    return g && g->pGlbBuffer_PhaseFPPN;
}
void PhaseFPPN_ReleaseDynBuffers(GLB_BUFFERS* g) {
    PhaseFPPN_GLB_BUFFERS* b =
        g ? MOD_Block<PhaseFPPN_GLB_BUFFERS>(g->pGlbBuffer_PhaseFPPN) : nullptr;
    if (!b)
        return;
    MOD_TableFree(g, &b->uiDynBufferBytes, &b->usPhaseFPPN, kPhaseFppnTableLen);
    b->pstGlbVars->bHasErrImgCreated = 0;
}
void PhaseFPPN_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    PhaseFPPN_ReleaseDynBuffers(g);
    MOD_ReleaseAll<PhaseFPPN_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_PhaseFPPN);
}

void PhaseFPPN_InitGlbVars(GLB_BUFFERS* g) {
    PhaseFPPN_GLBVAR* v = MOD_Vars<PhaseFPPN_GLB_BUFFERS>(g ? g->pGlbBuffer_PhaseFPPN : nullptr);
    if (!v)
        return;
    *v = PhaseFPPN_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->bEnableCorrect = 1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_PhaseFPPN = {
    MOD_ID(PhaseFPPN, "phase FPPN"),
    MOD_TWO_PHASES,                          // presence
    0,                                       // required (1: initialisation fails without the block)
    nullptr,                                 // dynamic switch
    MOD_SWITCH(PhaseFPPN, bEnableCorrect),   // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(PhaseFPPN),                     // calibration
    MOD_MODE(PhaseFPPN),                     // geometry relation
    MOD_MAP(PhaseFPPN),                      // coordinate map
    MOD_OPS(PhaseFPPN),                      // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
