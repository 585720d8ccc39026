// Abnormal-point detection on depth; its switch is never turned on, so the block stays idle: the
// module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct WB_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableWBDetect;  // never switched on
};
using WB_GLBVAR = WB_Global_Variables;

struct WB_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    WB_GLBVAR* pstGlbVars;
};
using WB_GLB_BUFFERS = WB_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(WB)

}  // namespace NAMESPACE_CORR
