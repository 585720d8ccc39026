// Wiggling: the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectWIG_Global_Variables {
    BBOOL bEnableInitOnce[kMaxFreqs];  // per frequency: set-up still to run
    BBOOL bEnableCorrect;              // the switch
    BBOOL bHasLUTCreated[kMaxFreqs];
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using WIG_GLBVAR = CorrectWIG_Global_Variables;

struct CorrectWIG_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    WIG_GLBVAR* pstGlbVars;
};
using WIG_GLB_BUFFERS = CorrectWIG_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(WIG)

}  // namespace NAMESPACE_CORR
