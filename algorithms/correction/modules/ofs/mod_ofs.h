// Global offset: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// Load flags per working slot; set-up flags and tables per calibration index.
struct CorrectOffset_Global_Variables {
    BBOOL bEnableInitOnce[kMaxFreqs];  // per calibration index: set-up still to run
    BBOOL bEnableCorrect;              // the switch
    BBOOL bHasOffsetErrCreated[kMaxFreqs];
    // 1: the column table is added into the FPPN table and subtracted there, not here.
    BBOOL bEnableCombineCorrectOfsFppn;
    BBOOL bCaliParaLoadSucc[kMaxFreqs];
    uint32_t uiCaliParaLoadSuccFlag[kMaxFreqs];  // OFS_SUCCESS_FLAG bits of the slot's load
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;     // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;                  // output-to-calibration map, null until built
};
using OFS_GLBVAR = CorrectOffset_Global_Variables;

constexpr size_t kOfsTableLen = kMaxWidth;  // one value per output column

struct CorrectOffset_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    OFS_GLBVAR* pstGlbVars;
    int32_t* piOffsetErrLSB[kMaxFreqs];      // kOfsTableLen per calibration index, depth units
    CaliParas_OFS* pstCaliParas[kMaxFreqs];  // per working slot
};
using OFS_GLB_BUFFERS = CorrectOffset_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(OFS)

}  // namespace NAMESPACE_CORR
