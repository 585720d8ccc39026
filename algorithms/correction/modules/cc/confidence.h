// Confidence: one byte per output pixel, 0 .. 255, from the amplitude through a saturating
// table whose width follows the frame's amplitude statistics, scaled by a depth factor, then
// lowered or raised by the pixel's flags; 0 for masked and flying pixels.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/dbg_types.h"
#include "common/glb_types.h"
#include "modules/cc/mod_cc.h"

namespace NAMESPACE_CORR {

enum CC_SUCCESS_FLAG : uint32_t {
    CC_SUCCESS = 0,
    CC_FAIL_INVALID_OUTCONFIDENCE_POINTER = 1,
    CC_FAIL_INVALID_GLB_VARS_POINTER = 2,
};

struct CalcConfidenceInputParas {
    void* pThisGlbBuffer;      // CC_GLB_BUFFERS
    const uint16_t* pusDepth;  // the frame's output depth
    const uint16_t* pusAmp;
    const FLAG_PIXEL* pucFlag;
    int32_t iWidth;
    int32_t iHeight;
    uint8_t ucModFreqsNum;
    uint8_t ucHasDeAliasing;      // depth is de-aliased / fused: the depth factor falls far out
    uint8_t ucHasRepairOutliers;  // 1: abnormal-depth pixels are lowered less
    float fUnitOfDepthMM;
    BBOOL bEnableCalcCostTime;
};
using CC_INPARAS = CalcConfidenceInputParas;

struct CalcConfidenceOutputParas {
    uint8_t* pucConfidence;
    BBOOL bEnableCostTime_ConfidTF;
    BBOOL bEnableCostTime_ConfidSF;
    BBOOL bEnableCostTime_RepairLowConfidDepth;
    float fCostTimeMS_CalcParas;
    float fCostTimeMS_CalcConfid;
    float fCostTimeMS_ModifyAbnorDepthConfid;
    float fCostTimeMS_ConfidTF;
    float fCostTimeMS_ConfidSF;
    float fCostTimeMS_RepairLowConfidDepth;
};
using CC_OUTPARAS = CalcConfidenceOutputParas;

// 1 when a confidence was computed. Nothing (0) when *puiSuccFlag is nonzero. A failed set-up
// raises CORR_ARITH_FAIL_CALC_CONFIDENCE and leaves an existing image at 0 (no confidence).
BBOOL MAIC_RunCalculateConfidence(GLB_BUFFERS* pstGlbBuffers, uint8_t* pucConfidence,
                                  const uint16_t* pusDepth, const uint16_t* pusAmp,
                                  const FLAG_PIXEL* pucFlag, uint8_t ucHasDeAliasing,
                                  uint8_t ucHasRepairOutliers, uint32_t* puiSuccFlag,
                                  DBG_CTIME_RUN* pstCostTimeRun, uint8_t ucEnableLogFile);
bool MAINC_SetInOutParasCC(CC_INPARAS* pstInParas, CC_OUTPARAS* pstOutParas,
                           GLB_BUFFERS* pstGlbBuffers, const uint16_t* pusDepth,
                           const uint16_t* pusAmp, const FLAG_PIXEL* pucFlag,
                           uint8_t ucHasDeAliasing, uint8_t ucHasRepairOutliers,
                           float fUnitOfDepthMM, uint8_t bEnableCalcCostTime,
                           uint8_t* pucConfidence, uint32_t* puiSuccFlag, uint8_t ucEnableLogFile);
// CC_SUCCESS_FLAG bits.
uint32_t CC_CalculateConfidence(const CC_INPARAS* pstInParas, CC_OUTPARAS* pstOutParas,
                                FILE* fpLog);

// Mean (the 64-bit sum over N, as a float) and maximum of N amplitudes in one pass; 0 and 0
// for none.
void CC_AmpMeanMax(const uint16_t* pusAmp, int N, float* pfMean, uint16_t* pusMax);

// Amplitude table of a frame with amplitude mean fMean and maximum usMax: 500 entries, 12
// fractional bits, at most 8192.
void CC_CalcAmpCoefLUT(int32_t* piAmpCoefLUT, float fMean, uint16_t usMax);

// The per-pixel confidence with the amplitude table lut (kCcAmpLutLen entries), depth slope
// Kd and offset Bd (8 fractional bits) and the abnormal-depth shift L: D, A and Fl (flag
// bytes) in, C out, N pixels. The one-by-one form defines the results; the table form gives
// the same bytes when Kd is 0 (the depth factor is then the same for every pixel).
void CC_ConfidencePixels(const uint16_t* D, const uint16_t* A, const uint8_t* Fl, int N, int Kd,
                         int Bd, const int32_t* lut, int L, uint8_t* C);
void CC_ConfidenceByTables(const uint16_t* A, const uint8_t* Fl, int N, int Bd, const int32_t* lut,
                           int L, uint8_t* C);

// Coefficient histories: held, never used by this library (its filters stay off).
void CC_UpdateCoefBuffers(CC_GLBVAR* pstGlbVars, float fDepthK, float fDepthB, float fAmpK,
                          float fAmpB);
void CC_GetFilterCoefs(const CC_GLBVAR* pstGlbVars, float* pfDepthK, float* pfDepthB, float* pfAmpK,
                       float* pfAmpB, int32_t iFilterFrmNum);

}  // namespace NAMESPACE_CORR
