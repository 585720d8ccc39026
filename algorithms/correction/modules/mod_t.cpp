/*
 * Clears the module's variables, so no calibration is loaded and no map is set, then marks set-up
 * pending per frequency and switches correction on.
 */
#include "modules/mod_t.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(T)

// No image-sized buffers yet.
size_t T_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void T_InitGlbVars(GLB_BUFFERS* g) {
    T_GLBVAR* v = MOD_Vars<T_GLB_BUFFERS>(g ? g->pGlbBuffer_T : nullptr);
    if (!v)
        return;
    *v = T_GLBVAR{};
    for (BBOOL& b : v->bEnableInitOnce)
        b = 1;
    v->bEnableCorrect = 1;
}

}  // namespace NAMESPACE_CORR
