#include "modules/t/mod_t.h"

#include "common/module_row.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(T)

// One offset per slot: no tables.
size_t T_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void T_InitGlbVars(GLB_BUFFERS* g) {
    MOD_InitPerFreqCorrection(MOD_Vars<T_GLB_BUFFERS>(g ? g->pGlbBuffer_T : nullptr));
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_T = {
    MOD_ID(T, "temperature"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrT),                  // dynamic switch
    MOD_SWITCH(T, bEnableCorrect),           // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(T),                             // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(T),                              // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
