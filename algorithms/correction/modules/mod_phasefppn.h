// Phase FPPN (two phases per frequency only): the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectPhaseFPPN_Global_Variables {
    BBOOL bEnableInitOnce[kMaxFreqs];  // per frequency: set-up still to run
    BBOOL bEnableCorrect;              // the switch
    BBOOL bHasErrImgCreated[kMaxFreqs];
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using PhaseFPPN_GLBVAR = CorrectPhaseFPPN_Global_Variables;

struct CorrectPHASE_FPPN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    PhaseFPPN_GLBVAR* pstGlbVars;
};
using PhaseFPPN_GLB_BUFFERS = CorrectPHASE_FPPN_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(PhaseFPPN)

}  // namespace NAMESPACE_CORR
