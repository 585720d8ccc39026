// qytppRunPostProcess: validation, per-frame preparation and the pipeline.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "qyalgo/algo_barrier.h"
#include "common/pp_log.h"
#include "main/pp_internal.h"
#include "modules/dbg/dbg.h"
#include "pipeline/pp_convert.h"
#include "pipeline/pp_pipeline.h"

using namespace NAMESPACE_PP;

namespace {

const char kRunFailure[] = "\n\nTof post-processing algorithm run failure!\n";

// This runs before any stage and counts the frame first, so the cost-time line reports the number
// of the frame just processed. A DEPTH16 unit whose sanitised magnitude is below kMinUnit is
// replaced by 1; other input types keep their unit. The parameter line is cleared only up to
// PP_PARAS_LINE_BYTES, whatever larger size the caller gives, and not at all when it is null or
// zero bytes long.
void prepareFrame(GLB_BUFFERS* g, PP_DATAS* io) {
    g->pstGlbFixVars->uiArithFrmCnt += 1;
    PP_IMG* depth = io->pstDepth;
    if (depth && depth->eInDataType == OIMG_DTYPE_DEPTH16) {
        float& u = depth->stInfo.stDepthInfo.fUnitOfDepthMM;
        if (std::fabs(PP_SanitizeUnit(u)) < kMinUnit)
            u = 1.0f;  // DEPTH16 holds millimetres
    }
    if (io->pcParasLn && io->usParasLnBytes > 0) {
        std::memset(io->pcParasLn, 0, std::min<size_t>(io->usParasLnBytes, PP_PARAS_LINE_BYTES));
    }
}

}  // namespace

static void qytppRunPostProcessBody(void* pGlbBuffer, PP_DATAS* pstInOutDatas,
                                    uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                                    uint8_t ucEnableLogFile) {
    const uint8_t log = ucEnableLogFile;
    PP_LogCreate(kRunLogFile, log, "\nTof post-processing algorithm is running ...\n\n");
    // Without both flag words no failure can be reported, so only the log line is written.
    if (!puiSuccFlag || !puiAbnormalFlag) {
        PP_LogAppend(kRunLogFile, log, "%s", kRunFailure);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    *puiSuccFlag = 0;
    *puiAbnormalFlag = 0;
    // The flags are zeroed before the handle check so that every bit reflects this call.
    // PP_CheckHandle raises and logs its own bits.
    GLB_BUFFERS* g = PP_CheckHandle(pGlbBuffer, puiSuccFlag, kRunLogFile, log);
    if (!g) {
        PP_LogAppend(kRunLogFile, log, "%s", kRunFailure);
        return;
    }
    if (!pstInOutDatas) {
        *puiSuccFlag |= PP_ARITH_FAIL_INVALID_INOUTDATAS_POINTER;
        PP_LogAppend(kRunLogFile, log,
                     "\n    PP_ARITH_FAIL_INVALID_INOUTDATAS_POINTER:\n"
                     "    ------ Error: the input pstInOutDatas == NULL\n%s",
                     kRunFailure);
        return;
    }
    const PP_RUN_CTX c{g, puiSuccFlag, puiAbnormalFlag, log};
    prepareFrame(g, pstInOutDatas);
    // The stages run in a fixed order: the depth result feeds the gray stage, and gray mapping
    // works on the image that stage returns.
    const PP_DEPTH_RESULT depth = PP_RunDepth(c, pstInOutDatas);
    PP_IMG* gray = PP_RunGray(c, pstInOutDatas, depth);
    PP_RunGrayMapping(c, gray);
    // This copy is made only after all stages, so during this frame the stages still see the
    // previous frame's settings in stDynParasLastFrm.
    g->pstGlbFixVars->stDynParasLastFrm = g->pstGlbFixVars->stDynParas;
    if (PP_CostTimeOn(g)) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        DBG_AddCostTime(static_cast<DBG_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_DBG), 2, ms);
        // The log switch is forced to 1 here, so once cost time was switched on at init, this line
        // is logged even when ucEnableLogFile is 0.
        PP_LogAppend(kRunCostTimeLogFile, 1, "frame %u: qytppRunPostProcess() cost time: %.3f ms\n",
                     g->pstGlbFixVars->uiArithFrmCnt, ms);
    }
    // Only failure bits decide the final line; abnormal bits alone still log success.
    PP_LogAppend(
        kRunLogFile, log, "%s",
        *puiSuccFlag != 0 ? kRunFailure : "\n\nTof post-processing algorithm run successfully!\n");
}

// The entry point proper: nothing thrown inside reaches the C caller. Any exception (in practice
// an allocation inside a container) is reported as an allocation failure; the caller's images
// may then be partly processed and are not to be delivered.
extern "C" void qytppRunPostProcess(void* pGlbBuffer, PP_DATAS* pstInOutDatas,
                                    uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                                    uint8_t ucEnableLogFile) {
    const bool ok = NAMESPACE_ALGO::ALGO_Barrier(
        "qytppRunPostProcess", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] {
            qytppRunPostProcessBody(pGlbBuffer, pstInOutDatas, puiSuccFlag, puiAbnormalFlag,
                                    ucEnableLogFile);
        },
        [&](const char* line) { PP_LogAppend(kRunLogFile, ucEnableLogFile, "\n%s\n", line); });
    // This bit is added on top of any bits set before the throw. With a null flag pointer the
    // failure shows only in the log.
    if (!ok && puiSuccFlag)
        *puiSuccFlag |= PP_ARITH_FAIL_GLB_BUFFER_ALLOCATE;
}
