/*
 * Runs the point cloud step for one frame: traces the step, requires the CPC module's dynamic
 * buffers, fills the CPC input and output records from the frame, then computes. Any failure
 * returns false and leaves the depth unit untouched. f.pcValid receives the result.
 */
#include "modules/cpc/cpc_step.h"

#include "common/pp_log.h"
#include "common/pp_trace.h"
#include "modules/cpc/cpc.h"
#include "common/pp_module_row.h"

namespace NAMESPACE_PP {

namespace {

// Returns whether the point cloud was computed.
bool calcPointCloud(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f, PP_DEPTH_INFO& info) {
    GLB_BUFFERS* g = c.g;
    const PP_DYNPARA& d = g->pstGlbFixVars->stDynParas;
    PP_TraceStep(g, PP_STEP_POINT_CLOUD,
                 {f.W, f.H, info.eInDepthValueType, f.pcType, d.ucThRepairLowConfidence}, f.unit);
    if (!PP_ModuleHasDynBuffers<CPC_GLB_BUFFERS>(g->pGlbBuffer_CPC)) {
        PP_ReportNoBuffers(c, "point cloud", "CPC");
        return false;
    }
    CPC_INPARAS in;
    CPC_OUTPARAS out;
    if (!MAINP_SetInOutParasCPC(g, f.depth, f.conf, f.W, f.H, info, f.pcImg->pcBuffer, f.pcType,
                                &in, &out, c.succ, c.log)) {
        PP_LogAppend(kRunLogFile, c.log, "    ------ set input or output parameters failure!\n");
        return false;
    }
    // A failed computation is recorded in the caller's success word before returning false.
    if (CPC_CalculatePointCloud(&in, &out, c.log) != CPC_SUCCESS) {
        *c.succ |= PP_ARITH_FAIL_CALC_POINTCLOUD;
        return false;
    }
    // The depth now holds millimetres: later steps and the caller read unit 1.
    f.unit = 1.0f;
    info.fUnitOfDepthMM = 1.0f;
    // The units were already set to 1 at this point, even when the output flag reports an invalid
    // cloud.
    return out.bIsOutPointCloudValid != 0;
}

}  // namespace

void CPC_StepPointCloud(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    f.pcValid = calcPointCloud(c, f, *f.info);
}

}  // namespace NAMESPACE_PP
