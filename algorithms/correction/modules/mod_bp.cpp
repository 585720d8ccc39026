/*
 * Sets up the bad-pixel block, which has no image-sized buffers: the variables are reset, then
 * correction is switched on with a near radius of 1.
 */
#include "modules/mod_bp.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(BP)

// No image-sized buffers yet.
size_t BP_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void BP_InitGlbVars(GLB_BUFFERS* g) {
    BP_GLBVAR* v = MOD_Vars<BP_GLB_BUFFERS>(g ? g->pGlbBuffer_BP : nullptr);
    if (!v)
        return;
    *v = BP_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->bEnableCorrect = 1;
    v->ucCorrectNearRadius = 1;
}

}  // namespace NAMESPACE_CORR
