// Confidence module (prefix CC): variables, buffer set, the five buffer operations and the
// step entry. Its tables are allocated with the library's working buffers at init.
#pragma once

#include <cstdint>

#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

enum CC_SUCCESS_FLAG : uint32_t {
    CC_SUCCESS = 0,
    CC_FAIL_INVALID_OUTCONFIDENCE_POINTER = 1,
    CC_FAIL_INVALID_GLB_VARS_POINTER = 2,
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
    BBOOL bPassThrough;  // 1: confidence left as handed in (no processing yet)
};
using CC_OUTPARAS = CalcConfidenceOutputParas;

CC_GLB_BUFFERS* CC_AllocateFixGlbBuffers();
void CC_InitGlbVars(CC_GLB_BUFFERS* pGlbBuffer);
bool CC_AllocateDynGlbBuffers(CC_GLB_BUFFERS* pGlbBuffer);
void CC_ReleaseDynBuffers(CC_GLB_BUFFERS* pGlbBuffer);
void CC_ReleaseGlbBuffers(void** ppGlbBuffer);

uint32_t CC_CalculateConfidence(CC_INPARAS* pstInParas, CC_OUTPARAS* pstOutParas,
                                uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
