// Wiggling: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// Load flags per working slot; set-up flags and tables per calibration index.
struct CorrectWIG_Global_Variables {
    BBOOL bEnableInitOnce[kMaxFreqs];  // per calibration index: set-up still to run
    BBOOL bEnableCorrect;              // the switch
    BBOOL bHasLUTCreated[kMaxFreqs];
    BBOOL bCaliParaLoadSucc[kMaxFreqs];          // 1 (look-up table) or 2 (fit) when loaded
    uint32_t uiCaliParaLoadSuccFlag[kMaxFreqs];  // WIG_SUCCESS_FLAG bits of the slot's load
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;     // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;                  // output-to-calibration map, null until built
};
using WIG_GLBVAR = CorrectWIG_Global_Variables;

constexpr size_t kWigImageLen = size_t(kMaxWidth) * kMaxHeight;

struct CorrectWIG_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    WIG_GLBVAR* pstGlbVars;
    CaliParas_Wiggling_V3* pstCaliParas[kMaxFreqs];  // per working slot
    // Per calibration index: entry i is the error (depth units) at iStep1mmLUTXStartMM + i mm.
    int32_t* piLUTErrLSB[kMaxFreqs];
    int32_t iStep1mmLUTXStartMM[kMaxFreqs];  // mm
    int32_t iStep1mmLUTLen[kMaxFreqs];       // entries
    // With two or more frequencies only: the first pass's error per pixel, and the base
    // frequency's depth before the pass (both depth units), for the second correction.
    int32_t* piWigCorrErrImageLSB[kMaxFreqs];
    int32_t* piBaseFreqDepthLSBBeforeWigCorr;
};
using WIG_GLB_BUFFERS = CorrectWIG_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(WIG)

}  // namespace NAMESPACE_CORR
