#include "modules/mod_fppn.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(FPPN)

// No image-sized buffers yet.
size_t FPPN_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void FPPN_InitGlbVars(GLB_BUFFERS* g) {
    FPPN_GLBVAR* v = MOD_Vars<FPPN_GLB_BUFFERS>(g ? g->pGlbBuffer_FPPN : nullptr);
    if (!v)
        return;
    *v = FPPN_GLBVAR{};
    for (BBOOL& b : v->bEnableInitOnce)
        b = 1;
    v->bEnableCorrect = 1;
}

}  // namespace NAMESPACE_CORR
