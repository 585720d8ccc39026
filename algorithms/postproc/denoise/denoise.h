// Denoising dispatchers (prefix DEN): pick the temporal and the spatial filter of an image by
// level and method. The filters themselves live in bf, mf, fir and nlm.
#pragma once

#include <cstdint>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

struct Denoise_Control_Parameters {
    uint16_t usMFThMotionMin[15];
    uint8_t ucSetCacheImgFrms_MF[15];
    uint8_t ucFIRWeightMethod;
    float fFIRWeightHistory;
    BBOOL bEnableFIRMotionWeight;
    BBOOL bEnableFIRDistWeight;
    uint16_t usFIRThMotionMin[3];
    uint16_t usSigmaIntensity_FIR[15];
    uint16_t usIntensityGWTLen_FIR[15];
    uint8_t ucGaussWeightPowerOrder_FIR[15];
    uint8_t ucMedianFilterRadius;  // the only field the dispatchers read
    uint8_t ucFilterWinW_BF[5];
    uint8_t ucFilterWinH_BF[5];
    float fSigmaDistWeight_BF[5];
    uint16_t usSigmaIntensity_BF[15];
    uint16_t usIntensityGWTLen_BF[15];
    uint8_t ucSearchWinRadius_NLM[5];
    uint16_t usSigmaIntensity_NLM[15];
    uint16_t usIntensityGWTLen_NLM[15];
    uint8_t ucBlockRadius_NLM;
    uint8_t ucSearchStepH_NLM[5];
    uint8_t ucSearchStepW_NLM[5];
    BBOOL bEnableDeStripe;
};
using DEN_CTRLPARA = Denoise_Control_Parameters;

// ucMedianFilterRadius 1, bEnableDeStripe 0, everything else 0.
void DEN_SetDefalutCtrlParas(DEN_CTRLPARA* pstCtrlParas);

// What a dispatcher did: a filter that was asked for (level above 0) and has no processing
// yet left the image unchanged.
enum DEN_RESULT : uint32_t {
    DEN_RESULT_NONE = 0,
    DEN_RESULT_TEMPORAL_PASS_THROUGH = 1,
    DEN_RESULT_SPATIAL_PASS_THROUGH = 2,
};

uint32_t DEN_DeNoise_Depth(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusDepth, uint16_t* pusAmp,
                           FLAG_PIXEL* pucFlag, int iWidth, int iHeight, RECT16S rsROIRect,
                           PP_DENOISE_LEVEL eTDenoiseLvl, PP_DENOISE_LEVEL eSDenoiseLvl,
                           PP_TDENOISE_METHOD eTDenoiseMethod, PP_SDENOISE_METHOD eSDenoiseMethod,
                           PP_DENOISE_LEVEL eTDenoiseLvlLastFrm,
                           PP_DENOISE_LEVEL eSDenoiseLvlLastFrm,
                           PP_TDENOISE_METHOD eTDenoiseMethodLastFrm,
                           PP_SDENOISE_METHOD eSDenoiseMethodLastFrm, float fUnitOfDepth,
                           DEN_CTRLPARA stDenoiseCtrlParas);

uint32_t DEN_DeNoise_Gray(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusGray, uint16_t* pusDepth,
                          int iWidth, int iHeight, PP_DENOISE_LEVEL eTDenoiseLvl,
                          PP_DENOISE_LEVEL eSDenoiseLvl, PP_TDENOISE_METHOD eTDenoiseMethod,
                          PP_SDENOISE_METHOD eSDenoiseMethod, PP_DENOISE_LEVEL eTDenoiseLvlLastFrm,
                          PP_DENOISE_LEVEL eSDenoiseLvlLastFrm,
                          PP_TDENOISE_METHOD eTDenoiseMethodLastFrm,
                          PP_SDENOISE_METHOD eSDenoiseMethodLastFrm,
                          DEN_CTRLPARA stDenoiseCtrlParas);

}  // namespace NAMESPACE_PP
