/*
 * Gives the FPPN block no image-sized buffers and initialises it with the shared per-frequency
 * initialiser, which also handles a null block.
 */
#include "modules/mod_fppn.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(FPPN)

// No image-sized buffers yet.
size_t FPPN_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void FPPN_InitGlbVars(GLB_BUFFERS* g) {
    MOD_InitPerFreqCorrection(MOD_Vars<FPPN_GLB_BUFFERS>(g ? g->pGlbBuffer_FPPN : nullptr));
}

}  // namespace NAMESPACE_CORR
