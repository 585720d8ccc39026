// Lens distortion: every output image resampled through a per-pixel map built from the lens
// intrinsics of the calibration.
#pragma once

#include <cstdint>

#include "calibration/cali_flags.h"
#include "modules/len/mod_len.h"

namespace NAMESPACE_CORR {

struct LenCorrectInputParas {
    void* pThisGlbBuffer;                  // the module's buffer set (LEN_GLB_BUFFERS)
    uint16_t* pusLENTempImg;               // scratch image of output size
    float* pfLENTempArrayOfCaliWidth[2];   // scratch rows of calibration width (optional)
    float* pfLENTempArrayOfCaliHeight[2];  // scratch rows of calibration height (optional)
    uint16_t usWidth;                      // output size
    uint16_t usHeight;
    GLB_WORK_SENSOR_STATUS stSensorStatus;
    BBOOL bThisWorkStatusChanged;
    BBOOL bEnableCalcCostTime;
};
using LEN_INPARAS = LenCorrectInputParas;

struct LenDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_PreCalculate;
    float fCostTimeMS_Correct;
};

// The whole entry, in place on a W x H image; returns LEN_SUCCESS_FLAG bits.
uint32_t LEN_CorrectLenDistort(uint16_t* pusImage, const LEN_INPARAS* pstInParas,
                               LenDebugInfo* pstDebugInfo);
// The flag image through the current maps (nearest source); nothing without maps.
void LEN_CorrectLenDistort_Flag(FLAG_PIXEL* pucImage, const LEN_INPARAS* pstInParas);

uint32_t LEN_CheckInParas(const uint16_t* pusImage, const LEN_INPARAS* pstInParas);
uint32_t LEN_InitEachFrame(const uint16_t* pusImage, const LEN_INPARAS* pstInParas);
uint32_t LEN_InitOnce(const LEN_INPARAS* pstInParas);
uint32_t LEN_PreCalculate(const LEN_INPARAS* pstInParas);
// The fill or cut switch differs from its last-frame copy, or the geometry changed.
bool LEN_IsInParasChanged(const LEN_INPARAS* pstInParas);
// Undistortion and interpolation maps; 1 when built, else the failure bits in *puiFlag.
BBOOL LEN_CreateUndistortMap(const LEN_INPARAS* pstInParas, uint32_t* puiFlag);
// Interpolation map (and its packed form) from the undistortion map.
void LEN_CreateInterpMap(const COOR2D32F* pstMap, int iWidth, int iHeight, BBOOL bFill, int iShift,
                         LEN_IMAP* pstIMap, LEN_PACKED_MAP* pstPacked);
// Lens parameters of the output image in pixel mode 4; 1 when updated.
BBOOL LEN_UpdateCaliParasOut(const LEN_INPARAS* pstInParas, uint32_t* puiFlag);
void LEN_Undistort(uint16_t* pusImage, const LEN_INPARAS* pstInParas, uint32_t* puiFlag);
void LEN_Undistort_Flag(FLAG_PIXEL* pucImage, const LEN_INPARAS* pstInParas);
void LEN_UpdateResultParas(const LEN_INPARAS* pstInParas);

// One pass of the packed map over src into dst (both W x H, distinct), S the weight shift.
void LEN_UndistortPacked(const uint16_t* pusSrc, uint16_t* pusDst, const LEN_PACKED_MAP* pstMap,
                         int iWidth, int iHeight, int iShift);

void LEN_ZerosUndistortMap(COOR2D32F* pstMap, uint32_t uiLen);
void LEN_ZerosInterpMap(LEN_IMAP* pstMap, uint32_t uiLen);

// The lens parameters of the output image: fx, fy, cx, cy (fLenParasOut 0..3) and the zoom
// (fZoomCoefOut). False when the module holds no lens calibration.
bool LEN_GetOutLensParas(const void* pGlbBuffer_LEN, float pfParas[4], float* pfZoom);

}  // namespace NAMESPACE_CORR
