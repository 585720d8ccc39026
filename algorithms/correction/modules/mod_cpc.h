// Point cloud (only when a point cloud is computed): the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct CalcPointCloud_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bHasThisMapCreated;
    float fZoomCoef_LastFrame;
};
using CPC_GLBVAR = CalcPointCloud_Global_Variables;

struct CalcPointCloud_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    CPC_GLBVAR* pstGlbVars;
};
using CPC_GLB_BUFFERS = CalcPointCloud_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(CPC)

}  // namespace NAMESPACE_CORR
