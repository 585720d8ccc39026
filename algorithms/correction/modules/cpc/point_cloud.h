// Point cloud: one 3-D point per output pixel in millimetres, the depth (read as the radial
// distance along the pixel's ray) times the pixel's unit ray, optionally with the confidence.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/dbg_types.h"
#include "common/glb_types.h"
#include "modules/cpc/mod_cpc.h"

namespace NAMESPACE_CORR {

enum CPC_SUCCESS_FLAG : uint32_t {
    CPC_SUCCESS = 0,
    CPC_FAIL_INVALID_GLB_BUFFER = 1,
    CPC_FAIL_INVALID_GLB_VARS_POINTER = 2,
    CPC_FAIL_NO_COORDINATE_MAP = 4,
};

struct CalcPointCloudInputParas {
    void* pThisGlbBuffer;        // CPC_GLB_BUFFERS
    float* pfDX_Div_FX_OfWidth;  // one per output column
    float* pfDX2_Div_FX2_OfWidth;
    float* pfDY_Div_FY_OfHeight;  // one per output row
    float* pfDY2_Div_FY2_OfHeight;
    const uint16_t* pusDepth;
    const uint8_t* pucConfidence;
    int32_t iWidth;
    int32_t iHeight;
    float fUnitOfDepthMM;
    float fFocusX;  // pixels
    float fFocusY;
    float fCenterX;
    float fCenterY;
    float fZoomCoef;
    CORR_PIXEL_BINNING_MODE eCaliPixelBinningMode;
    uint16_t usCaliPixelRoiStartX;
    uint16_t usCaliPixelRoiStartY;
    uint8_t ucCaliPixelLowResoStepX;
    uint8_t ucCaliPixelLowResoStepY;
    CORR_PIXEL_BINNING_MODE ePixelBinningMode;
    uint16_t usPixelRoiStartX;
    uint16_t usPixelRoiStartY;
    uint8_t ucPixelLowResoStepX;
    uint8_t ucPixelLowResoStepY;
    BBOOL bThisWorkStatusChanged;
    POINTCLOUD_DATA_TYPE eOutPCDataType;
    BBOOL bEnableCalcCostTime;
};
using CPC_INPARAS = CalcPointCloudInputParas;

struct CalcPointCloudOutputParas {
    char* pcOutPointCloudBuffer;
    OUT_IMAGE_DATA_TYPE eOutPointCloudDataType;
    float fUnitOfPointCloud;  // mm per coordinate unit (1.0)
    BBOOL bIsOutPointCloudValid;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_CalcPC;
};
using CPC_OUTPARAS = CalcPointCloudOutputParas;

// 1 when a point cloud was computed; nothing (0) unless bEnableCalPointCloud is 1 and
// *puiSuccFlag is 0. Without lens calibration the default lens is used and
// CORR_ARITH_ABNORMAL_CALC_POINTCLOUD raised.
BBOOL MAINC_RunCalculatePointCloud(GLB_BUFFERS* pstGlbBuffers, char* pcOutPointCloud,
                                   const uint16_t* pusDepth, const uint8_t* pucConfidence,
                                   uint8_t bEnableCalPointCloud, uint32_t* puiSuccFlag,
                                   uint32_t* puiAbnormalFlag, DBG_CTIME_RUN* pstCostTimeRun,
                                   uint8_t ucEnableLogFile);
bool MAINC_SetInOutParasCPC(CPC_INPARAS* pstInParas, CPC_OUTPARAS* pstOutParas,
                            GLB_BUFFERS* pstGlbBuffers, const uint16_t* pusDepth,
                            const uint8_t* pucConfidence, char* pcOutPointCloudBuffer,
                            uint8_t bEnableCalcCostTime, uint32_t* puiSuccFlag,
                            float fUnitOfDepthMM, uint32_t* puiAbnormalFlag,
                            uint8_t ucEnableLogFile);
// CPC_SUCCESS_FLAG bits.
uint32_t CPC_CalculatePointCloud(const CPC_INPARAS* pstInParas, CPC_OUTPARAS* pstOutParas,
                                 FILE* fpLog);
// Ray map from the lens parameters and the four tables; 0 without them.
BBOOL CPC_CreatePointCloudMap_XYZ(const CPC_INPARAS* pstInParas);

}  // namespace NAMESPACE_CORR
