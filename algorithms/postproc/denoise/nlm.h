// Non-local-means spatial filter module (prefix NLM): weight tables, image buffers, variables
// and the five buffer operations. Buffers exist only while a configuration asks for NLM
// (spatial level above 0 with method NLM, depth or gray).
#pragma once

#include <cstdint>

#include "qytpp/qytpp.h"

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
};

NLM_Gloabl_Buffer_Pointer* NLM_AllocateFixGlbBuffers();
void NLM_InitGlbVars(NLM_Gloabl_Buffer_Pointer* pGlbBuffer);
bool NLM_AllocateDynGlbBuffers(NLM_Gloabl_Buffer_Pointer* pGlbBuffer, int iWidth, int iHeight);
void NLM_ReleaseDynBuffers(NLM_Gloabl_Buffer_Pointer* pGlbBuffer);
void NLM_ReleaseGlbBuffers(void** ppGlbBuffer);

}  // namespace NAMESPACE_PP
