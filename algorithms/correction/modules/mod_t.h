// Temperature: the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct TCorrect_Global_Variables {
    BBOOL bEnableInitOnce[kMaxFreqs];  // per frequency: set-up still to run
    BBOOL bEnableCorrect;              // the switch
    int16_t sThisTempOffsetLSB[kMaxFreqs];
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using T_GLBVAR = TCorrect_Global_Variables;

struct TCorrect_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    T_GLBVAR* pstGlbVars;
};
using T_GLB_BUFFERS = TCorrect_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(T)

}  // namespace NAMESPACE_CORR
