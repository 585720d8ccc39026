// Phase FPPN (two-phase modes): the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// One reference-phase table for all frequencies.
struct CorrectPhaseFPPN_Global_Variables {
    BBOOL bEnableInitOnce;  // set-up still to run
    BBOOL bEnableCorrect;   // the switch
    BBOOL bHasErrImgCreated;
    BBOOL bCaliParaLoadSucc;
    uint32_t uiCaliParaLoadSuccFlag;          // PHASE_FPPN_SUCCESS_FLAG bits of the load
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using PhaseFPPN_GLBVAR = CorrectPhaseFPPN_Global_Variables;

// Read over input pixels (twice the output width with digital binning): the largest window.
constexpr size_t kPhaseFppnTableLen = size_t(kMaxWidth) * kMaxHeight;

struct CorrectPHASE_FPPN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    PhaseFPPN_GLBVAR* pstGlbVars;
    CaliParas_PhaseFPPN* pstCaliParas;
    uint16_t* usPhaseFPPN;  // reference phase per input pixel; 2048 without calibration
};
using PhaseFPPN_GLB_BUFFERS = CorrectPHASE_FPPN_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(PhaseFPPN)

}  // namespace NAMESPACE_CORR
