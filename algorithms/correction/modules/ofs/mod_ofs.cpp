#include "modules/ofs/mod_ofs.h"

#include "common/module_row.h"

namespace NAMESPACE_CORR {

// The column tables are allocated by the precalculation of the calibration index that needs
// one (MOD_TableAlloc) and live until release.
size_t OFS_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

bool OFS_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<OFS_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_OFS);
}
bool OFS_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    return g && g->pGlbBuffer_OFS;
}
void OFS_ReleaseDynBuffers(GLB_BUFFERS* g) {
    OFS_GLB_BUFFERS* b = g ? MOD_Block<OFS_GLB_BUFFERS>(g->pGlbBuffer_OFS) : nullptr;
    if (!b)
        return;
    for (int c = 0; c < kMaxFreqs; ++c) {
        MOD_TableFree(g, &b->uiDynBufferBytes, &b->piOffsetErrLSB[c], kOfsTableLen);
        b->pstGlbVars->bHasOffsetErrCreated[c] = 0;
    }
}
void OFS_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    OFS_ReleaseDynBuffers(g);
    MOD_ReleaseAll<OFS_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_OFS);
}

void OFS_InitGlbVars(GLB_BUFFERS* g) {
    OFS_GLBVAR* v = MOD_Vars<OFS_GLB_BUFFERS>(g ? g->pGlbBuffer_OFS : nullptr);
    MOD_InitPerFreqCorrection(v);
    if (v)
        v->bEnableCombineCorrectOfsFppn = 1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_OFS = {
    MOD_ID(OFS, "offset"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrOFS),                // dynamic switch
    MOD_SWITCH(OFS, bEnableCorrect),         // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(OFS),                           // calibration
    MOD_MODE(OFS),                           // geometry relation
    MOD_MAP(OFS),                            // coordinate map
    MOD_OPS(OFS),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
