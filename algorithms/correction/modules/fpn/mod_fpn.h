// Gray fixed pattern noise: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectFPN_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableCorrect;  // the switch (ucEnableCorrFPN)
    BBOOL bFPNColsErrMeanNearZero;
    BBOOL bHasFPNColsErrCreated;
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using FPN_GLBVAR = CorrectFPN_Global_Variables;

struct CorrectFPN_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    FPN_GLBVAR* pstGlbVars;
    CaliParas_GrayFPN* pstCaliParas;  // written by the calibration loader, null when not loaded
    int16_t* psFPNErrImg;             // output size: the offset to remove
    uint32_t uiFPNErrImgPixels;
};
using FPN_GLB_BUFFERS = CorrectFPN_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(FPN)

}  // namespace NAMESPACE_CORR
