// Non-local-means spatial filter module (prefix NLM): weight tables, image buffers, variables
// and the five buffer operations. Buffers exist only while a configuration asks for NLM
// (spatial level above 0 with method NLM, depth or gray).
#pragma once

#include <cstdint>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

struct NLM_Global_Variables {
    BBOOL bHasCreateIntensityGWT[3];  // per image index
    uint8_t ucSearchWinRadius[5];     // by level 1..5
    uint16_t usSigmaIntensity[15];    // (level - 1) * 3 + index
    uint16_t usIntensityGWTLen[15];
    uint8_t ucBlockRadius;
    uint8_t ucSearchStepH[5];
    uint8_t ucSearchStepW[5];
    // Parameters the tables were last built with, per image index.
    uint16_t usSigmaIntensity_PreFrm[3];
    uint16_t usIntensityGWTLen_PreFrm[3];
};

struct NLM_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    NLM_Global_Variables* pstGlbVars;
    uint32_t* puiIntensityGWT;    // 3 x 6000 weights scaled by 4096
    uint16_t* pusLowImg;          // N
    uint16_t* pusWeightImg;       // N
    int32_t* piSearchIndexShift;  // 169 search offsets (13 x 13)
    int32_t* piSimBlkIndexShift;  // 9 block offsets (3 x 3)
    uint32_t uiImagePixels;       // N the image buffers hold; 0 without them
};

// What the filter borrows: this module's buffers and the handle's working buffers
// (pusExpandImgTemp, pucExpandFlagTemp for the replicate-expanded copies).
struct NLMInputParas {
    void* pThisGlbBuffer;  // NLM_Gloabl_Buffer_Pointer
    GLB_DYN_BUFFERS* pGlbDynBuffers;
};

NLM_Gloabl_Buffer_Pointer* NLM_AllocateFixGlbBuffers();
void NLM_InitGlbVars(NLM_Gloabl_Buffer_Pointer* pGlbBuffer);
bool NLM_AllocateDynGlbBuffers(NLM_Gloabl_Buffer_Pointer* pGlbBuffer, int iWidth, int iHeight);
void NLM_ReleaseDynBuffers(NLM_Gloabl_Buffer_Pointer* pGlbBuffer);
void NLM_ReleaseGlbBuffers(void** ppGlbBuffer);

// Non-local means of the region: for each search offset s of the ellipse of radius
// min(iSearchRadius, 6), the 3 x 3 block distance D = sum |J(p + b) - J(p + s + b)| (J the joint
// image, or the image when null) below T = min(L, 3 sigma) weighs I(p + s) with table[D];
// low = (int)((I(p) wmax + sum) / (wmax + weight sum)) in single precision, sums in search
// order; weight = weight sum / 9. Pixels flagged 0x40 or 0x10 keep their value and offsets
// landing on them are skipped (pstFlag null: no flags). sigma and L of (level, iImgIndex), the
// table kept per iJointImgIndex. Enhancement (bEnhaceDetail) or copy as for BF. Unchanged when
// an argument or buffer is missing, the level is not positive or the region (as given) is
// smaller than the search window.
void NLM_ImageNonLocalMeansDenoise(uint16_t* pusImage, const uint16_t* pusJointImage,
                                   const FLAG_PIXEL* pstFlag, const NLMInputParas* pstInParas,
                                   int iWidth, int iHeight, RECT16S rsROIRect, int iSearchRadius,
                                   BBOOL bEnhaceDetail, float fDetailWeight, int iImgIndex,
                                   int iJointImgIndex, int iDenoiseLevel);

}  // namespace NAMESPACE_PP
