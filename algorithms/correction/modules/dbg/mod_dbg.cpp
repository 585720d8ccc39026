#include "modules/dbg/mod_dbg.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(DBG)

// No image-sized buffers yet.
size_t DBG_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void DBG_InitGlbVars(GLB_BUFFERS* g) {
    DBG_GLBVAR* v = MOD_Vars<DBG_GLB_BUFFERS>(g ? g->pGlbBuffer_DBG : nullptr);
    if (!v)
        return;
    *v = DBG_GLBVAR{};
}

}  // namespace NAMESPACE_CORR
