// Diagnostics (cost times, monitor point): the module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct Debug_Global_Variables {
    BBOOL bEnableCalcCostTime;  // cost-time logging was asked for at initialisation
};
using DBG_GLBVAR = Debug_Global_Variables;

struct Debug_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    DBG_GLBVAR* pstGlbVars;
};
using DBG_GLB_BUFFERS = Debug_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(DBG)

}  // namespace NAMESPACE_CORR
