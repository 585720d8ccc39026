/*
 * Gives the FPN block no image-sized buffers and initialises it with set-up pending and correction
 * switched on.
 */
#include "modules/mod_fpn.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(FPN)

// No image-sized buffers yet.
size_t FPN_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void FPN_InitGlbVars(GLB_BUFFERS* g) {
    FPN_GLBVAR* v = MOD_Vars<FPN_GLB_BUFFERS>(g ? g->pGlbBuffer_FPN : nullptr);
    if (!v)
        return;
    *v = FPN_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->bEnableCorrect = 1;
}

}  // namespace NAMESPACE_CORR
