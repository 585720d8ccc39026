/*
 * Runs the confidence step for one frame: traces the step, fills and checks the module's records,
 * calls the calculation only when the module's working buffers exist, and stores in
 * f.confCalculated whether it succeeded. Every other outcome clears the whole confidence image to
 * 0.
 */
#include "modules/cc/cc_step.h"

#include <cstring>

#include "common/pp_trace.h"
#include "modules/cc/cc.h"
#include "common/pp_module_row.h"

namespace NAMESPACE_PP {

namespace {

// Returns whether confidence counts as calculated.
bool calcConfidence(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    GLB_BUFFERS* g = c.g;
    const PP_DYNPARA& d = g->pstGlbFixVars->stDynParas;
    PP_TraceStep(g, PP_STEP_CONFIDENCE,
                 {f.W, f.H, f.freqs, 0, d.eRDOLvl, d.ucEnableDeFlyPixelStyle, 0}, f.unit);
    CC_INPARAS in;
    CC_OUTPARAS out;
    // A failed check has already marked the abnormal word, so only a failed calculation adds the
    // flag below; a missing-buffer report adds none here.
    if (MAINP_SetInOutParasCC(g, f.depth, f.amp, f.flag, f.conf, f.W, f.H, f.unit, f.freqs, &in,
                              &out, c.abn, c.log)) {
        if (!PP_ModuleHasDynBuffers<CC_GLB_BUFFERS>(g->pGlbBuffer_CC))
            PP_ReportNoBuffers(c, "confidence calculation", "CC");
        else if (CC_CalculateConfidence(&in, &out, c.log) == CC_SUCCESS)
            return true;
        else
            *c.abn |= PP_ARITH_ABNORMAL_CALC_CONFIDENCE;
    }
    // A failed calculation shows no certainty at all.
    std::memset(f.conf, 0, f.N);
    return false;
}

}  // namespace

void CC_StepConfidence(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    f.confCalculated = calcConfidence(c, f);
}

}  // namespace NAMESPACE_PP
