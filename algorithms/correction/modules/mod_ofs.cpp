/*
 * Gives the offset block no image-sized buffers and runs the shared per-frequency initialiser,
 * then switches on combined offset and FPPN correction.
 */
#include "modules/mod_ofs.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(OFS)

// No image-sized buffers yet.
size_t OFS_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void OFS_InitGlbVars(GLB_BUFFERS* g) {
    MOD_InitPerFreqCorrection(MOD_Vars<OFS_GLB_BUFFERS>(g ? g->pGlbBuffer_OFS : nullptr));
    // The variables are looked up again after the shared initialiser, and a null block is skipped.
    if (OFS_GLBVAR* v = MOD_Vars<OFS_GLB_BUFFERS>(g ? g->pGlbBuffer_OFS : nullptr))
        v->bEnableCombineCorrectOfsFppn = 1;
}

}  // namespace NAMESPACE_CORR
