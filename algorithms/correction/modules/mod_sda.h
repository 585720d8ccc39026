// Single-frequency de-aliasing (exactly one frequency): the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct SFreqDeAliasing_Global_Variables {
    BBOOL bEnableCorrSingleDepth;  // the switch (ucEnableCorrSingleDepth)
    BBOOL bEnableInitOnce;
    int8_t cDepthAliasingFrmCnt;  // aliasing evidence, 0 .. 10
};
using SDA_GLBVAR = SFreqDeAliasing_Global_Variables;

struct SFreqDeAliasing_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    SDA_GLBVAR* pstGlbVars;
    // Image-sized work memory while the module is switched on; the module's own buffers
    // replace it when its processing arrives.
    void* pDynImgBuffer;
};
using SDA_GLB_BUFFERS = SFreqDeAliasing_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(SDA)

}  // namespace NAMESPACE_CORR
