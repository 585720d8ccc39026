// Bilateral and unilateral spatial filter module (prefix BF): its variables, buffer set and
// the five buffer operations. Tables and image buffers exist only while a configuration asks
// for BF (spatial level above 0 with method BF, depth or gray).
#pragma once

#include <cstdint>

#include "qytpp/qytpp.h"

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
};

BF_Gloabl_Buffer_Pointer* BF_AllocateFixGlbBuffers();
void BF_InitGlbVars(BF_Gloabl_Buffer_Pointer* pGlbBuffer);
bool BF_AllocateDynGlbBuffers(BF_Gloabl_Buffer_Pointer* pGlbBuffer, int iWidth, int iHeight);
void BF_ReleaseDynBuffers(BF_Gloabl_Buffer_Pointer* pGlbBuffer);
void BF_ReleaseGlbBuffers(void** ppGlbBuffer);

}  // namespace NAMESPACE_PP
