// Lens: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectLEN_Global_Variables {
    BBOOL bEnableInitOnce;
    float fFOVZoomCoef;
    BBOOL bEnableCorrect;            // the switch (ucEnableCorrLen)
    BBOOL bEnableFillUnvalidPixels;  // ucEnableLenFillInvalidPixels
    BBOOL bEnableCutUnvalidPixels;   // ucEnableLenCutInalidPixels
    BBOOL bEnableFillUnvalidPixels_LastFrame;
    BBOOL bEnableCutUnvalidPixels_LastFrame;
    uint8_t ucIntBilinearCoefLeftShift;
    BBOOL bHasThisFrmInitOnce;  // cleared at the start of every frame
    BBOOL bHasThisMapCreated;
    BBOOL bHasUpdatedCaliParasOut;
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using LEN_GLBVAR = CorrectLEN_Global_Variables;

struct CorrectLEN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    LEN_GLBVAR* pstGlbVars;
    CaliParas_LenV3* pstCaliParas;  // written by the calibration loader, null when not loaded
};
using LEN_GLB_BUFFERS = CorrectLEN_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(LEN)

// The fill and cut switches of the dynamic configuration.
void LEN_ApplyDynParas(GLB_BUFFERS* pstGlbBuffers, const CORR_DYNPARA* pstDynParas);

}  // namespace NAMESPACE_CORR
