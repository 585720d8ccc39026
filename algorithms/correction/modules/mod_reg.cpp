/*
 * Sizes and initialises the registration block: work memory of three bytes per output pixel and
 * its variables reset with set-up pending.
 */
#include "modules/mod_reg.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(REG)

// Output width x height x 3 bytes.
size_t REG_DynBufferBytes(const GLB_FIXVAR* v) {
    // For example, 640 x 480 gives 921600 bytes; without fixed variables the count is 0.
    return v ? size_t(v->usOutWidth) * v->usOutHeight * 3 : 0;
}

void REG_InitGlbVars(GLB_BUFFERS* g) {
    REG_GLBVAR* v = MOD_Vars<REG_GLB_BUFFERS>(g ? g->pGlbBuffer_REG : nullptr);
    if (!v)
        return;
    *v = REG_GLBVAR{};
    v->bEnableInitOnce = 1;
}

}  // namespace NAMESPACE_CORR
