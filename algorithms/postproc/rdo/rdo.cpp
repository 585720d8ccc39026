/*
 * Manages buffers and the level table for the depth outlier step. A fixed record holding the
 * per-level table is allocated and then filled from a constant table. Dynamic working buffers,
 * sized from the image width and the team thread count, are added once and released together. The
 * dynamic byte count doubles as the marker that they exist. The step entry leaves depth and flags
 * untouched and only reports a pass-through result.
 */
#include "rdo/rdo.h"

#include <cstring>

#include "common/pp_alloc.h"

namespace NAMESPACE_PP {

// Clamps any level to table rows 0..4, for example 0 or 1 gives 0, 3 gives 2 and 7 gives 4.
int RDO_LevelIndex(int eRDOLvl) {
    if (eRDOLvl < 2)
        return 0;
    return eRDOLvl > 5 ? 4 : eRDOLvl - 1;
}

RDO_GLB_BUFFERS* RDO_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<RDO_GLB_BUFFERS, RDO_GLBVAR>();
}

// Does nothing for a null record or table; otherwise it overwrites every per-level entry with the
// constant values.
void RDO_InitGlbVars(RDO_GLB_BUFFERS* b) {
    if (!b || !b->pstGlbVars)
        return;
    static const RDO_GLBVAR kTable = {
        {1, 1, 2, 2, 2},
        {500, 400, 300, 250, 200},
        {45, 35, 25, 20, 15},
        {0.45f, 0.35f, 0.30f, 0.20f, 0.15f},
        {0.7f, 0.8f, 0.9f, 0.9f, 0.9f},
        {0.4f, 0.5f, 0.6f, 0.6f, 0.6f},
    };
    *b->pstGlbVars = kTable;
}

// Returns true at once when uiDynBufferBytes is already non-zero, so repeated calls allocate only
// once. For a width of 640 the column buffer holds 1300 entries. On any failure the pieces already
// obtained are freed and the count stays 0, so a later call retries.
bool RDO_AllocateDynGlbBuffers(RDO_GLB_BUFFERS* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    b->piNearWinCoorShift = a.get<int32_t>(441);
    b->pucRowCache = a.get<uint8_t*>(20);
    b->pusEachColSum = a.get<uint16_t>(2 * static_cast<size_t>(iWidth) + 20);
    b->pusNearData = a.get<uint16_t>(1764 * static_cast<size_t>(PP_MaxTeamThreads()));
    if (!a.bOk) {
        RDO_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    return true;
}

void RDO_ReleaseDynBuffers(RDO_GLB_BUFFERS* b) {
    if (!b)
        return;
    PP_Free(b->piNearWinCoorShift);
    PP_Free(b->pucRowCache);
    PP_Free(b->pusEachColSum);
    PP_Free(b->pusNearData);
    // Resetting the count lets RDO_AllocateDynGlbBuffers allocate again.
    b->uiDynBufferBytes = 0;
}

void RDO_ReleaseGlbBuffers(void** pp) {
    // The record release is handed RDO_ReleaseDynBuffers so the dynamic set is freed along with
    // it.
    PP_ReleaseRecord(pp, RDO_ReleaseDynBuffers);
}

void RDO_RemoveDepthOutliers(uint16_t* pusDepth, FLAG_PIXEL* pstFlag, RDO_INPARAS* pstInParas,
                             int iWidth, int iHeight, RECT16S rsROIRect, float fUnitOfDepthMM,
                             PP_DENOISE_LEVEL eRDOLvl, PP_DENOISE_LEVEL eRDOLvlLastFrm,
                             uint8_t ucEnableCostTime, RDO_OUTPARAS* pstOutParas,
                             uint8_t ucEnableLogFile) {
    // Detection, edge confirmation, classification and repair arrive with the filter work;
    // until then depth and flags pass unchanged.
    (void)pusDepth, (void)pstFlag, (void)pstInParas, (void)iWidth, (void)iHeight;
    (void)rsROIRect, (void)fUnitOfDepthMM, (void)eRDOLvl, (void)eRDOLvlLastFrm;
    (void)ucEnableCostTime, (void)ucEnableLogFile;
    // A null output pointer is allowed; otherwise all timings and the success flag are zeroed
    // before the pass-through mark is set.
    if (pstOutParas) {
        *pstOutParas = RDO_OUTPARAS{};
        pstOutParas->bPassThrough = 1;
    }
}

}  // namespace NAMESPACE_PP
