// Bad pixels: calibrated bad points, rows and columns replaced by the median of good neighbours.
#pragma once

#include <cstdint>

#include "calibration/cali_flags.h"
#include "modules/bp/mod_bp.h"

namespace NAMESPACE_CORR {

struct BPCorrectInputParas {
    void* pThisGlbBuffer;  // the module's buffer set (BP_GLB_BUFFERS)
    uint16_t usWidth;      // output size
    uint16_t usHeight;
    // Kind bits tested against the flag image: 1 depth and amplitude, 2 gray and background.
    int32_t iImageType;
    GLB_WORK_SENSOR_STATUS stSensorStatus;
    BBOOL bThisWorkStatusChanged;
    BBOOL bEnableCalcCostTime;
};
using BP_INPARAS = BPCorrectInputParas;

struct BPDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_PreCalculate;
    float fCostTimeMS_Correct;
    float fCostTimeMS_BPDetectAuto;  // no automatic detection exists: stays 0
};

// The whole entry, in place on a W x H image; returns BP_SUCCESS_FLAG bits.
uint32_t BP_CorrectBadPoints(uint16_t* pusImage, const BP_INPARAS* pstInParas,
                             BPDebugInfo* pstDebugInfo);
uint32_t BP_CheckInParas(const uint16_t* pusImage, const BP_INPARAS* pstInParas);
uint32_t BP_InitEachFrame(const uint16_t* pusImage, const BP_INPARAS* pstInParas);
uint32_t BP_InitOnce(const BP_INPARAS* pstInParas);
uint32_t BP_PreCalculate(const BP_INPARAS* pstInParas);
// Flag image and accepted entries in output coordinates; 1 when built (or nothing to build).
// ORs BP_FAIL_INVALID_CALIPARA_POINTER or BP_FAIL_INVALID_BPFLAG into *puiFlag on failure.
BBOOL BP_CreateBPFlagImg_V3(const BP_INPARAS* pstInParas, uint32_t* puiFlag);
void BP_CorrectByNormal(uint16_t* pusImage, const BP_INPARAS* pstInParas);
// Repairs (x, y) from the first of three rings around it holding a good neighbour (flag AND
// iImageType = 0) with the median of those; keeps the value when none does. R is the radius of
// the first ring (0..3).
void BP_CorrectByNeigbor(uint16_t* pusImage, const uint8_t* pucFlag, int iWidth, int iHeight, int x,
                         int y, int iImageType, int R);

// Calibration lists filled with -1 entries (the loader's starting state); the flag image cleared.
void BP_ZeroCoor2sBadPointList(COOR2D16S* pList, uint32_t uiLen);
void BP_ZeroBPRowsList(int16_t* psList, uint32_t uiLen);
void BP_ZeroBPColsList(int16_t* psList, uint32_t uiLen);
void BP_ZeroBPFlagImg(uint8_t* pucFlag, uint32_t uiLen);

}  // namespace NAMESPACE_CORR
