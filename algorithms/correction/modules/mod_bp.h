// Bad pixels: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectBP_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableCorrect;       // the switch (ucEnableCorrBP)
    uint8_t ucBPCorrectMethod;  // 0: neighbour median, the only method
    BBOOL bEnableDetectBPAuto;
    uint8_t ucCorrectNearRadius;
    BBOOL bHasThisFrmInitOnce;  // cleared at the start of every frame
    BBOOL bHasThisFlagCreated;
    BBOOL bCaliParaLoadSucc;
    uint32_t uiCaliParaLoadSuccFlag;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // works on output pixels: takes no map
};
using BP_GLBVAR = CorrectBP_Global_Variables;

struct CorrectBP_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    BP_GLBVAR* pstGlbVars;
    BPCaliParas_V3* pstCaliParas;  // written by the calibration loader, null when not loaded
};
using BP_GLB_BUFFERS = CorrectBP_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(BP)

}  // namespace NAMESPACE_CORR
