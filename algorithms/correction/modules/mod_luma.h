// Luminance shading: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectLuma_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableCorrect;  // the switch (ucEnableCorrLUMA)
    BBOOL bHasLumaErrImgCreated;
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using LUMA_GLBVAR = CorrectLuma_Global_Variables;

struct CorrectLUMA_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    LUMA_GLBVAR* pstGlbVars;
    CaliParas_GrayLuma* pstCaliParas;  // written by the calibration loader, null when not loaded
};
using LUMA_GLB_BUFFERS = CorrectLUMA_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(LUMA)

}  // namespace NAMESPACE_CORR
