// Denoising dispatchers (prefix DEN): pick the temporal and the spatial filter of an image by
// level and method. The filters themselves live in modules/bf, mf, fir and nlm; the image-level
// routines they share in common/den_filters.h.
#pragma once

#include <cstdint>

#include "common/pp_types.h"
#include "modules/bf/bf.h"
#include "modules/fir/fir.h"
#include "modules/mf/mf.h"
#include "modules/nlm/nlm.h"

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
// The filters take their parameters from their modules' fixed tables; of these fields only
// ucMedianFilterRadius is read (by the spatial median's window). The others are carried.

// ucMedianFilterRadius 1, bEnableDeStripe 0, everything else 0.
void DEN_SetDefalutCtrlParas(DEN_CTRLPARA* pstCtrlParas);

// Input records of the filters from the handle: the module's buffer set and the working
// buffers. Nothing for a missing handle or record.
void DEN_SetDenoiseInParasBF(GLB_BUFFERS* pstGlbBuffers, BFInputParas* pstInParas);
void DEN_SetDenoiseInParasFIR(GLB_BUFFERS* pstGlbBuffers, FIRInputParas* pstInParas);
void DEN_SetDenoiseInParasNLM(GLB_BUFFERS* pstGlbBuffers, NLMInputParas* pstInParas);
void DEN_SetDenoiseInParasMF(GLB_BUFFERS* pstGlbBuffers, MFInputParas* pstInParas,
                             float fUnitOfDepthMM);

// Each dispatcher runs the temporal filter of its image when the temporal level is above 0,
// then the spatial filter when the spatial level is above 0 (levels above 5 act as 5), in place.
// A filter whose module has no buffers, or whose arguments are missing, leaves the image as it
// is.
//
// Depth (index 0, the region given): temporal MF or FIR (Gaussian), whose state restarts unless
// last frame's temporal level was above 0 with the same method and level; spatial median of the
// pixels near the window's median (IF_ImageMedianFilter_SelectedNear), bilateral or NLM, the
// flags excluding pixels marked 0x40 or 0x10.
void DEN_DeNoise_Depth(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusDepth, uint16_t* pusAmp,
                       FLAG_PIXEL* pucFlag, int iWidth, int iHeight, RECT16S rsROIRect,
                       PP_DENOISE_LEVEL eTDenoiseLvl, PP_DENOISE_LEVEL eSDenoiseLvl,
                       PP_TDENOISE_METHOD eTDenoiseMethod, PP_SDENOISE_METHOD eSDenoiseMethod,
                       PP_DENOISE_LEVEL eTDenoiseLvlLastFrm, PP_DENOISE_LEVEL eSDenoiseLvlLastFrm,
                       PP_TDENOISE_METHOD eTDenoiseMethodLastFrm,
                       PP_SDENOISE_METHOD eSDenoiseMethodLastFrm, float fUnitOfDepth,
                       DEN_CTRLPARA stDenoiseCtrlParas);

// Amplitude (index 1, whole image): temporal FIR (simple) whatever the method, restarting when
// last frame's temporal level was 0; spatial 3 x 3 median, or for BF and NLM alike the 3 x 3
// unilateral filter with detail enhancement 3.0. No pipeline step calls it.
void DEN_DeNoise_Amplitude(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusAmp, uint16_t* pusDepth,
                           int iWidth, int iHeight, PP_DENOISE_LEVEL eTDenoiseLvl,
                           PP_DENOISE_LEVEL eSDenoiseLvl, PP_SDENOISE_METHOD eSDenoiseMethod,
                           PP_DENOISE_LEVEL eTDenoiseLvlLastFrm,
                           PP_DENOISE_LEVEL eSDenoiseLvlLastFrm,
                           PP_SDENOISE_METHOD eSDenoiseMethodLastFrm,
                           DEN_CTRLPARA stDenoiseCtrlParas);

// Gray (index 2, whole image): temporal as depth (unit 1), restarting unless last frame's
// temporal level was above 0 with the same method (a level change keeps the history); spatial
// median (IF_ImageMedianFilter_PP), BF: with a depth image the 3 x 3 unilateral filter with
// enhancement 1.2, without one the bilateral filter of the level's window with every pixel
// unflagged and the same enhancement; NLM without flags.
void DEN_DeNoise_Gray(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusGray, uint16_t* pusDepth, int iWidth,
                      int iHeight, PP_DENOISE_LEVEL eTDenoiseLvl, PP_DENOISE_LEVEL eSDenoiseLvl,
                      PP_TDENOISE_METHOD eTDenoiseMethod, PP_SDENOISE_METHOD eSDenoiseMethod,
                      PP_DENOISE_LEVEL eTDenoiseLvlLastFrm, PP_DENOISE_LEVEL eSDenoiseLvlLastFrm,
                      PP_TDENOISE_METHOD eTDenoiseMethodLastFrm,
                      PP_SDENOISE_METHOD eSDenoiseMethodLastFrm, DEN_CTRLPARA stDenoiseCtrlParas);

}  // namespace NAMESPACE_PP
