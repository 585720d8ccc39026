/*
 * Sizes the image work buffer and resets the variables, leaving only the switch and one-time
 * set-up on.
 */
#include "modules/mod_sda.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(SDA)

// Output width x height x 2 bytes.
size_t SDA_DynBufferBytes(const GLB_FIXVAR* v) {
    // For example, a 640 x 480 output gives 614400 bytes, and a null record gives 0.
    return v ? size_t(v->usOutWidth) * v->usOutHeight * 2 : 0;
}

void SDA_InitGlbVars(GLB_BUFFERS* g) {
    SDA_GLBVAR* v = MOD_Vars<SDA_GLB_BUFFERS>(g ? g->pGlbBuffer_SDA : nullptr);
    if (!v)
        return;
    *v = SDA_GLBVAR{};
    v->bEnableCorrSingleDepth = 1;
    v->bEnableInitOnce = 1;
}

}  // namespace NAMESPACE_CORR
