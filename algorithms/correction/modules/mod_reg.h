// Registration of depth to the colour camera: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct REG_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableRegistration;  // the switch (ucEnableRegistration)
    float fYuv2rgbTransMatrix[27];
    float fTofIntrinsicMatrix[9];
    float fRgbIntrinsicMatrix[9];
    float fRotationMatrix[9];
    float fTranslationMatrix[3];
    BBOOL bIsRgbCameraLeft;
    float fTofIntrinsicMatrixInv[9];
    float fRotationMatrixTranspose[9];
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using REG_GLBVAR = REG_Global_Variables;

struct REG_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    REG_GLBVAR* pstGlbVars;
    CaliParas_Registration*
        pstCaliParas;  // written by the calibration loader, null when not loaded
    // Image-sized work memory while the module is switched on; the module's own buffers
    // replace it when its processing arrives.
    void* pDynImgBuffer;
};
using REG_GLB_BUFFERS = REG_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(REG)

}  // namespace NAMESPACE_CORR
