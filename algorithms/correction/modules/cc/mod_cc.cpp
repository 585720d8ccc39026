#include "modules/cc/mod_cc.h"

#include "common/module_row.h"
#include "common/mod_ownbuf.h"

namespace NAMESPACE_CORR {

bool CC_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<CC_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_CC);
}

size_t CC_DynBufferBytes(const GLB_FIXVAR*) {
    return kCcAmpLutLen * sizeof(int32_t);
}

bool CC_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<CC_GLB_BUFFERS>(g->pGlbBuffer_CC) : nullptr;
    return b && MOD_AllocOwn(g, b, b->piAmpCoefLUT, CC_DynBufferBytes(nullptr));
}

void CC_ReleaseDynBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<CC_GLB_BUFFERS>(g->pGlbBuffer_CC) : nullptr;
    if (b)
        MOD_FreeOwn(g, b, b->piAmpCoefLUT);
}

void CC_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    CC_ReleaseDynBuffers(g);
    MOD_ReleaseAll<CC_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_CC);
}

void CC_InitGlbVars(GLB_BUFFERS* g) {
    CC_GLBVAR* v = MOD_Vars<CC_GLB_BUFFERS>(g ? g->pGlbBuffer_CC : nullptr);
    if (!v)
        return;
    *v = CC_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->ucThRepairLowConfidence = 51;
    v->iCoefFilterNum = 60;
    v->iCoefBufferEndId = -1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_CC = {
    MOD_ID(CC, "confidence"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    nullptr,                                 // dynamic switch
    nullptr,                                 // switch in the variables
    nullptr,                                 // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(CC),                             // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
