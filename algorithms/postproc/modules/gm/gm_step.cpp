/*
 * Maps the gray image to 8 bits, but only when UINT8 output is requested and no earlier step has
 * failed. It traces the step, checks the module's buffers and fills the parameters, and any
 * failure is recorded in the run's flags.
 */
#include "modules/gm/gm_step.h"

#include <cstdio>

#include "common/pp_log.h"
#include "common/pp_trace.h"
#include "modules/gm/gm.h"
#include "common/pp_module_row.h"

namespace NAMESPACE_PP {

void PP_RunGrayMapping(const PP_RUN_CTX& c, PP_IMG* gray) {
    if (!gray) {
        *c.abn |= PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY;
        return;
    }
    // A nonzero success word means an earlier step failed, so the mapping is skipped.
    if (gray->eOutDataType != OIMG_DTYPE_UINT8 || *c.succ != 0)
        return;
    GLB_BUFFERS* g = c.g;
    PP_TraceStep(g, PP_STEP_GRAY_MAPPING, {gray->usWidth, gray->usHeight});
    if (!PP_ModuleHasDynBuffers<GM_GLB_BUFFERS>(g->pGlbBuffer_GM)) {
        PP_ReportNoBuffers(c, "gray mapping", "GM");
        return;
    }
    GM_INPARAS in;
    GM_OUTPARAS out;
    // Starts as a failure code, so a failed parameter setup also takes the failure branch below.
    uint32_t r = GM_FAIL_INVALID_INOUT_POINTER;
    if (MAINC_SetInOutParasGM(g, gray, &in, &out, c.abn, c.log)) {
        FILE* log = PP_LogIsOn(c.log) ? std::fopen(kRunLogFile, "ab") : nullptr;
        r = GM_GrayMapping(&in, &out, log);
        if (log)
            std::fclose(log);
    }
    if (r != GM_SUCCESS) {
        *c.succ |= PP_ARITH_FAIL_INVALID_GRAY_MAPPING;
        *c.abn |= PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_DEHOLES;
        PP_LogAppend(kRunLogFile, c.log, "\nFail to run Gray Process!\n");
    }
}

}  // namespace NAMESPACE_PP
