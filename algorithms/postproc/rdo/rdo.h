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
    BBOOL bPassThrough;  // 1: the step left depth and flags unchanged (no processing yet)
};
using RDO_OUTPARAS = RepairDepthOutliersOutputParas;

// Level index of eRDOLvl: 0 for levels below 2, level - 1 for 2..5.
int RDO_LevelIndex(int eRDOLvl);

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
