/*
 * Gives the luminance-shading block no image-sized buffers and initialises it with set-up pending
 * and correction switched on.
 */
#include "modules/mod_luma.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(LUMA)

// No image-sized buffers yet.
size_t LUMA_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void LUMA_InitGlbVars(GLB_BUFFERS* g) {
    LUMA_GLBVAR* v = MOD_Vars<LUMA_GLB_BUFFERS>(g ? g->pGlbBuffer_LUMA : nullptr);
    if (!v)
        return;
    *v = LUMA_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->bEnableCorrect = 1;
}

}  // namespace NAMESPACE_CORR
