// Registration of depth to the colour camera: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// The colour image registration takes: 640 x 480 NV12.
constexpr int kRegRgbWidth = 640;
constexpr int kRegRgbHeight = 480;
constexpr int kRegRgbPixels = kRegRgbWidth * kRegRgbHeight;  // 307,200
constexpr int kRegMapMaxCnt = 5;  // depth pixels one colour pixel remembers

// The depth pixels currently showing one colour pixel (indices into the depth image).
struct REGDepthMapToRgb {
    uint8_t ucMapCnt;  // 0..5
    int32_t iHistoryDepthIndex[kRegMapMaxCnt];
};
using REG_DEPTH_TO_RGB_MAP = REGDepthMapToRgb;

struct REG_Global_Variables {
    BBOOL bEnableInitOnce;          // prepare the matrices on the next run
    BBOOL bEnableRegistration;      // the switch (ucEnableRegistration)
    float fYuv2rgbTransMatrix[27];  // three 3 x 3 conversions (Y, U - 128, V - 128), first used
    float fTofIntrinsicMatrix[9];   // row-major, pixels
    float fRgbIntrinsicMatrix[9];
    float fRotationMatrix[9];
    float fTranslationMatrix[3];  // mm
    BBOOL bIsRgbCameraLeft;
    float fTofIntrinsicMatrixInv[9];
    float fRotationMatrixTranspose[9];
    BBOOL bCaliParaLoadSucc;                     // this module's calibration block was loaded
    uint32_t uiCaliParaLoadSuccFlag;             // load failure bits (REG_SUCCESS_FLAG)
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;     // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;                  // output-to-calibration map, null until built
    CORR_PIXEL_MIRROR_MODE ePreparedMirrorMode;  // mirror mode the matrices were prepared for
};
using REG_GLBVAR = REG_Global_Variables;

// The buffers exist exactly while the module is switched on (dynamic group).
struct REG_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    REG_GLBVAR* pstGlbVars;
    CaliParas_Registration* pstCaliParas;    // written by the calibration loader, null when absent
    REG_DEPTH_TO_RGB_MAP* pstDepthToRgbMap;  // one entry per colour pixel
    uint8_t* pucRgbImg;                      // the colour image as RGB888, 640 x 480 x 3
    uint16_t* pusDepthMM;                    // the frame's depth in millimetres, output size
    uint32_t uiDepthMMLen;                   // pixels of pusDepthMM
};
using REG_GLB_BUFFERS = REG_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(REG)

// The same with the output size given (iImgLen depth pixels).
bool REG_AllocateDynGlbBuffers(GLB_BUFFERS* pstGlbBuffers, int32_t iImgLen);
// The default conversion, intrinsic, rotation and translation tables.
void REG_SetDefaultParas(REG_GLBVAR* pstGlbVars);

}  // namespace NAMESPACE_CORR
