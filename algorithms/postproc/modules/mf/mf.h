// Median filter module (prefix MF): the temporal median's frame cache, its variables and the
// five buffer operations. The cache exists only while a configuration asks for temporal MF
// (temporal level above 0 with method MF, depth or gray).
#pragma once

#include <cstdint>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

constexpr int kMFCacheFrames = 10;  // frames per image index

struct MF_Global_Variables {
    BBOOL bHasInitOnce[3];         // per image index; 0: the next call restarts the cache
    uint16_t usMFThMotionMin[15];  // (level - 1) * 3 + index; depth in mm, others in counts
    uint8_t ucSetCacheImgFrms[15];
    uint8_t ucCurrCacheFrmIndex[3];
    int32_t iHasCachedFrms[3];  // frames stored since the reset, held at 10
    uint32_t uiCachePixels[3];  // pixels of each cache; another image size restarts it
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
    uint32_t uiImagePixels;           // N the image buffers hold; 0 without them
};

// What the filters borrow: this module's buffers and the handle's working buffers
// (pusExpandImgTemp for the running mean's expanded copy). fUnitOfDepthMM turns the depth
// motion thresholds (mm) into depth units.
struct MFInputParas {
    void* pThisGlbBuffer;  // MF_Gloabl_Buffer_Pointer
    GLB_DYN_BUFFERS* pGlbDynBuffers;
    float fUnitOfDepthMM;
};

MF_Gloabl_Buffer_Pointer* MF_AllocateFixGlbBuffers();
void MF_InitGlbVars(MF_Gloabl_Buffer_Pointer* pGlbBuffer);
bool MF_AllocateDynGlbBuffers(MF_Gloabl_Buffer_Pointer* pGlbBuffer, int iWidth, int iHeight);
void MF_ReleaseDynBuffers(MF_Gloabl_Buffer_Pointer* pGlbBuffer);
void MF_ReleaseGlbBuffers(void** ppGlbBuffer);

// Clears the image index's cache and counters (the first call after a reset).
void MF_InitOnce(MF_Gloabl_Buffer_Pointer* pGlbBuffer, int iImgIndex, uint32_t uiPixels);

// Temporal median: stores the image in the index's cache ring (the level's frame count, at most
// 10) and, with at least two frames cached, gives every region pixel whose 3 x 3 mean
// difference to the median of the cached frames is in (0, threshold] the median value (with
// iSkipValueMin >= 0 only pixels below it). The threshold is the level's usMFThMotionMin, for
// depth (index 0) divided by fUnitOfDepthMM and held at 65535. Needs a region (as given) of at
// least 3 x 3.
void MF_ImageMedianFilter(uint16_t* pusImage, const MFInputParas* pstInParas, int iWidth,
                          int iHeight, RECT16S rsROIRect, int iImgIndex, int iDenoiseLevel,
                          int iSkipValueMin);

// The median step of MF_ImageMedianFilter over iFrames cached frames of the index. Returns 0,
// 4 when fewer than two frames are given, 0x10 when a cache frame is missing (image unchanged).
uint32_t MF_TemporalFilterByMedian(uint16_t* pusImage, const MFInputParas* pstInParas, int iWidth,
                                   int iHeight, RECT16S rsROIRect, int iImgIndex, int iFrames,
                                   int iThMotion, int iSkipValueMin);

}  // namespace NAMESPACE_PP
