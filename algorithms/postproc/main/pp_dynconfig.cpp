// qytppSetDynamicConfig.
#include <chrono>

#include "qyalgo/algo_barrier.h"
#include "common/pp_log.h"
#include "main/pp_internal.h"
#include "modules/dbg/dbg.h"

using namespace NAMESPACE_PP;

// Clears both flag words, checks the handle, checks or defaults the parameters, then stores them
// and brings the module buffers in line. Log text is written before the flag words are tested, so
// logging still happens when they are null.
static void qytppSetDynamicConfigBody(void* pGlbBuffer, PP_DYNPARA* pstDynParas, int iImgWidth,
                                      int iImgHeight, uint32_t* puiSuccFlag,
                                      uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile) {
    const uint8_t log = ucEnableLogFile;
    const char failure[] = "\n\nDynamic parameters set failure!\n";
    PP_LogCreate(kDynLogFile, log,
                 "\nTof post-processing algorithm is setting dynamic parameters ...\n\n");
    // Without both flag words there is nowhere to report, so nothing is stored.
    if (!puiSuccFlag || !puiAbnormalFlag) {
        PP_LogAppend(kDynLogFile, log, "%s", failure);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    uint32_t* succ = puiSuccFlag;
    uint32_t* abn = puiAbnormalFlag;
    *succ = 0;
    *abn = 0;
    // A rejected handle has already set its failure bits and is never read through.
    GLB_BUFFERS* g = PP_CheckHandle(pGlbBuffer, succ, kDynLogFile, log);
    if (!g) {
        PP_LogAppend(kDynLogFile, log, "%s", failure);
        return;
    }
    const bool costTime = PP_CostTimeOn(g);
    if (costTime) {
        PP_LogCreate(kDynCostTimeLogFile, 1,
                     "\nCalculating cost time of qytppSetDynamicConfig() ...\n\n");
    }
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    // The region is checked against the caller's size when it is one a handle can have.
    const bool sizeOk =
        iImgWidth >= 1 && iImgWidth <= kMaxSide && iImgHeight >= 1 && iImgHeight <= kMaxSide;
    // A size outside 1..kMaxSide falls back to the size given at init. Neither case changes the
    // stored usWidth and usHeight.
    const int W = sizeOk ? iImgWidth : v->usWidth;
    const int H = sizeOk ? iImgHeight : v->usHeight;
    PP_DYNPARA d;
    if (pstDynParas) {
        // The record is copied, so corrections reach the stored settings but never the caller's
        // record.
        d = *pstDynParas;
        PP_CheckDynParas(&d, W, H, abn, log);
    } else {
        // Null parameters take the defaults for the init size, not for the size passed here.
        d = PP_DefaultDynParas(v->usWidth, v->usHeight);
        *abn |= PP_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER;
        PP_LogAppend(kDynLogFile, log,
                     "    ------ PP_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER: "
                     "pstDynParas == NULL, the defaults are used\n");
    }
    // The settings are stored even when corrected. Module allocation failures add
    // PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER but do not undo the store.
    PP_ApplyDynParas(g, d, succ, kDynLogFile, log);
    PP_LogBufferBytes(kDynLogFile, log, g);
    if (*abn != 0) {
        PP_LogAppend(kDynLogFile, log, "\n\nDynamic parameters set exception! %s\n",
                     kGbkDynException);
    }
    if (costTime) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Slot 1 of the debug cost-time record belongs to this call; init uses slot 0.
        DBG_AddCostTime(static_cast<DBG_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_DBG), 1, ms);
        PP_LogAppend(kDynCostTimeLogFile, 1, "qytppSetDynamicConfig() cost time: %.3f ms\n", ms);
    }
    PP_LogAppend(kDynLogFile, log, "%s",
                 *succ != 0 ? failure : "\n\nDynamic parameters set successfully!\n");
}

// The entry point proper: nothing thrown inside reaches the C caller. Any exception (in practice
// an allocation inside a container) is reported as an allocation failure.
extern "C" void qytppSetDynamicConfig(void* pGlbBuffer, PP_DYNPARA* pstDynParas, int iImgWidth,
                                      int iImgHeight, uint32_t* puiSuccFlag,
                                      uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile) {
    // A false result means the body did not finish. The bits the body set before that point stay,
    // and the last lambda writes the barrier's message line to the dynamic log.
    const bool ok = NAMESPACE_ALGO::ALGO_Barrier(
        "qytppSetDynamicConfig", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] {
            qytppSetDynamicConfigBody(pGlbBuffer, pstDynParas, iImgWidth, iImgHeight, puiSuccFlag,
                                      puiAbnormalFlag, ucEnableLogFile);
        },
        [&](const char* line) { PP_LogAppend(kDynLogFile, ucEnableLogFile, "\n%s\n", line); });
    // With a null success word an interrupted call is only logged.
    if (!ok && puiSuccFlag)
        *puiSuccFlag |= PP_ARITH_FAIL_GLB_BUFFER_ALLOCATE;
}
