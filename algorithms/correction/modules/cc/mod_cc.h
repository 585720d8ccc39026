// Confidence: the module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct CalcConfidence_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableConfiFilter_Temporal;  // nothing in the library sets the three switches
    BBOOL bEnableConfiFilter_Spatial;
    BBOOL bEnableRepairLowConfidence;
    uint8_t ucThRepairLowConfidence;
    int32_t iCoefFilterNum;
    float fDepthCoefBuffer_K[60];
    float fDepthCoefBuffer_B[60];
    float fAmpCoefBuffer_K[60];
    float fAmpCoefBuffer_B[60];
    int32_t iCoefBufferCnt;
    int32_t iCoefBufferEndId;
};
using CC_GLBVAR = CalcConfidence_Global_Variables;

constexpr int kCcAmpLutLen = 500;

// The amplitude table is in the dynamic group; without it the confidence uses an amplitude line.
struct CalcConfidence_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    CC_GLBVAR* pstGlbVars;
    int32_t* piAmpCoefLUT;  // kCcAmpLutLen entries, 12 fractional bits
};
using CC_GLB_BUFFERS = CalcConfidence_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(CC)

}  // namespace NAMESPACE_CORR
