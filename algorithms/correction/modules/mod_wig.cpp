/*
 * Reports no image buffers and passes the variables, or null when the block is absent, to the
 * shared per-frequency initialiser.
 */
#include "modules/mod_wig.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(WIG)

// No image-sized buffers yet.
size_t WIG_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void WIG_InitGlbVars(GLB_BUFFERS* g) {
    MOD_InitPerFreqCorrection(MOD_Vars<WIG_GLB_BUFFERS>(g ? g->pGlbBuffer_WIG : nullptr));
}

}  // namespace NAMESPACE_CORR
