/*
 * Manages the point-cloud module's record and buffers, and its per-frame calculation. The fixed
 * record comes from PP_AllocateFixRecord. The dynamic set holds a W x H map of 3D points plus
 * float tables per column and per row. Allocating or releasing them clears the flag that says the
 * map has been built. The calculation reports no valid point cloud and sets the pass-through flag.
 */
#include "cpc/cpc.h"

#include "common/pp_alloc.h"

namespace NAMESPACE_PP {

CPC_GLB_BUFFERS* CPC_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<CPC_GLB_BUFFERS, CPC_GLBVAR>();
}

void CPC_InitGlbVars(CPC_GLB_BUFFERS* b) {
    if (!b || !b->pstGlbVars)
        return;
    b->pstGlbVars->bEnableInitOnce = 1;
    b->pstGlbVars->bHasThisMapCreated = 0;
    b->pstGlbVars->fZoomCoef_LastFrame = 1.0f;
}

bool CPC_AllocateDynGlbBuffers(CPC_GLB_BUFFERS* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    // A nonzero byte count means the buffers already exist; calling again keeps them and succeeds.
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    b->pcoor3fPointCloudMap = a.get<COOR3D32F>(static_cast<size_t>(iWidth) * iHeight);
    b->pfDX_Div_FX = a.get<float>(iWidth);
    b->pfDX2_Div_FX2 = a.get<float>(iWidth);
    b->pfDY_Div_FY = a.get<float>(iHeight);
    b->pfDY2_Div_FY2 = a.get<float>(iHeight);
    // If any piece fails, everything already obtained is freed, so the record never holds a
    // partial set.
    if (!a.bOk) {
        CPC_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    // Setting the init-once flag and clearing the built flag makes the map be built again for the
    // new buffers.
    if (b->pstGlbVars) {
        b->pstGlbVars->bEnableInitOnce = 1;
        b->pstGlbVars->bHasThisMapCreated = 0;
    }
    return true;
}

void CPC_ReleaseDynBuffers(CPC_GLB_BUFFERS* b) {
    if (!b)
        return;
    PP_Free(b->pcoor3fPointCloudMap);
    PP_Free(b->pfDX_Div_FX);
    PP_Free(b->pfDX2_Div_FX2);
    PP_Free(b->pfDY_Div_FY);
    PP_Free(b->pfDY2_Div_FY2);
    b->uiDynBufferBytes = 0;
    if (b->pstGlbVars)
        b->pstGlbVars->bHasThisMapCreated = 0;
}

void CPC_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, CPC_ReleaseDynBuffers);
}

uint32_t CPC_CalculatePointCloud(CPC_INPARAS* pstInParas, CPC_OUTPARAS* pstOutParas,
                                 uint8_t ucEnableLogFile) {
    (void)pstInParas, (void)ucEnableLogFile;
    if (!pstOutParas)
        return CPC_FAIL_INVALID_GLB_BUFFER;
    // The map and the points arrive with the filter work; until then no point cloud is
    // delivered and the depth stays as it is.
    pstOutParas->bIsOutPointCloudValid = 0;
    pstOutParas->fUnitOfPointCloud = 0.0f;
    pstOutParas->bPassThrough = 1;
    return CPC_SUCCESS;
}

}  // namespace NAMESPACE_PP
