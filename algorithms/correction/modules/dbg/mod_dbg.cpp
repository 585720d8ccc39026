#include "modules/dbg/mod_dbg.h"

#include "common/module_row.h"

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

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_DBG = {
    MOD_ID(DBG, "diagnostics"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    nullptr,                                 // dynamic switch
    nullptr,                                 // switch in the variables
    nullptr,                                 // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(DBG),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
