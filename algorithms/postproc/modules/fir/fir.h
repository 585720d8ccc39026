// Finite-impulse-response temporal filter module (prefix FIR): history images, weight tables,
// variables and the five buffer operations. Buffers exist only while a configuration asks for
// temporal FIR (temporal level above 0 with method FIR, depth or gray).
#pragma once

#include <cstdint>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

struct FIR_Global_Variables {
    BBOOL bHasInitOnce[3];  // per image index; 0: the next call restarts the history
    BBOOL bHasCreateIntensityGWT[3];
    uint8_t ucFIRWeightMethod;
    float fFIRWeightHistory;  // weight of the history, 0..1
    BBOOL bEnableFIRMotionWeight;
    BBOOL bEnableFIRDistWeight;
    uint16_t usFIRThMotionMin[3];   // depth, amplitude, gray
    uint16_t usSigmaIntensity[15];  // (level - 1) * 3 + index
    uint16_t usIntensityGWTLen[15];
    uint8_t ucGaussWeightPowerOrder[15];
    // Parameters the tables were last built with, per image index.
    uint16_t usSigmaIntensity_PreFrm[3];
    uint16_t usIntensityGWTLen_PreFrm[3];
    uint8_t ucGaussWeightPowerOrder_PreFrm[3];
    uint32_t uiHistoryPixels[3];  // pixels of each history; another image size restarts it
};

struct FIR_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    FIR_Global_Variables* pstGlbVars;
    uint16_t* pusHistoryImage;  // 3 frames of N, one per image index
    uint16_t* pusDiffImgSub;    // N: |image - history|
    uint16_t* pusIntensityGWT;  // 3 x 3000 weights scaled by 4096
    uint16_t** pusRowCache;     // 3 row pointers of the running 3 x 3 mean
    uint32_t* puiEachColSum;    // W + 2 column sums
    uint32_t uiImagePixels;     // N the image buffers hold; 0 without them
};

// What the filters borrow: this module's buffers and the handle's working buffers
// (pusExpandImgTemp for the running mean's expanded copy).
struct FIRInputParas {
    void* pThisGlbBuffer;  // FIR_Gloabl_Buffer_Pointer
    GLB_DYN_BUFFERS* pGlbDynBuffers;
};

FIR_Gloabl_Buffer_Pointer* FIR_AllocateFixGlbBuffers();
void FIR_InitGlbVars(FIR_Gloabl_Buffer_Pointer* pGlbBuffer);
bool FIR_AllocateDynGlbBuffers(FIR_Gloabl_Buffer_Pointer* pGlbBuffer, int iWidth, int iHeight);
void FIR_ReleaseDynBuffers(FIR_Gloabl_Buffer_Pointer* pGlbBuffer);
void FIR_ReleaseGlbBuffers(void** ppGlbBuffer);

// Restarts the image index's history from pusImage (the first call after a reset).
void FIR_InitOnce(FIR_Gloabl_Buffer_Pointer* pGlbBuffer, const uint16_t* pusImage, int iWidth,
                  int iHeight, int iImgIndex);

// Entry d of 0 .. iTableLen - 1 (at most 3000): g = exp(-d^2 / (2 sigma^2 + 1e-6)),
// min(floor(4096 (2g / (g + 1))^order + 0.5), (unsigned)(4096 fFIRWeightHistory)).
void FIR_CalcGaussianWeightTable(uint16_t* pusTable, int iTableLen, uint16_t usSigma,
                                 uint8_t ucPowerOrder, float fFIRWeightHistory);

// Temporal blend with the image index's history weighted by a Gaussian of the 3 x 3 mean
// difference |image - history|: region pixels with 0 < d < L become
// (w history + (4096 - w) value) >> 12, w = table[d]; with iSkipValueMin >= 0 only pixels below
// it. The whole image then becomes the history. Needs a region (as given) of at least 3 x 3.
void FIR_ImageFiniteImpulseReponseFilter_Gauss(uint16_t* pusImage, const FIRInputParas* pstInParas,
                                               int iWidth, int iHeight, RECT16S rsROIRect,
                                               int iImgIndex, int iDenoiseLevel, int iSkipValueMin);

// Temporal blend with a fixed history weight, or with motion weighting (bEnableFIRMotionWeight)
// a weight falling linearly to 0 at the index's usFIRThMotionMin; differences above 1000 (or
// above the threshold with motion weighting) are left alone. The whole image then becomes the
// history.
void FIR_ImageFiniteImpulseReponseFilter_Simple(uint16_t* pusImage, const FIRInputParas* pstInParas,
                                                int iWidth, int iHeight, RECT16S rsROIRect,
                                                int iImgIndex, int iDenoiseLevel);

}  // namespace NAMESPACE_PP
