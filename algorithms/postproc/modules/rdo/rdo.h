// Depth outlier removal and repair module (prefix RDO): the per-level table, the buffer set and
// the five buffer operations, and the step entry. The level table also gives the fly-point
// repair its radius. Buffers exist only while eRDOLvl is above 0.
#pragma once

#include <cstdint>

#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

// Per-level table, indexed by RDO_LevelIndex.
struct RDO_Global_Variables {
    uint8_t usThFPDepthBoxRadius[5];      // window radius of detection and fly-point repair
    uint16_t usThDepthBoxRadiusMaxMM[5];  // edge-confirmation threshold cap, mm
    uint16_t usThDepthBoxRadiusMinMM[5];  // detection threshold cap, mm
    float fThFPFindDensityMax[5];         // share of differing neighbours for a flying pixel
    float fThFPClassHignThresh[5];        // cluster share above which bit 6 stays
    float fThFPClassLowThresh[5];         // share at or below which a pixel is isolated
};
using RDO_GLBVAR = RDO_Global_Variables;

struct RDO_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    RDO_GLBVAR* pstGlbVars;
    int32_t* piNearWinCoorShift;  // 441 neighbour offsets
    uint8_t** pucRowCache;        // 20 row pointers of the classification window
    uint16_t* pusEachColSum;      // 2W + 20 column counts
    uint16_t* pusNearData;        // 1764 gather entries per thread
    int32_t iAllocWidth;          // image width the column counts were sized for
    int32_t iNearDataSlices;      // threads the gather entries were sized for
};
using RDO_GLB_BUFFERS = RDO_Gloabl_Buffer_Pointer;

struct RDOInputParas {
    void* pThisGlbBuffer;  // RDO_GLB_BUFFERS
    void* pGlbDynBuffers;  // the library's working buffers (expanded copies)
    BBOOL bEnableDeFlyPixelStyle;
};
using RDO_INPARAS = RDOInputParas;

struct RepairDepthOutliersOutputParas {
    BBOOL bRepairDepthOutlierSucc;  // always 0: nothing reads it
    float fCostTimeMS_ExpandImage;
    float fCostTimeMS_FindOutliers;
    float fCostTimeMS_FileterOutliers;
    float fCostTimeMS_RepairOutliers;
    float fCostTimeMS_UpdataOutFlag;
};
using RDO_OUTPARAS = RepairDepthOutliersOutputParas;

// Quantities of one level and depth unit (see RDO_CalcLevelParas).
struct RDO_LEVEL_PARAS {
    int iThFPDepthBoxRadius;            // r: window (2r + 1) x (2r + 1)
    int iNearWinLen;                    // N = (2r + 1)^2, centre included
    uint16_t usThDepthBoxRadiusMaxLSB;  // edge-confirmation cap, depth codes
    uint16_t usThDepthBoxRadiusMinLSB;  // detection cap / confirmation floor, depth codes
    int s3DBoxCntTsh;                   // differing positions that make a pixel flying
    int iNearFlyPixNumTsh;              // neighbourhood sums above: cluster (bit 6 stays)
    int iNearSingleFPNumTsh;            // sums at or below: isolated (bit 3, repaired here)
};

// The images one call works on. The caller's images are W x H; the working images are either
// the same buffers (region grown by r inside the image) or replicate-expanded copies of
// (W + 2r) x (H + 2r), shifted by iShift = r. Steps read the working images and write the
// caller's at (working position - iShift).
struct RDO_WORK_IMAGES {
    uint16_t* pusDepth;   // caller's depth, W x H
    FLAG_PIXEL* pstFlag;  // caller's flags, W x H
    int iWidth, iHeight;
    const uint16_t* pusWorkDepth;
    const FLAG_PIXEL* pstWorkFlag;  // copy of the flags taken before the step
    int iWorkWidth, iWorkHeight;
    int iShift;
    RECT16S rsWorkROI;  // region in working coordinates
};

// Level index of eRDOLvl: 0 for levels below 2, level - 1 for 2..5.
int RDO_LevelIndex(int eRDOLvl);

// Derived quantities of level index iLvlIdx for a unit of fUnitOfDepthMM millimetres per code
// (magnitudes below 1e-6 and non-finite units count as 0.05); the code thresholds are truncated
// and held to 0..65535.
RDO_LEVEL_PARAS RDO_CalcLevelParas(const RDO_GLBVAR& stVars, int iLvlIdx, float fUnitOfDepthMM);

// The four steps. Each changes nothing when the region is narrower or lower than 2r + 1, or a
// buffer it needs is missing. Detection, confirmation and repair split the region's rows into
// bands (IF_ForEachBand); classification runs on the calling thread.
void RDO_FindDepthFlyPixer(const RDO_WORK_IMAGES& stImg, RDO_GLB_BUFFERS* pGlbBuffer,
                           const RDO_LEVEL_PARAS& stLvl);
void RDO_ReConfirmOutliersForEdge(const RDO_WORK_IMAGES& stImg, RDO_GLB_BUFFERS* pGlbBuffer,
                                  const RDO_LEVEL_PARAS& stLvl);
void RDO_FlagDilate(const RDO_WORK_IMAGES& stImg, RDO_GLB_BUFFERS* pGlbBuffer,
                    const RDO_LEVEL_PARAS& stLvl);
void RDO_RepairDepthOutliers(const RDO_WORK_IMAGES& stImg, RDO_GLB_BUFFERS* pGlbBuffer,
                             const RDO_LEVEL_PARAS& stLvl);

// Column counts of the classification: pusColSum[j] = sum over the iRows row pointers of
// (flag >> 6) at column j (iCols columns); the update adds the entering row and subtracts the
// leaving one. Counts never exceed 3 (2r + 1) and are kept in 16 bits.
void RDO_InitColSum(uint16_t* pusColSum, const FLAG_PIXEL* const* ppRows, int iRows, int iCols);
void RDO_UpdataColSum(uint16_t* pusColSum, const FLAG_PIXEL* pstEnter, const FLAG_PIXEL* pstLeave,
                      int iCols);
// Classifies one row of iLen region pixels: pusColSum holds the iLen + 2r column counts of
// the window rows (from r columns left of the row's first region pixel), pstWorkRow the working
// flags of the row's region pixels and pstOutRow the caller's flags of the same pixels. A
// pixel's neighbourhood sum is the sum of the 2r + 1 column counts around it.
void RDO_UpdataRowFlag(const uint16_t* pusColSum, const FLAG_PIXEL* pstWorkRow,
                       FLAG_PIXEL* pstOutRow, int iLen, const RDO_LEVEL_PARAS& stLvl);

RDO_GLB_BUFFERS* RDO_AllocateFixGlbBuffers();
void RDO_InitGlbVars(RDO_GLB_BUFFERS* pGlbBuffer);
bool RDO_AllocateDynGlbBuffers(RDO_GLB_BUFFERS* pGlbBuffer, int iWidth, int iHeight);
void RDO_ReleaseDynBuffers(RDO_GLB_BUFFERS* pGlbBuffer);
void RDO_ReleaseGlbBuffers(void** ppGlbBuffer);

// Outlier removal and repair of depth and flags inside the region.
void RDO_RemoveDepthOutliers(uint16_t* pusDepth, FLAG_PIXEL* pstFlag, RDO_INPARAS* pstInParas,
                             int iWidth, int iHeight, RECT16S rsROIRect, float fUnitOfDepthMM,
                             PP_DENOISE_LEVEL eRDOLvl, PP_DENOISE_LEVEL eRDOLvlLastFrm,
                             uint8_t ucEnableCostTime, RDO_OUTPARAS* pstOutParas,
                             uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
