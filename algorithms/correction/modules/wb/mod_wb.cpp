#include "modules/wb/mod_wb.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(WB)

// No image-sized buffers yet.
size_t WB_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void WB_InitGlbVars(GLB_BUFFERS* g) {
    WB_GLBVAR* v = MOD_Vars<WB_GLB_BUFFERS>(g ? g->pGlbBuffer_WB : nullptr);
    if (!v)
        return;
    *v = WB_GLBVAR{};
    v->bEnableInitOnce = 1;
}

}  // namespace NAMESPACE_CORR
