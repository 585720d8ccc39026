// Gray-mapping module (prefix GM): variables, gamma table, the five buffer operations and the
// step entry. Its temporary image and row buffer are borrowed from the library's working
// buffers when those exist.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/pp_types.h"
#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

enum GM_SUCCESS_FLAG : uint32_t {
    GM_SUCCESS = 0,
    GM_FAIL_INVALID_INOUT_POINTER = 1,
    GM_FAIL_INVALID_GLB_VARS_POINTER = 2,
    GM_FAIL_NO_CREATE_GAMMA_LUT = 4,
    GM_FAIL_GRAY_GAMMA_TRANSFER = 8,
};

struct GrayMapping_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bHasCreateGammaLUT;
    uint16_t usMinRange;        // gray counts mapped to 0
    uint16_t usMaxRange;        // gray counts mapped to 255
    uint16_t usMinLabelThresh;  // 8-bit values below: dark
    uint16_t usMaxLabelThresh;  // 8-bit values above: over-exposed
    float fGamma;
    float fGamma_PreFrm;
    BBOOL bEnableGrayMapping;
    BBOOL bEnableGlassHoleFill;
};
using GM_GLBVAR = GrayMapping_Global_Variables;

struct GrayMapping_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    GM_GLBVAR* pstGlbVars;
    uint32_t* puiGammaLUT;    // 5000
    uint8_t* pucTempGrayImg;  // N, borrowed or owned
    BBOOL bAllocate_TempGrayImg;
    uint16_t* pusRowOverExposureIndex;  // at least W, borrowed or owned
    BBOOL bAllocate_RowOverExposureIndex;
    uint8_t* pucGrayLUT;  // 65536: 8-bit value of every gray count, built with the gamma table
};
using GM_GLB_BUFFERS = GrayMapping_Global_Buffer_Pointer;

struct GrayMappingInputParas {
    void* pThisGlbBuffer;
    uint16_t* pusInGray;
    uint16_t usWidth;
    uint16_t usHeight;
    BBOOL bEnableCalcCostTime;
};
using GM_INPARAS = GrayMappingInputParas;

struct GrayMappingOutput_Paras {
    uint8_t* pucOutGray;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_InitEachFrame;
    float fCostTimeMS_GrayGammaTrans;
    float fCostTimeMS_OverExposureHoleFill;
};
using GM_OUTPARAS = GrayMappingOutput_Paras;

GM_GLB_BUFFERS* GM_AllocateFixGlbBuffers();
void GM_InitGlbVars(GM_GLB_BUFFERS* pGlbBuffer);
// pucSharedTempImg (at least W x H bytes) and pusSharedRowBuffer (at least W entries) are used
// when given; otherwise the module allocates its own.
bool GM_AllocateDynGlbBuffers(GM_GLB_BUFFERS* pGlbBuffer, int iWidth, int iHeight,
                              uint8_t* pucSharedTempImg, uint16_t* pusSharedRowBuffer);
void GM_ReleaseDynBuffers(GM_GLB_BUFFERS* pGlbBuffer);
void GM_ReleaseGlbBuffers(void** ppGlbBuffer);

// Maps usWidth x usHeight gray counts to 8 bits through the gamma table (counts at or below
// usMinRange give 0, at or above usMaxRange 255) and fills short dark gaps between over-exposed
// columns of a row with 255. Input and output may share their buffer. Messages go to pfLogFile
// when it is given.
uint32_t GM_GrayMapping(GM_INPARAS* pstInParas, GM_OUTPARAS* pstOutParas, FILE* pfLogFile);

// Builds the gamma table when none exists or fGamma changed.
void GM_UpdateGammaLUT(GM_GLB_BUFFERS* pGlbBuffer);
// Labels of one 8-bit image (1 dark, 2 over-exposed, 0 else) and the row-wise gap fill.
void GM_OverExposureAreaMarking(const uint8_t* pucGray, uint8_t* pucLabel, size_t uiPixels,
                                const GM_GLBVAR& stVars);
void GM_OverExposureAreaFill(uint8_t* pucGray, const uint8_t* pucLabel, uint16_t* pusRowIndex,
                             int iWidth, int iHeight);

// Fills the records of the gray mapping of pstGray in place (zeroed first): the gray image's
// own size, input and output both its buffer. A missing buffer sets 0x100 in the abnormal word
// with its log lines and returns false.
bool MAINC_SetInOutParasGM(GLB_BUFFERS* pstGlbBuffers, PP_IMG* pstGray, GM_INPARAS* pstInParas,
                           GM_OUTPARAS* pstOutParas, uint32_t* puiAbnormalFlag,
                           uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
