// Luminance shading: each gray pixel multiplied by a gain interpolated from per-block gains.
#pragma once

#include <cstdint>

#include "calibration/cali_flags.h"
#include "modules/luma/mod_luma.h"

namespace NAMESPACE_CORR {

struct LumaDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_PreCalculate;
    float fCostTimeMS_Correct;
};

// The whole entry, in place on the W x H gray image; returns LUMA_SUCCESS_FLAG bits (image
// untouched when non-zero). The value mode is left alone. In pixel mode 4 no gain image is
// built: success, image unchanged.
uint32_t LUMA_CorrectLensShadingNoise(uint16_t* pusImage, const LUMA_INPARAS* pstInParas,
                                      CORR_PIXEL_GRAYBG_MODE* peOutImageValueMode,
                                      LumaDebugInfo* pstDebugInfo);
uint32_t LUMA_CheckInParas(const uint16_t* pusImage, const LUMA_INPARAS* pstInParas);
uint32_t LUMA_InitEachFrame(const uint16_t* pusImage, const LUMA_INPARAS* pstInParas);
uint32_t LUMA_InitOnce(const LUMA_INPARAS* pstInParas);
uint32_t LUMA_PreCalculate(const LUMA_INPARAS* pstInParas);
// Gain image of W x H from blocks of bx x by (gains g, iGains stored); 1 when built. Needs bx
// dividing W, by dividing H, at least 2 x 2 blocks and the output's blocks among the stored.
// Step tables of at least (W / bx) * (H / by) entries (stepY may be null).
BBOOL LUMA_CalcLUMAImgByBlockErr(const float* g, size_t iGains, int bx, int by, int W, int H,
                                 float* pfStepX, float* pfStepY, float* pfStepTemp, float* pfGain);
// Every pixel becomes trunc(v * gain) clamped to 0..65535; a non-finite gain keeps it.
void LUMA_Correct(uint16_t* pusImage, const float* pfGain, int iLen);

}  // namespace NAMESPACE_CORR
