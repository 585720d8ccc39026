#include "modules/t/mod_t.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(T)

// One offset per slot: no tables.
size_t T_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void T_InitGlbVars(GLB_BUFFERS* g) {
    MOD_InitPerFreqCorrection(MOD_Vars<T_GLB_BUFFERS>(g ? g->pGlbBuffer_T : nullptr));
}

}  // namespace NAMESPACE_CORR
