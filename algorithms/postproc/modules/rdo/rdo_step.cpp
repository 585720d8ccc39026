/*
 * Pipeline steps that run the RDO outlier removal and the flying-point max filter on a frame's
 * depth and flags in place. Each reads the current dynamic parameters from the handle and traces
 * the step with them and the region before doing any work. Outlier removal also hands over last
 * frame's RDO level.
 */
#include "modules/rdo/rdo_step.h"

#include "common/pp_trace.h"
#include "common/pp_module_row.h"
#include "modules/rdo/rdo.h"
#include "qyaCommonImgFilter.h"

namespace NAMESPACE_PP {

void RDO_StepRemoveOutliers(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    GLB_BUFFERS* g = c.g;
    const PP_DYNPARA& d = g->pstGlbFixVars->stDynParas;
    const PP_DENOISE_LEVEL last = g->pstGlbFixVars->stDynParasLastFrm.eRDOLvl;
    PP_TraceStep(
        g, PP_STEP_RDO,
        {d.eRDOLvl, last, d.ucEnableDeFlyPixelStyle, f.roi.sXL, f.roi.sYT, f.roi.sXR, f.roi.sYB},
        f.unit);
    // The trace above runs even when the RDO buffers are missing, so a skipped step is still
    // recorded.
    if (!PP_ModuleHasDynBuffers<RDO_GLB_BUFFERS>(g->pGlbBuffer_RDO)) {
        PP_ReportNoBuffers(c, "depth outlier removal", "RDO");
        return;
    }
    RDO_INPARAS in{g->pGlbBuffer_RDO, g->pstGlbDynBuffers, d.ucEnableDeFlyPixelStyle};
    RDO_OUTPARAS out{};
    RDO_RemoveDepthOutliers(f.depth, f.flag, &in, f.W, f.H, f.roi, f.unit, d.eRDOLvl, last, 0, &out,
                            c.log);
}

void RDO_StepRepairFlyPoints(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    GLB_BUFFERS* g = c.g;
    const PP_DYNPARA& d = g->pstGlbFixVars->stDynParas;
    const auto* rdo = static_cast<const RDO_GLB_BUFFERS*>(g->pGlbBuffer_RDO);
    // The radius comes from the RDO table at the current level's index and is used for both box
    // sides. It is 1 when the RDO module or its variables are absent.
    const int r = rdo && rdo->pstGlbVars
                      ? rdo->pstGlbVars->usThFPDepthBoxRadius[RDO_LevelIndex(d.eRDOLvl)]
                      : 1;
    PP_TraceStep(g, PP_STEP_FLY_POINT, {r, r, f.roi.sXL, f.roi.sYT, f.roi.sXR, f.roi.sYB});
    GLB_DYN_BUFFERS* w = g->pstGlbDynBuffers;
    IF_ImageMaxFilter16US_RepairFlyPoint(f.depth, w->pusExpandImgTemp, f.flag, w->pucExpandFlagTemp,
                                         reinterpret_cast<int*>(w->pusTemp), f.W, f.H, f.roi, r, r);
}

}  // namespace NAMESPACE_PP
