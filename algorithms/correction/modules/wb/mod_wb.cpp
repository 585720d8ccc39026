#include "modules/wb/mod_wb.h"

#include "common/module_row.h"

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

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_WB = {
    MOD_ID(WB, "abnormal-point detection"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    nullptr,                                 // dynamic switch
    MOD_SWITCH(WB, bEnableWBDetect),         // switch in the variables
    nullptr,                                 // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(WB),                             // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
