#include "modules/cpc/mod_cpc.h"

#include "common/module_row.h"
#include "common/mod_ownbuf.h"

namespace NAMESPACE_CORR {

bool CPC_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<CPC_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_CPC);
}

// 12 bytes per output pixel, and two floats per column and per row.
size_t CPC_DynBufferBytes(const GLB_FIXVAR* v) {
    if (!v)
        return 0;
    const size_t W = v->usOutWidth, H = v->usOutHeight;
    return W * H * sizeof(COOR3D32F) + 2 * (W + H) * sizeof(float);
}

bool CPC_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<CPC_GLB_BUFFERS>(g->pGlbBuffer_CPC) : nullptr;
    if (!b || !g->pstGlbFixVars)
        return false;
    const size_t W = g->pstGlbFixVars->usOutWidth, H = g->pstGlbFixVars->usOutHeight;
    if (W == 0 || H == 0)
        return true;
    return MOD_AllocOwn(g, b, b->pcoor3fPointCloudMap, W * H * sizeof(COOR3D32F)) &&
           MOD_AllocOwn(g, b, b->pfDX, W * sizeof(float)) &&
           MOD_AllocOwn(g, b, b->pfDX2, W * sizeof(float)) &&
           MOD_AllocOwn(g, b, b->pfDY, H * sizeof(float)) &&
           MOD_AllocOwn(g, b, b->pfDY2, H * sizeof(float));
}

void CPC_ReleaseDynBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<CPC_GLB_BUFFERS>(g->pGlbBuffer_CPC) : nullptr;
    if (b)
        MOD_FreeOwn(g, b, b->pcoor3fPointCloudMap, b->pfDX, b->pfDX2, b->pfDY, b->pfDY2);
}

void CPC_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    CPC_ReleaseDynBuffers(g);
    MOD_ReleaseAll<CPC_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_CPC);
}

void CPC_InitGlbVars(GLB_BUFFERS* g) {
    CPC_GLBVAR* v = MOD_Vars<CPC_GLB_BUFFERS>(g ? g->pGlbBuffer_CPC : nullptr);
    if (!v)
        return;
    *v = CPC_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->fZoomCoef_LastFrame = 1.0f;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_CPC = {
    MOD_ID(CPC, "point cloud"),
    MOD_POINT_CLOUD,                         // presence
    1,                                       // required (1: initialisation fails without the block)
    nullptr,                                 // dynamic switch
    nullptr,                                 // switch in the variables
    nullptr,                                 // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(CPC),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
