// Single-frequency de-aliasing (exactly one frequency): the module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

constexpr int kSdaMaxDistLSB = 30000;                // one period, depth units
constexpr int kSdaBins = (kSdaMaxDistLSB >> 7) + 1;  // 235 bins of 128 units

struct SFreqDeAliasing_Global_Variables {
    BBOOL bEnableCorrSingleDepth;  // the switch (ucEnableCorrSingleDepth)
    BBOOL bEnableInitOnce;         // the variables below are reset on the next run
    int8_t cDepthAliasingFrmCnt;   // aliasing evidence, 0 .. 10
    int32_t iDepthUnaliasContiFrmCnt;
    uint16_t usThAliasDepthMax_PreFrm;  // smoothed threshold, depth units
    float fThAliasDepthMaxMM_PreFrm;    // the same in mm
    int32_t iDepthAliasCorrFrmCnt;      // frames analysed since the last reset
};
using SDA_GLBVAR = SFreqDeAliasing_Global_Variables;

// The buffers exist only while the module is switched on (dynamic group).
struct SFreqDeAliasing_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    SDA_GLBVAR* pstGlbVars;
    uint16_t* pusDepthAmpCurve;  // kSdaBins each: largest amplitude per depth bin
    int32_t* piDepthAmpCurveFilterSum;
    uint16_t* pusDepthAmpCurveFilter;
    int32_t* piDepthHist;
    int32_t* piDepthHistFilterSum;
    uint16_t* pusSecCorretXSort;  // one per output column: centre-outwards order
};
using SDA_GLB_BUFFERS = SFreqDeAliasing_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(SDA)

}  // namespace NAMESPACE_CORR
