// Luminance shading: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// Input record of the module entry (kept here: the variables hold a copy of the last one).
struct LumaCorrectInputParas {
    void* pThisGlbBuffer;  // the module's buffer set (LUMA_GLB_BUFFERS)
    uint16_t usWidth;      // output size
    uint16_t usHeight;
    BBOOL bThisWorkStatusChanged;
    CORR_PIXEL_GRAYBG_MODE ePixelGrayBgMode;
    BBOOL bEnableCalcCostTime;
};
using LUMA_INPARAS = LumaCorrectInputParas;

struct CorrectLuma_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableCorrect;  // the switch (ucEnableCorrLUMA)
    LUMA_INPARAS stInParasLastFrame;
    BBOOL bHasLumaErrImgCreated;
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using LUMA_GLBVAR = CorrectLuma_Global_Variables;

// Image buffers (dynamic group): the block-centre tables (one entry per calibration block, none
// without calibration) and the gain image of output size.
struct CorrectLUMA_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    LUMA_GLBVAR* pstGlbVars;
    CaliParas_GrayLuma* pstCaliParas;  // written by the calibration loader, null when not loaded
    float* fStepXLUT;
    float* fStepYLUT;
    float* fStepLUTTemp;
    uint32_t uiStepLUTLen;  // entries of each table
    float* pfLumaErrImg;
    uint32_t uiLumaErrImgPixels;
};
using LUMA_GLB_BUFFERS = CorrectLUMA_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(LUMA)

}  // namespace NAMESPACE_CORR
