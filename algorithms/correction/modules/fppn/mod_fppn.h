// Fixed phase pattern noise: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// Load flags per working slot; set-up flags and tables per calibration index.
struct CorrectFPPN_Global_Variables {
    BBOOL bEnableInitOnce[kMaxFreqs];  // per calibration index: set-up still to run
    BBOOL bEnableCorrect;              // the switch
    BBOOL bHasErrImgCreated[kMaxFreqs];
    BBOOL bCaliParaLoadSucc[kMaxFreqs];
    uint32_t uiCaliParaLoadSuccFlag[kMaxFreqs];  // FPPN_SUCCESS_FLAG bits of the slot's load
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;     // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;                  // output-to-calibration map, null until built
};
using FPPN_GLBVAR = CorrectFPPN_Global_Variables;

// Tables hold one int32 per output pixel of the largest window, so a window change never
// outgrows them.
constexpr size_t kFppnTableLen = size_t(kMaxWidth) * kMaxHeight;

struct CorrectFPPN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    FPPN_GLBVAR* pstGlbVars;
    CaliParas_FPPN_V3* pstCaliParas[kMaxFreqs];   // per working slot
    int32_t* piErrImageLSB32I[kMaxFreqs];         // per calibration index, depth units
    int32_t* piErrImageLSB32I_Filter[kMaxFreqs];  // the same from the smoothed error image
    // The blob's error image, shared by every slot (element type in the image record); the two
    // pointers below point into it.
    CALI_FPPN_IMAGE* pstCaliErrImage;
    const void* pCaliErrImageMM;
    const void* pCaliErrImageMMFilter;
    BBOOL bHasLoadCaliErrImageMM;
};
using FPPN_GLB_BUFFERS = CorrectFPPN_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(FPPN)

}  // namespace NAMESPACE_CORR
