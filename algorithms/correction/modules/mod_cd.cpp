/*
 * Gives the depth-calculation block no image-sized buffers and initialises it with set-up pending
 * and a low phase-difference threshold of 10.
 */
#include "modules/mod_cd.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(CD)

// No image-sized buffers yet.
size_t CD_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void CD_InitGlbVars(GLB_BUFFERS* g) {
    CD_GLBVAR* v = MOD_Vars<CD_GLB_BUFFERS>(g ? g->pGlbBuffer_CD : nullptr);
    if (!v)
        return;
    *v = CD_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->ucThPhSubLow31 = 10;
}

}  // namespace NAMESPACE_CORR
