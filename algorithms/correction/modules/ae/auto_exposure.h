// Auto exposure: proposes the integration time of the next frame from this one. The phase
// variant looks at the mean of the four phase images (saturation) and at the amplitude (level);
// the gray variant at the gray image. Both cut a window of the output image into blocks of
// about 40 x 40 sensor pixels, test the most telling block for over-exposure, scale the time
// toward a target level, quantise and clamp it to 50..2000 µs, smooth it over the last five
// proposals and report a change only when it exceeds 20 µs. Nothing here reaches the sensor:
// the runner puts the proposal into the output record.
#pragma once

#include <cstdint>

#include "modules/ae/mod_ae.h"

namespace NAMESPACE_CORR {

enum AE_SUCCESS_FLAG : uint32_t {
    AE_SUCCESS = 0,
    AE_FAIL_INVALID_INPUT_IMG = 1,  // no flag image
    AE_FAIL_INVALID_INPARA = 2,
    AE_FAIL_INVALID_THIS_GLB_BUFFER = 4,
    AE_FAIL_INVALID_GLB_VARS_POINTER = 8,
    AE_FAIL_INVALID_IN_PHASE_IMG = 16,
    AE_FAIL_INVALID_IN_AMP_IMG = 32,
    AE_FAIL_INVALID_IN_GRAY_IMG = 64,
    AE_FAIL_INVALID_INSIZE = 128,
    AE_FAIL_INVALID_BLOCK_SIZE = 256,
    AE_FAIL_INVALID_BLOCK_NUM = 512,  // no block, or more than the tables hold
    AE_FAIL_INVALID_BLOCK_START = 1024,
    // Mean image or block table missing, or an input image inside the mean image's memory.
    AE_FAIL_INVALID_ALLOCAT_BUFFER = 2048,
};

// Soft conditions, kept in a local word (not reported).
enum AE_ABNORMAL_FLAG : uint32_t {
    AE_NORMAL = 0,
    AE_ABNORMAL_INVALID_GLB_BUFFER_BP = 1,  // no bad-pixel module: mean image not repaired
    AE_ABNORMAL_INVALID_ROI_INSIZE = 2,     // window unusable: the whole image is used
};

struct AEInputParas_Phase {
    void* pThisGlbBuffer;  // AE_GLB_BUFFERS
    void* pGlbBuffer_BP;   // BP_GLB_BUFFERS, or null (mean image not repaired)
    // The four phase images of one frequency in input geometry (12-bit codes around 2048).
    const uint16_t* pusPhases[4];
    // Output pixel -> phase pixel for mirrored read-outs (output pixels), or null. With a map
    // the mean image is mirrored again after its bad-pixel repair (stSensorStatus's mirror
    // mode), as the runner mirrors the amplitude and flags.
    const int32_t* piOut2PhaseCoorMap;
    // Without a map: output pixel i reads phase pixel 2i (digital binning) or i.
    BBOOL bDigitalBinning;
    uint32_t uiPhasePixels;  // pixels of each phase image (bounds the reads)
    const uint16_t* pusAmp;  // output geometry, amplitude codes
    FLAG_PIXEL* pstFlag;     // output geometry; bit 0x02 pixels are skipped
    uint16_t usWidth;        // output size
    uint16_t usHeight;
    GLB_WORK_SENSOR_STATUS stSensorStatus;
    BBOOL bThisWorkStatusChanged;
    uint16_t usCurrExposureTimeUS_Phase;  // µs
};
using AE_INPARAS_PHASE = AEInputParas_Phase;

struct AEInputParas_Gray {
    void* pThisGlbBuffer;     // AE_GLB_BUFFERS
    const uint16_t* pusGray;  // output geometry
    const uint16_t* pusAmp;   // output geometry, or null: no pixel is marked abnormal
    FLAG_PIXEL* pstFlag;      // output geometry; abnormal pixels get bit 0x02
    uint16_t usWidth;
    uint16_t usHeight;
    GLB_WORK_SENSOR_STATUS stSensorStatus;
    CORR_PIXEL_GRAYBG_MODE eGrayValueMode;  // not NORMAL: gray zero level at 2048
    uint16_t usCurrExposureTimeUS_Gray;     // µs
};
using AE_INPARAS_GRAY = AEInputParas_Gray;

// Both return the success word; *pbUpdateIntTime is 1 when *pusNextIntTimeUS holds a new time
// (µs), else 0 with *pusNextIntTimeUS the current time (unchanged after an input failure).
uint32_t AE_AutoExposureTimeOfPhase(const AE_INPARAS_PHASE* pstInParas, BBOOL* pbUpdateIntTime,
                                    uint16_t* pusNextIntTimeUS);
uint32_t AE_AutoExposureTimeOfGray(const AE_INPARAS_GRAY* pstInParas, BBOOL* pbUpdateIntTime,
                                   uint16_t* pusNextIntTimeUS);

// Steps.
uint32_t AE_CheckInParas_Phase(const AE_INPARAS_PHASE* pstInParas, uint32_t* puiAbnormal);
uint32_t AE_CheckInParas_Gray(const AE_INPARAS_GRAY* pstInParas);
uint32_t AE_InitEachFrame_Phase(const AE_INPARAS_PHASE* pstInParas, uint32_t* puiAbnormal);
uint32_t AE_InitEachFrame_Gray(const AE_INPARAS_GRAY* pstInParas);
// Block layout for the window when it is new or changed (or the layout does not fit W x H).
uint32_t AE_InitOnce(AE_GLBVAR* pstVars, const GLB_WORK_SENSOR_STATUS* pstSensor, int iWidth,
                     int iHeight, uint32_t* puiAbnormal);
BBOOL AE_IsRoiChanged(const RECT16S* pstRoi, const RECT16S* pstRoiPre);
uint32_t AE_SetBlock(AE_GLBVAR* pstVars, const GLB_WORK_SENSOR_STATUS* pstSensor, int iWidth,
                     int iHeight, uint32_t* puiAbnormal);
// Block k of the layout (row-major), inclusive bounds.
RECT16S AE_GetBlockRect(const AE_GLBVAR* pstVars, int k);
// More than 1 % of the rectangle's pixels differ from iMean by more than iThres.
BBOOL AE_IsOverExpose(const uint16_t* pusImage, int iWidth, RECT16S rsRect, int iMean, int iThres);
// Mean of the four phase images per output pixel, (sum saturating at 65535) >> 2.
void AE_CalcPhaseMeanImg(const AE_INPARAS_PHASE* pstInParas, uint16_t* pusMeanImg);
// Gray pixels with |gray - iLevel| > contrast x amplitude get flag bit 0x02.
void AE_UpdatAbnormalFlag(const uint16_t* pusGray, const uint16_t* pusAmp, FLAG_PIXEL* pstFlag,
                          int iLen, int iLevel, uint16_t usContrastThres);
// Next-time rule: from the current time t (µs), over-exposure and the block level M (>= 1),
// scaled toward the variant's target (usTarget; 400 for gray), limited, smoothed in the variant's
// filter. Returns 1 with *pusNextIntTimeUS the smoothed time when it differs from t by more than
// 20 µs, else 0 (*pusNextIntTimeUS untouched).
BBOOL AE_AdjustPhase(AE_INTFILTER* pstFilter, uint16_t usCurrTimeUS, BBOOL bOverExposed,
                     uint32_t uiLevel, uint16_t usTarget, uint16_t* pusNextIntTimeUS);
BBOOL AE_AdjustGray(AE_INTFILTER* pstFilter, uint16_t usCurrTimeUS, BBOOL bOverExposed,
                    uint32_t uiLevel, uint16_t* pusNextIntTimeUS);
uint16_t AE_LimitIntTime(uint32_t uiTimeUS, BBOOL bLowExposure);
uint16_t AE_LimitIntTimeStep(uint32_t uiTimeUS);
uint16_t AE_FilterIntTime(AE_INTFILTER* pstFilter, uint16_t usTimeUS);
uint32_t AE_AdjustExposureTimeOfPhase(const AE_INPARAS_PHASE* pstInParas, BBOOL* pbUpdateIntTime,
                                      uint16_t* pusNextIntTimeUS);
uint32_t AE_AdjustExposureTimeOfGray(const AE_INPARAS_GRAY* pstInParas, BBOOL* pbUpdateIntTime,
                                     uint16_t* pusNextIntTimeUS);

}  // namespace NAMESPACE_CORR
