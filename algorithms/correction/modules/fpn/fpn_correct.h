// Gray fixed pattern noise: a per-column or per-pixel offset pattern removed from the gray image.
#pragma once

#include <cstdint>

#include "calibration/cali_flags.h"
#include "modules/fpn/mod_fpn.h"

namespace NAMESPACE_CORR {

struct FPNCorrectInputParas {
    void* pThisGlbBuffer;  // the module's buffer set (FPN_GLB_BUFFERS)
    uint16_t usWidth;      // output size
    uint16_t usHeight;
    BBOOL bThisWorkStatusChanged;
    CORR_PIXEL_GRAYBG_MODE ePixelGrayBgMode;  // value mode of the image as it arrives
    BBOOL bEnableCalcCostTime;
};
using FPN_INPARAS = FPNCorrectInputParas;

struct FPNDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_PreCalculate;
    float fCostTimeMS_Correct;
};

// The whole entry, in place on the W x H gray image; returns FPN_SUCCESS_FLAG bits (the image
// is untouched whenever the word is non-zero). On success *peOutImageValueMode becomes NORMAL
// unless the errors are offsets around zero.
uint32_t FPN_CorrectFixedPatternNoise(uint16_t* pusImage, const FPN_INPARAS* pstInParas,
                                      CORR_PIXEL_GRAYBG_MODE* peOutImageValueMode,
                                      FPNDebugInfo* pstDebugInfo);
uint32_t FPN_CheckInParas(const uint16_t* pusImage, const FPN_INPARAS* pstInParas);
uint32_t FPN_InitEachFrame(const uint16_t* pusImage, const FPN_INPARAS* pstInParas);
uint32_t FPN_InitOnce(const FPN_INPARAS* pstInParas);
uint32_t FPN_PreCalculate(const FPN_INPARAS* pstInParas);

// Offset image builders (W x H output, calibration errors e of calibration width cw and height
// ch); 1 when built. Without a map the calibration must cover the output.
BBOOL FPN_CalcFPNImgByColsErr(const int16_t* e, int cw, int W, int H, int16_t* out);
BBOOL FPN_CalcFPNImgByColsErr_CoorMap(const int16_t* e, int cw, const COOR_MAP* map, int W, int H,
                                      int16_t* out);
BBOOL FPN_CalcFPNImgByErrImg(const int16_t* e, int cw, int ch, int W, int H, int16_t* out);
BBOOL FPN_CalcFPNImgByErrImg_CoorMap(const int16_t* e, int cw, int ch, const COOR_MAP* map, int W,
                                     int H, int16_t* out);
// The integer mean of the first cw errors is below 1024 (cw = 0 counts as near zero).
BBOOL FPN_IsFPNErrMeanNearZero(const int16_t* e, int cw);
// Every pixel loses its offset: 2048DOWN max(0, o - v), otherwise clamp(v - o, 0, 65535).
void FPN_Correct(uint16_t* pusImage, const int16_t* psErr, int iLen, CORR_PIXEL_GRAYBG_MODE eMode);
void FPN_ZeroFPNErrImg(int16_t* psErr, uint32_t uiLen);

}  // namespace NAMESPACE_CORR
