// Bilateral and unilateral spatial filter module (prefix BF): its variables, buffer set and
// the five buffer operations. Tables and image buffers exist only while a configuration asks
// for BF (spatial level above 0 with method BF, depth or gray).
#pragma once

#include <cstdint>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

struct BF_Global_Variables {
    BBOOL bHasCreateDistGWT[3];       // per image index: 0 depth, 1 amplitude, 2 gray
    BBOOL bHasCreateIntensityGWT[3];  // per joint-image index
    uint8_t ucFilterWinW[5];          // by level 1..5
    uint8_t ucFilterWinH[5];
    float fSigmaDistWeight[5];
    uint16_t usSigmaIntensity[15];  // (level - 1) * 3 + image index
    uint16_t usIntensityGWTLen[15];
    // Parameters the tables were last built with, per image index.
    uint8_t ucFilterWinW_PreFrm[3];
    uint8_t ucFilterWinH_PreFrm[3];
    float fSigmaDistWeight_PreFrm[3];
    uint16_t usSigmaIntensity_PreFrm[3];
    uint16_t usIntensityGWTLen_PreFrm[3];
};

struct BF_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    BF_Global_Variables* pstGlbVars;
    uint32_t* puiDistGWT;       // 3 x 441: distance weights per image index, scaled by 4096
    uint32_t* puiIntensityGWT;  // 3 x 3000: intensity weights per joint index, scaled by 4096
    int32_t* piFilterWinNearCoorShift;  // 441 neighbour offsets
    uint16_t* pusLowImg;                // N: filtered image before enhancement
    uint16_t* pusWeightImg;             // N: per-pixel weight, 0..4096
    uint32_t uiImagePixels;             // N the image buffers hold; 0 without them
};

// What the filters borrow: this module's buffers and the working buffers of the handle
// (pusExpandImgTemp, pucExpandFlagTemp for the replicate-expanded copies).
struct BFInputParas {
    void* pThisGlbBuffer;  // BF_Gloabl_Buffer_Pointer
    GLB_DYN_BUFFERS* pGlbDynBuffers;
};

BF_Gloabl_Buffer_Pointer* BF_AllocateFixGlbBuffers();
void BF_InitGlbVars(BF_Gloabl_Buffer_Pointer* pGlbBuffer);
bool BF_AllocateDynGlbBuffers(BF_Gloabl_Buffer_Pointer* pGlbBuffer, int iWidth, int iHeight);
void BF_ReleaseDynBuffers(BF_Gloabl_Buffer_Pointer* pGlbBuffer);
void BF_ReleaseGlbBuffers(void** ppGlbBuffer);

// Rebuild the image index's distance table / the joint index's intensity table when it was
// never built or its parameters differ (sigma within 1e-6). Indices outside 0..2 count as 0;
// the intensity length is capped at 3000.
void BF_UpdateGaussianDistWeightTable(BF_Gloabl_Buffer_Pointer* pGlbBuffer, int iImgIndex,
                                      int iFilterWinW, int iFilterWinH, float fSigma);
void BF_UpdateGaussianIntensityWeightTable(BF_Gloabl_Buffer_Pointer* pGlbBuffer, int iJointImgIndex,
                                           uint16_t usSigma, uint16_t usTableLen);

// Bilateral filter of the region (IF_ImageBilteralFilter) with the level's tables: distance
// weights of fSigmaDistWeight for iImgIndex, intensity weights of (level, iJointImgIndex).
// pusJointImage is not read (the range term compares the image with itself); pucFlag null
// counts every pixel as unflagged. With bEnhaceDetail the result goes through IF_ImageEnhance,
// else the low image is copied back. Unchanged when an argument or buffer is missing, the level
// is not positive, the window has at most one pixel or the region (as given) is smaller than it.
void BF_ImageBilteralFilterDenoise(uint16_t* pusImage, const uint16_t* pusJointImage,
                                   const FLAG_PIXEL* pucFlag, const BFInputParas* pstInParas,
                                   int iWidth, int iHeight, RECT16S rsROIRect, uint8_t ucFilterWinW,
                                   uint8_t ucFilterWinH, BBOOL bEnhaceDetail, float fDetailWeight,
                                   int iImgIndex, int iJointImgIndex, int iDenoiseLevel);

// Unilateral filter (IF_ImageUnilateralFilter) with the intensity table of (level,
// iJointImgIndex); pusJointImage null means the image itself. Enhancement or copy as above.
void BF_ImageUnilateralFilterDenoise(uint16_t* pusImage, const uint16_t* pusJointImage,
                                     const BFInputParas* pstInParas, int iWidth, int iHeight,
                                     RECT16S rsROIRect, uint8_t ucFilterWinW, uint8_t ucFilterWinH,
                                     BBOOL bEnhaceDetail, float fDetailWeight, int iImgIndex,
                                     int iJointImgIndex, int iDenoiseLevel);

}  // namespace NAMESPACE_PP
