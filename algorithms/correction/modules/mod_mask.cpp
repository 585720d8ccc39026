/*
 * Gives the mask block no image-sized buffers and resets its variables, leaving only the set-up
 * flag set.
 */
#include "modules/mod_mask.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(MASK)

// No image-sized buffers yet.
size_t MASK_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void MASK_InitGlbVars(GLB_BUFFERS* g) {
    MASK_GLBVAR* v = MOD_Vars<MASK_GLB_BUFFERS>(g ? g->pGlbBuffer_MASK : nullptr);
    if (!v)
        return;
    *v = MASK_GLBVAR{};
    v->bEnableInitOnce = 1;
}

}  // namespace NAMESPACE_CORR
