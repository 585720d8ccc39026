// Confidence module (prefix CC): variables, buffer set, the five buffer operations and the
// step entry. Its tables are allocated with the library's working buffers at init.
#pragma once

#include <cstdint>

#include "common/pp_types.h"
#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

enum CC_SUCCESS_FLAG : uint32_t {
    CC_SUCCESS = 0,
    CC_FAIL_INVALID_OUTCONFIDENCE_POINTER = 1,
    CC_FAIL_INVALID_GLB_VARS_POINTER = 2,
    // Depth, flags, tables or a positive size missing: nothing was computed, the caller
    // treats the frame as without confidence.
    CC_FAIL_CANNOT_CALCULATE = 4,
};

struct CalcConfidence_Global_Variables {
    BBOOL bEnableInitOnce;  // 1: clear the history on the next call
    BBOOL bEnableConfiFilter_Temporal;
    BBOOL bEnableConfiFilter_Spatial;
    BBOOL bEnableRepairLowConfidence;  // from ucEnableDeHoles
    uint8_t ucThRepairLowConfidence;   // from the settings; 51 at init
    int32_t iCoefFilterNum;
    float fAmpHistParasBuffer[10];    // ring of frame amplitude statistics
    float fDepthHistParasBuffer[10];  // ring of frame depth statistics
    int32_t iCoefBufferCnt;
    int32_t iCoefBufferEndId;  // -1: empty
};
using CC_GLBVAR = CalcConfidence_Global_Variables;

struct CalcConfidence_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    CC_GLBVAR* pstGlbVars;
    uint16_t* pusAmpCoefLUT;    // 500
    uint16_t* pusDepthCoefLUT;  // 65536
    int32_t* piAmpHist;         // 500
    int32_t* piDepthHist;       // 65536
    uint8_t* pucDepthConfLUT;   // 65536: a frame's confidence of each depth code without
                                // amplitude (rebuilt with the tables every frame)
};
using CC_GLB_BUFFERS = CalcConfidence_Global_Buffer_Pointer;

struct CalcConfidenceInputParas {
    void* pThisGlbBuffer;
    void* pGlbDynBuffers;
    uint16_t* pusDepth;
    uint16_t* pusAmp;  // may be null
    FLAG_PIXEL* pucFlag;
    int32_t iWidth;
    int32_t iHeight;
    uint8_t ucModFreqsNum;
    uint8_t ucHasDeAliasing;
    uint8_t ucHasRepairOutliers;
    uint8_t uceRDOLvl;
    BBOOL bEnableDeFlyPixelStyle;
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
    float fCostTimeMS_FlyPointProcess;
};
using CC_OUTPARAS = CalcConfidenceOutputParas;

CC_GLB_BUFFERS* CC_AllocateFixGlbBuffers();
void CC_InitGlbVars(CC_GLB_BUFFERS* pGlbBuffer);
bool CC_AllocateDynGlbBuffers(CC_GLB_BUFFERS* pGlbBuffer);
void CC_ReleaseDynBuffers(CC_GLB_BUFFERS* pGlbBuffer);
void CC_ReleaseGlbBuffers(void** ppGlbBuffer);

// One confidence byte per pixel (0..255) from depth and, when given, amplitude, scaled by the
// mean statistics of the last ten frames; then the optional low-confidence repair and the flag
// rules (bits 0x64, with the fly style also 0x10, give 0).
uint32_t CC_CalculateConfidence(CC_INPARAS* pstInParas, CC_OUTPARAS* pstOutParas,
                                uint8_t ucEnableLogFile);

// Fractions of the frame statistics for a repair threshold ucTh (t = ucTh / 255): the share of
// low depths skipped, t 0.175 + 0.012, and the percentile of both statistics, 0.5 - 0.125 t.
void CC_CalcHistFractions(uint8_t ucThRepairLowConfidence, float* pfHistLowNumSkipPro,
                          float* pfHistPercentCalc);

// Frame statistics of the sampled pixels (every fourth): the amplitude value A and depth value D
// of this frame, stored in the ten-entry history; pfAmpMean and pfDepthMean receive the means
// over the history.
void CC_CalcCoefParas(CC_GLB_BUFFERS* pGlbBuffer, const uint16_t* pusDepth, const uint16_t* pusAmp,
                      size_t uiPixels, float* pfAmpMean, float* pfDepthMean);
// Amplitude (500 entries) and depth (65536 entries) coefficient tables from the two means.
void CC_CalcCoefLUT(CC_GLB_BUFFERS* pGlbBuffer, float fAmpMean, float fDepthMean);

// Fills the records of one confidence call (both zeroed first) and checks the inputs. On a
// failed check the abnormal word gets PP_ARITH_ABNORMAL_CALC_CONFIDENCE with its log lines and
// false is returned; the module is then not called.
bool MAINP_SetInOutParasCC(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusDepth, uint16_t* pusAmp,
                           FLAG_PIXEL* pucFlag, uint8_t* pucConfidence, int iWidth, int iHeight,
                           float fUnitOfDepthMM, int iModFreqsNum, CC_INPARAS* pstInParas,
                           CC_OUTPARAS* pstOutParas, uint32_t* puiAbnormalFlag,
                           uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
