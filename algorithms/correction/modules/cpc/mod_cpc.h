// Point cloud (only when a point cloud is computed): the module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct CalcPointCloud_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bHasThisMapCreated;
    float fZoomCoef_LastFrame;
};
using CPC_GLBVAR = CalcPointCloud_Global_Variables;

// The ray map and the four per-column and per-row tables it is built from (dynamic group).
struct CalcPointCloud_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    CPC_GLBVAR* pstGlbVars;
    COOR3D32F* pcoor3fPointCloudMap;  // unit ray per output pixel
    float* pfDX;                      // (x - cx) * zoom / fx, one per output column
    float* pfDX2;                     // its square
    float* pfDY;                      // (y - cy) * zoom / fy, one per output row
    float* pfDY2;
};
using CPC_GLB_BUFFERS = CalcPointCloud_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(CPC)

}  // namespace NAMESPACE_CORR
