// Registration: paints the depth image with the colour camera's image. Each depth pixel is
// projected into the colour camera (intrinsics, rotation, translation) and takes the colour
// there; of several depth pixels landing on one colour pixel the nearer one wins (a point more
// than 200 mm behind another is hidden, black). Without its calibration block, with
// registration off or without depth, the colour image is only sampled on the depth grid.
#pragma once

#include <cstdint>

#include "calibration/cali_flags.h"
#include "common/glb_types.h"
#include "modules/reg/mod_reg.h"

namespace NAMESPACE_CORR {

struct REGInputParas {
    void* pThisGlbBuffer;              // the REG block
    const uint8_t* pucYuvImg;          // NV12: usRgbWidth x usRgbHeight luma, then interleaved U, V
    const uint16_t* pusDepth;          // depth in millimetres, output size (0: no depth), or null
    uint16_t usWidth, usHeight;        // depth (output) size
    uint16_t usRgbWidth, usRgbHeight;  // colour image size
    GLB_WORK_SENSOR_STATUS stSensorStatus;  // read-out of this frame (window, steps, mirror)
};
using REG_INPARAS = REGInputParas;

struct REGOutputParas {
    uint8_t* pucRgbImg;  // RGB888 of depth size, 3 bytes per pixel
};
using REG_OUTPARAS = REGOutputParas;

// Fills the input record from the handle: the block, the colour image (640 x 480 NV12), the
// depth in millimetres (or null), the output size and the frame's read-out.
void CRR_SetRegistrationInParasREG(const GLB_BUFFERS* pstGlbBuffers, const uint8_t* pucYuvImg,
                                   const uint16_t* pusDepthMM, REG_INPARAS* pstInParas);

// The module: REG_SUCCESS (0) when the registered image was produced, else REG_SUCCESS_FLAG
// bits (with REG_FAIL_DISABLE_REG_FLAG, REG_FAIL_INVALID_IN_DEPTH_IMG or
// REG_FAIL_CALIPARA_LOAD_FAIL the output holds the sampled colour image).
uint32_t REG_RunRegistration(REG_INPARAS* pstInParas, REG_OUTPARAS* pstOutParas);

// The steps.
uint32_t REG_InitEachFrame(REG_INPARAS* pstInParas, REG_OUTPARAS* pstOutParas);
uint32_t REG_CheckInParas(const REG_INPARAS* pstInParas);
uint32_t REG_CheckOutParas(const REG_OUTPARAS* pstOutParas);
uint32_t REG_InitDepthToRgbMap(REG_INPARAS* pstInParas);
uint32_t REG_InitOnce(REG_INPARAS* pstInParas);
void REG_UpdateGlbVars(REG_GLB_BUFFERS* pstGlbBuffer);
void REG_CalcMirrorModeParas(REG_GLBVAR* pstGlbVars, CORR_PIXEL_MIRROR_MODE eMirrorMode);
// False (out unchanged) when |det| < 1e-6.
bool REG_Calc3x3InverseMatrix(const float* pfIn, float* pfOut);
void REG_Calc3x3TransposeMatrix(const float* pfIn, float* pfOut);
uint32_t REG_PreCalculate(REG_INPARAS* pstInParas);
uint32_t REG_CalcRegistrationRGB(REG_INPARAS* pstInParas, REG_OUTPARAS* pstOutParas);
// RGB = trunc(M (Y, U - 128, V - 128)) clamped to 0..255, M the first 3 x 3 of pfMatrix.
// One row of the NV12 conversion: W pixels of luma, the chroma row (U, V pairs) and the 3 x 3
// matrix m, to RGB888 in o. With bLanes four pixels at a time in vector lanes, the same bytes.
void REG_NV12RowToRGB888(const uint8_t* luma, const uint8_t* chroma, int32_t W, const float* m,
                         uint8_t* o, bool bLanes);
// The colour pixel of each depth pixel of one row (ks[x] = column + Wc * row, or -1 for black
// and not recorded): depth row (mm), column map xmap, row coordinate fv, the inverse ToF
// intrinsics, the rotation used, the translation and the colour intrinsics. With bLanes four
// pixels at a time in vector lanes, the same values.
void REG_ProjectRow(const uint16_t* row, const int32_t* xmap, int W, float fv, const float* Kinv,
                    const float* M, const float* T, const float* Krgb, int Wc, int Hc, int32_t* ks,
                    bool bLanes);
void REG_TransNV12ToRGB888(const uint8_t* pucYuvImg, int32_t iWidth, int32_t iHeight,
                           const float* pfMatrix, uint8_t* pucRgbImg);
// pfOut = M pfIn, each row summed left to right in single precision.
void REG_Calc3x3Mutiply3x1Matrix(const float* pfMatrix, const float* pfIn, float* pfOut);
// Occlusion walk of colour pixel iRgbIndex for depth pixel iDepthIndex.
void REG_UpdateRegistrationRGB(const uint8_t* pucInRgbImg, uint8_t* pucOutRgbImg,
                               const uint16_t* pusDepth, REG_DEPTH_TO_RGB_MAP* pstDepthToRgbMap,
                               int32_t iDepthIndex, int32_t iRgbIndex);
// The colour image sampled on the depth grid through the frame's read-out.
void REG_OutputOrgRgbImg(const REG_INPARAS* pstInParas, const uint8_t* pucInRgbImg,
                         uint8_t* pucOutRgbImg);

}  // namespace NAMESPACE_CORR
