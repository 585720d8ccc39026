// Depth calculation: the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct CalcDepth_Global_Variables {
    BBOOL bEnableInitOnce;  // 1 until the one-time set-up ran
    BBOOL bHasAtan2LutCreated;
    uint8_t ucThPhSubLow31;  // low phase-difference threshold
};
using CD_GLBVAR = CalcDepth_Global_Variables;

struct CalcDepth_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    CD_GLBVAR* pstGlbVars;
};
using CD_GLB_BUFFERS = CalcDepth_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(CD)

}  // namespace NAMESPACE_CORR
