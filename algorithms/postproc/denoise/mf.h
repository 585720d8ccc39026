// Median filter module (prefix MF): the temporal median's frame cache, its variables and the
// five buffer operations. The cache exists only while a configuration asks for temporal MF
// (temporal level above 0 with method MF, depth or gray).
#pragma once

#include <cstdint>

#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

constexpr int kMFCacheFrames = 10;  // frames per image index

struct MF_Global_Variables {
    BBOOL bHasInitOnce[3];         // per image index; 0: the next call restarts the cache
    uint16_t usMFThMotionMin[15];  // (level - 1) * 3 + index; depth in mm, others in counts
    uint8_t ucSetCacheImgFrms[15];
    uint8_t ucCurrCacheFrmIndex[3];
    int32_t iHasCachedFrms[3];
};

struct MF_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    MF_Global_Variables* pstGlbVars;
    uint16_t* pusCacheImage;          // 3 x 10 frames of N
    uint16_t* pusMedianImage;         // N
    uint16_t** pusCacheImageAddress;  // 3 x 10 frame addresses into pusCacheImage
    uint16_t* pusNearData;            // 8 lanes x 10 frames per thread
    uint16_t* pusDiffImgSub;          // N: |image - median|
    uint16_t** pusRowCache;           // 3 row pointers of the running 3 x 3 mean
    uint32_t* puiEachColSum;          // W + 2 column sums of the running mean
};

MF_Gloabl_Buffer_Pointer* MF_AllocateFixGlbBuffers();
void MF_InitGlbVars(MF_Gloabl_Buffer_Pointer* pGlbBuffer);
bool MF_AllocateDynGlbBuffers(MF_Gloabl_Buffer_Pointer* pGlbBuffer, int iWidth, int iHeight);
void MF_ReleaseDynBuffers(MF_Gloabl_Buffer_Pointer* pGlbBuffer);
void MF_ReleaseGlbBuffers(void** ppGlbBuffer);

}  // namespace NAMESPACE_PP
