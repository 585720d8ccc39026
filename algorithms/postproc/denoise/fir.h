// Finite-impulse-response temporal filter module (prefix FIR): history images, weight tables,
// variables and the five buffer operations. Buffers exist only while a configuration asks for
// temporal FIR (temporal level above 0 with method FIR, depth or gray).
#pragma once

#include <cstdint>

#include "qytpp/qytpp.h"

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
};

FIR_Gloabl_Buffer_Pointer* FIR_AllocateFixGlbBuffers();
void FIR_InitGlbVars(FIR_Gloabl_Buffer_Pointer* pGlbBuffer);
bool FIR_AllocateDynGlbBuffers(FIR_Gloabl_Buffer_Pointer* pGlbBuffer, int iWidth, int iHeight);
void FIR_ReleaseDynBuffers(FIR_Gloabl_Buffer_Pointer* pGlbBuffer);
void FIR_ReleaseGlbBuffers(void** ppGlbBuffer);

}  // namespace NAMESPACE_PP
