// Offset: the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectOffset_Global_Variables {
    BBOOL bEnableInitOnce[kMaxFreqs];  // per frequency: set-up still to run
    BBOOL bEnableCorrect;              // the switch
    BBOOL bHasOffsetErrCreated[kMaxFreqs];
    BBOOL bEnableCombineCorrectOfsFppn;
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using OFS_GLBVAR = CorrectOffset_Global_Variables;

struct CorrectOffset_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    OFS_GLBVAR* pstGlbVars;
};
using OFS_GLB_BUFFERS = CorrectOffset_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(OFS)

}  // namespace NAMESPACE_CORR
