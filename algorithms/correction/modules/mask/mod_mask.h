// Mask: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectMASK_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableCorrect;  // the switch (ucEnableCorrMask), off until configured
    BBOOL bHasMaskCreated;
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using MASK_GLBVAR = CorrectMASK_Global_Variables;

struct CorrectMASK_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    MASK_GLBVAR* pstGlbVars;
    MaskCaliParas* pstCaliParas;  // written by the calibration loader, null when not loaded
    uint8_t* pucMaskImg;          // output size: 128 outside the valid area, 0 valid
    uint32_t uiMaskImgBytes;
};
using MASK_GLB_BUFFERS = CorrectMASK_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(MASK)

}  // namespace NAMESPACE_CORR
