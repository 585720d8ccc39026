/*
 * Gives the point-cloud block no image-sized buffers and initialises it with set-up pending and a
 * last-frame zoom coefficient of 1.0.
 */
#include "modules/mod_cpc.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(CPC)

// No image-sized buffers yet.
size_t CPC_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void CPC_InitGlbVars(GLB_BUFFERS* g) {
    CPC_GLBVAR* v = MOD_Vars<CPC_GLB_BUFFERS>(g ? g->pGlbBuffer_CPC : nullptr);
    if (!v)
        return;
    *v = CPC_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->fZoomCoef_LastFrame = 1.0f;
}

}  // namespace NAMESPACE_CORR
