/*
 * Sizes and initialises the de-motion-blur block: work memory of two bytes per input pixel, set-up
 * pending, and a motion-blur threshold of 0.008.
 */
#include "modules/mod_dmb.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(DMB)

// Input width x height x 2 bytes.
size_t DMB_DynBufferBytes(const GLB_FIXVAR* v) {
    // The width is widened before the multiplication; for example 640 x 480 gives 614400 bytes,
    // and without fixed variables the count is 0.
    return v ? size_t(v->usInWidth) * v->usInHeight * 2 : 0;
}

void DMB_InitGlbVars(GLB_BUFFERS* g) {
    DMB_GLBVAR* v = MOD_Vars<DMB_GLB_BUFFERS>(g ? g->pGlbBuffer_DMB : nullptr);
    if (!v)
        return;
    *v = DMB_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->fMotionBlurThresh = 0.008f;
}

}  // namespace NAMESPACE_CORR
