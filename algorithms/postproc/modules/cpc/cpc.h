// Point-cloud module (prefix CPC): variables, coordinate map, the five buffer operations and
// the step entry. The map exists only while ucEnableOutPointCloud is 1.
#pragma once

#include <cstdint>

#include "common/pp_types.h"
#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

enum CPC_SUCCESS_FLAG : uint32_t {
    CPC_SUCCESS = 0,
    CPC_FAIL_INVALID_GLB_BUFFER = 1,
    CPC_FAIL_INVALID_GLB_DYNBUFFER = 2,
    CPC_FAIL_INVALID_GLB_VARS_POINTER = 4,
    CPC_FAIL_NO_COORDINATE_MAP = 8,
};

struct CalcPointCloud_Global_Variables {
    BBOOL bEnableInitOnce;  // 1: rebuild the map on the next call
    BBOOL bHasThisMapCreated;
    float fZoomCoef_LastFrame;  // zoom the map was built with
    // What else the map was built from: a change of any of these rebuilds it too.
    float fFocusX_LastFrame, fFocusY_LastFrame, fCenterX_LastFrame, fCenterY_LastFrame;
    int32_t iWidth_LastFrame, iHeight_LastFrame;
    DEPTH_VALUE_TYPE eInDepthValueType_LastFrame;
};
using CPC_GLBVAR = CalcPointCloud_Global_Variables;

struct CalcPointCloud_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    CPC_GLBVAR* pstGlbVars;
    COOR3D32F* pcoor3fPointCloudMap;    // N unit rays
    float* pfDX_Div_FX;                 // W
    float* pfDX2_Div_FX2;               // W
    float* pfDY_Div_FY;                 // H
    float* pfDY2_Div_FY2;               // H
    int32_t iAllocWidth, iAllocHeight;  // size the map was allocated for
};
using CPC_GLB_BUFFERS = CalcPointCloud_Global_Buffer_Pointer;

struct CalcPointCloudInputParas {
    void* pThisGlbBuffer;
    uint16_t* pusDepth;
    uint8_t* pucConfidence;
    int32_t iWidth;
    int32_t iHeight;
    DEPTH_VALUE_TYPE eInDepthValueType;
    float fUnitOfDepthMM;
    float fFocusX, fFocusY, fCenterX, fCenterY, fZoomCoef;
    uint8_t ucThRepairLowConfidence;
    POINTCLOUD_DATA_TYPE eOutPCDataType;
    BBOOL bEnableCalcCostTime;
};
using CPC_INPARAS = CalcPointCloudInputParas;

struct CalcPointCloudOutputParas {
    char* pcOutPointCloudBuffer;
    OUT_IMAGE_DATA_TYPE eOutPointCloudDataType;
    float fUnitOfPointCloud;
    BBOOL bIsOutPointCloudValid;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_CalcPC;
};
using CPC_OUTPARAS = CalcPointCloudOutputParas;

CPC_GLB_BUFFERS* CPC_AllocateFixGlbBuffers();
void CPC_InitGlbVars(CPC_GLB_BUFFERS* pGlbBuffer);
// Also restarts the map: the next calculation builds it.
bool CPC_AllocateDynGlbBuffers(CPC_GLB_BUFFERS* pGlbBuffer, int iWidth, int iHeight);
void CPC_ReleaseDynBuffers(CPC_GLB_BUFFERS* pGlbBuffer);
void CPC_ReleaseGlbBuffers(void** ppGlbBuffer);

// One point per pixel in millimetres: the coordinate map times depth x unit for pixels whose
// confidence reaches ucThRepairLowConfidence, (0, 0, 0) below it. The depth image receives the
// millimetres (truncated, held to 0..65535) or 0. PC_TYPE_DEPTH_POINT_CLOUD adds the
// confidence / 255 as fourth value (0 below the threshold).
uint32_t CPC_CalculatePointCloud(CPC_INPARAS* pstInParas, CPC_OUTPARAS* pstOutParas,
                                 uint8_t ucEnableLogFile);

// Builds the coordinate map for the input's size, lens and value type.
void CPC_CreatePointCloudMap_XYZ(CPC_GLB_BUFFERS* pGlbBuffer, const CPC_INPARAS* pstInParas);

// Fills the records of one point-cloud call (zeroed first) and checks them. Each refused input
// sets PP_ARITH_FAIL_CALC_POINTCLOUD in *puiSuccFlag with its log lines; an unknown depth value
// type is read as XYR with a log line. True when the module may be called.
bool MAINP_SetInOutParasCPC(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusDepth, uint8_t* pucConfidence,
                            int iWidth, int iHeight, const PP_DEPTH_INFO& stDepthInfo,
                            char* pcOutPointCloudBuffer, POINTCLOUD_DATA_TYPE eOutPCDataType,
                            CPC_INPARAS* pstInParas, CPC_OUTPARAS* pstOutParas,
                            uint32_t* puiSuccFlag, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
