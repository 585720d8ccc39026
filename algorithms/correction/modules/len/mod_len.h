// Lens: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectLEN_Global_Variables {
    BBOOL bEnableInitOnce;
    float fFOVZoomCoef;
    BBOOL bEnableCorrect;            // the switch (ucEnableCorrLen)
    BBOOL bEnableFillUnvalidPixels;  // ucEnableLenFillInvalidPixels
    BBOOL bEnableCutUnvalidPixels;   // ucEnableLenCutInalidPixels
    BBOOL bEnableFillUnvalidPixels_LastFrame;
    BBOOL bEnableCutUnvalidPixels_LastFrame;
    uint8_t ucIntBilinearCoefLeftShift;
    BBOOL bHasThisFrmInitOnce;  // cleared at the start of every frame
    BBOOL bHasThisMapCreated;
    BBOOL bHasUpdatedCaliParasOut;
    BBOOL bCaliParaLoadSucc;                  // calibration loaded for this module
    uint32_t uiCaliParaLoadSuccFlag;          // one bit per loaded part
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // calibration geometry against this frame's
    const COOR_MAP* pstCoorMap;               // output-to-calibration map, null until built
};
using LEN_GLBVAR = CorrectLEN_Global_Variables;

// Per output pixel: the four source ids (11 top-left, 12 its right, 21 below, 22 diagonal)
// and bilinear weights summing to 2^S; iMapNearestId -1 marks a pixel without source.
struct LenInterpolationMap {
    int32_t iMapNearestId;
    int32_t iMapNearId11;
    int32_t iMapNearId12;
    int32_t iMapNearId21;
    int32_t iMapNearId22;
    uint8_t ucCoef11;
    uint8_t ucCoef12;
    uint8_t ucCoef21;
    uint8_t ucCoef22;
};
using LEN_IMAP = LenInterpolationMap;

// The interpolation map packed for the per-frame pass (same results): the top-left pixel of a
// 2 x 2 block that lies inside the image, the nearest source as corner 0..3 in bits 29..30, and
// the four weights of that block. uiBase = UINT32_MAX: no source.
struct LEN_PACKED_MAP {
    uint32_t uiBase;
    uint8_t ucCoef[4];
};

// Image buffers (dynamic group, output size): the undistortion map (float source position per
// output pixel), the interpolation map and its packed form.
struct CorrectLEN_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    LEN_GLBVAR* pstGlbVars;
    CaliParas_LenV3* pstCaliParas;  // written by the calibration loader, null when not loaded
    COOR2D32F* pstCoor2sUndistortMap;
    LEN_IMAP* pstInterpMap;
    LEN_PACKED_MAP* pstPackedMap;
    uint32_t uiMapPixels;  // entries of each map
};
using LEN_GLB_BUFFERS = CorrectLEN_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(LEN)

// The fill and cut switches of the dynamic configuration.
void LEN_ApplyDynParas(GLB_BUFFERS* pstGlbBuffers, const CORR_DYNPARA* pstDynParas);

}  // namespace NAMESPACE_CORR
