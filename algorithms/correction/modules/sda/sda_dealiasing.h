// Single-frequency de-aliasing: a histogram analysis of the depth and amplitude images decides,
// over several frames, whether far objects fold back into the near range; while they do, near
// pixels below a learned threshold get one period added, and a neighbourhood pass extends the
// correction. Runs on the calling thread: the neighbourhood pass depends on pixel order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/dbg_types.h"
#include "common/glb_types.h"
#include "modules/sda/mod_sda.h"

namespace NAMESPACE_CORR {

struct SFreqDeAliasing_InputParas {
    void* pThisGlbBuffer;  // SDA_GLB_BUFFERS
    uint16_t* pusDepth;    // output depth, 30000 units per period, corrected in place
    const uint16_t* pusAmp;
    int32_t iWidth;
    int32_t iHeight;
    float fUnitOfDepthMM;
    int32_t iMaxDistLSB;  // one period, 30000
    BBOOL bEnableCalcCostTime;
};
using SDA_INPARAS = SFreqDeAliasing_InputParas;

struct SFreqDeAliasing_OutputParas {
    float fCostTimeMS_Init;
    float fCostTimeMS_JudgeAliasing;
    float fCostTimeMS_AliasingCorr;
    float fCostTimeMS_AliasingCorrSecond;
};
using SDA_OUTPARAS = SFreqDeAliasing_OutputParas;

// Runs only with the module's state, its switch on and *puiSuccFlag 0; a failed set-up raises
// CORR_ARITH_FAIL_CORR_SINGLE_DEPTH.
void MAINC_RunSFDepthDeAliasing(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusDepth,
                                const uint16_t* pusAmp, uint32_t* puiSuccFlag,
                                uint8_t ucEnableLogFile, DBG_CTIME_RUN* pstCostTimeRun);
bool MAINC_SetInOutParasSDA(SDA_INPARAS* pstInParas, SDA_OUTPARAS* pstOutParas,
                            GLB_BUFFERS* pstGlbBuffers, uint16_t* pusDepth, const uint16_t* pusAmp,
                            int32_t iMaxDistLSB, uint8_t bEnableCalcCostTime, uint32_t* puiSuccFlag,
                            float fUnitOfDepthMM, uint8_t ucEnableLogFile);
void SDA_SFDepthDeAliasing(const SDA_INPARAS* pstInParas, SDA_OUTPARAS* pstOutParas, FILE* fpLog);
// Resets the variables when init-once is set; false without variables.
bool SDA_InitOnce(void* pThisGlbBuffer, FILE* fpLog);
void SDA_IterCorrectAliasingPixels(uint16_t* pusDepth, const uint16_t* pusAmp, int32_t iImgWidth,
                                   int32_t iImgHeight, uint16_t usThAliasDepthMax,
                                   int32_t iAliasAmpMean, float fUnitOfDepth, int32_t iMaxDistLSB,
                                   int32_t* piAliasPixelsCnt, SDA_GLB_BUFFERS* pstGlbBuffers);

}  // namespace NAMESPACE_CORR
