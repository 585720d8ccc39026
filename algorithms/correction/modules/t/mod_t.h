// Temperature: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// Indexed by the working-frequency slot.
struct TCorrect_Global_Variables {
    BBOOL bEnableInitOnce[kMaxFreqs];  // per frequency: set-up still to run
    BBOOL bEnableCorrect;              // the switch
    // Offset of the slot's last successful precalculation, depth units; 0 after a failed one.
    int16_t sThisTempOffsetLSB[kMaxFreqs];
    BBOOL bCaliParaLoadSucc[kMaxFreqs];          // calibration loaded for this slot
    uint32_t uiCaliParaLoadSuccFlag[kMaxFreqs];  // T_SUCCESS_FLAG bits of the slot's load
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;     // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;                  // output-to-calibration map, null until built
};
using T_GLBVAR = TCorrect_Global_Variables;

struct TCorrect_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    T_GLBVAR* pstGlbVars;
    CaliParas_TemperatureV3* pstCaliParas[kMaxFreqs];  // per working slot, null when not loaded
};
using T_GLB_BUFFERS = TCorrect_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(T)

}  // namespace NAMESPACE_CORR
