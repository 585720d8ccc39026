// Auto exposure: the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct AE_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableCorrect;               // the switch (ucEnableAE)
    RECT16S rsAERoiRect;                // from usAERoiXMin, usAERoiYMin, usAERoiXMax, usAERoiYMax
    uint16_t usOverExposurePhaseThres;  // usAEOverExposureThres
    uint16_t usOverExposureGrayThres;
    uint16_t usOptimalAmpl;    // usAEOptAmpThres
    uint16_t usContrastThres;  // usAEContrast
    RECT16S rsAERoiRect_Pre;   // the window the block layout was made for
    BBOOL bHasSetBlock;
    int32_t iBlockStartX;
    int32_t iBlockStartY;
    int32_t iBlockWidth;
    int32_t iBlockHeight;
    int32_t iBlockNumX;
    int32_t iBlockNumY;
};
using AE_GLBVAR = AE_Global_Variables;

struct AE_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    AE_GLBVAR* pstGlbVars;
};
using AE_GLB_BUFFERS = AE_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(AE)

// Window, thresholds and contrast of the dynamic configuration.
void AE_ApplyDynParas(GLB_BUFFERS* pstGlbBuffers, const CORR_DYNPARA* pstDynParas);

}  // namespace NAMESPACE_CORR
