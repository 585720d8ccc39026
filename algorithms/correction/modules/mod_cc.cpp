/*
 * Gives the CC block no image-sized buffers and initialises its variables: set-up pending,
 * low-confidence repair threshold 51, filter coefficient count 60 and coefficient buffer end index
 * -1.
 */
#include "modules/mod_cc.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(CC)

// No image-sized buffers yet.
size_t CC_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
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

}  // namespace NAMESPACE_CORR
