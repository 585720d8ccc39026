/*
 * Fills the phase-difference record of one frequency slot from the handle and runs the stage on
 * it. MAINC_SetInOutParasPDP takes the slot's consecutive phase images from cIn1stPhaseId and its
 * two difference buffers at 2 * slot and 2 * slot + 1. Each missing piece raises failure bits and
 * log lines. PDP_PhaseDiffProcess builds the edge flags once and computes both differences over
 * the whole input. When processing is on and the flags exist, it mean-filters both images in the
 * slot's own scratch areas of the PDP buffer set.
 */
#include "modules/pdp/pdp_stage.h"

#include "common/corr_log.h"
#include "common/module_links.h"
#include "modules/pdp/mod_pdp.h"
#include "modules/pdp/phase_diff.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {
void logPhaseDiffMissing(uint8_t log, int f, int d) {
    LOG_Append(kRunLogFile, log, "\n------ CORR_ARITH_FAIL_INVALID_PHASE_DIFF: %s\n",
               kGbkInvalidPhaseDiff);
    LOG_Append(kRunLogFile, log,
               "       Error: Input phase diff image == NULL of (Frequency %dth, Phasediff %dth)\n",
               f, d);
}
}  // namespace

bool MAINC_SetInOutParasPDP(PDP_INOUTPARAS* p, GLB_BUFFERS* g, uint8_t f, uint8_t bCost,
                            uint8_t bMonitor, int32_t iMonitor, uint32_t* succ, uint32_t* abn,
                            uint8_t log) {
    (void)abn;
    if (!p || !g || !g->pstGlbFixVars || !succ)
        return false;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = PDP_INOUTPARAS{};
    // An out-of-range f marks the record incomplete, yet the record is still filled from slot 0.
    bool ok = f < kMaxFreqs;
    p->pThisGlbBuffer = g->pGlbBuffer_PDP;
    p->pGlbBuffer_PhaseFPPN = g->pGlbBuffer_PhaseFPPN;
    // Capped at 4 because pusPhases has four entries.
    p->ucDepthPhaseNum = v->ucDepthPhaseNum > 4 ? 4 : v->ucDepthPhaseNum;
    const int slot = f < kMaxFreqs ? f : 0;
    for (int k = 0; k < p->ucDepthPhaseNum; ++k) {
        // Phase k uses image id first + k; for example, first id 4 gives 4..7. A negative first id
        // makes every phase -1 and therefore missing.
        const int id = v->cIn1stPhaseId[slot] < 0 ? -1 : v->cIn1stPhaseId[slot] + k;
        const uint16_t* img = id >= 0 && id < kMaxSubImages ? v->pusInImgs[id] : nullptr;
        p->pusPhases[k] = img;
        if (!img) {
            ok = false;
            *succ |= CORR_ARITH_FAIL_INVALID_PHASE_POINTER;
            LOG_Append(kRunLogFile, log, "\n------ CORR_ARITH_FAIL_INVALID_PHASE_POINTER: %s\n",
                       kGbkInvalidPhase);
            LOG_Append(kRunLogFile, log,
                       "       Error: Input phase image == NULL of (Frequency %dth, Phase %dth)\n",
                       f, k);
            if (id < 0)
                LOG_Append(kRunLogFile, log, "              cThisPhaseId = %d (<0)\n",
                           v->cIn1stPhaseId[slot] + k);
        }
    }
    for (int d = 0; d < 2; ++d) {
        // Uses the same 2 * slot + d layout as the PDP scratch images.
        p->psPhaseDiff[d] = g->psPhaseDiff[2 * slot + d];
        if (!p->psPhaseDiff[d]) {
            ok = false;
            *succ |= CORR_ARITH_FAIL_INVALID_PHASE_DIFF;
            logPhaseDiffMissing(log, f, d);
        }
    }
    p->usWidth = v->usInWidth;
    p->usHeight = v->usInHeight;
    p->ucFreqID = f;
    p->ucModFreqsNum = v->ucModFreqsNum;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->ePixelPhaseMode = v->stWorkSensorStatus.ePixelPhaseMode;
    p->eCaliBinningMode = v->stCaliSensorStatus.eCaliBinningMode;
    p->bEnableCalcCostTime = bCost;
    p->bEnableMonitorPnt = bMonitor;
    p->iMonitorPnt = iMonitor;
    if (p->usWidth == 0 || p->usHeight == 0 || p->ucModFreqsNum == 0)
        ok = false;
    // Any failure, including a missing phase image, also raises the difference bit.
    if (!ok) {
        *succ |= CORR_ARITH_FAIL_INVALID_PHASE_DIFF;
        LOG_Append(kRunLogFile, log,
                   "\n    CORR_ARITH_FAIL_INVALID_PHASE_DIFF (of frequency %dth): %s\n", f,
                   kGbkPhaseDiffFail);
        LOG_Append(kRunLogFile, log, "    ------ set input or output parameters failure!\n");
    }
    return ok;
}

uint32_t PDP_PhaseDiffProcess(PDP_INOUTPARAS* p, uint8_t ucEnableLogFile) {
    (void)ucEnableLogFile;
    if (!p)
        return PDP_FAIL_INVALID_INPARA;
    p->uiAbnormalFlag = PDP_NORMAL;
    auto* b = MOD_Block<PDP_GLB_BUFFERS>(p->pThisGlbBuffer);
    PDP_GLBVAR* v = MOD_Vars<PDP_GLB_BUFFERS>(p->pThisGlbBuffer);
    if (!v)
        return PDP_FAIL_INVALID_GLB_VARS_POINTER;
    // If flag creation fails, bEnableInitOnce stays 1, so the next frame tries again.
    if (v->bEnableInitOnce) {
        if (v->bHasPhaseEdgeCreated ||
            PDP_CreatePhaseEdgeFlag(p->pThisGlbBuffer, p->ePixelPhaseMode, p->eCaliBinningMode,
                                    p->usWidth)) {
            v->bEnableInitOnce = 0;
        } else {
            p->uiAbnormalFlag |= PDP_ABNORMALS_INVALID_PHASE_EDGE_FLAG;  // retried next frame
        }
    }
    // Any phase count other than 2 requires four images.
    const int P = p->ucDepthPhaseNum == 2 ? 2 : 4;
    for (int k = 0; k < P; ++k) {
        if (!p->pusPhases[k])
            return PDP_FAIL_INVALID_IN_PHASE_IMG | PDP_FAIL_INVALID_CALC_PHASE_DIFF;
    }
    // Two-phase frames need the phase-FPPN block for their reference.
    if (P == 2 && !p->pGlbBuffer_PhaseFPPN)
        return PDP_FAIL_INVALID_IN_PHASE_IMG | PDP_FAIL_INVALID_CALC_PHASE_DIFF;
    const int W = p->usWidth, H = p->usHeight;
    if (W == 0 || H == 0)
        return PDP_FAIL_INVALID_INSIZE | PDP_FAIL_INVALID_CALC_PHASE_DIFF;
    if (!p->psPhaseDiff[0] || !p->psPhaseDiff[1])
        return PDP_FAIL_INVALID_PHASE_DIFF_BUFFER | PDP_FAIL_INVALID_CALC_PHASE_DIFF;
    const uint16_t* ref =
        P == 2 ? PhaseFPPN_GetRefImage(p->pGlbBuffer_PhaseFPPN, p->ucFreqID) : nullptr;
    PDP_CalcPhaseDiff(p->pusPhases, P, ref, W * H, p->psPhaseDiff[0], p->psPhaseDiff[1]);

    // Without filtering, or before the edge flags exist, the raw differences are the result.
    if (!v->bEnablePhaseProcess || !v->bHasPhaseEdgeCreated)
        return PDP_SUCCESS;
    // The slot must lie inside the allocated 2F scratch images.
    const int slot = p->ucFreqID < p->ucModFreqsNum && p->ucFreqID < kMaxFreqs ? p->ucFreqID : -1;
    if (slot < 0 || !b->psExpandImg || !b->piEachColSum || !b->piPhaseEdgeFlag)
        return PDP_FAIL_INVALID_ALLOCAT_BUFFER | PDP_FAIL_INVALID_PHASE_DIFF_FILTER;
    // One thread per difference image when the settings allow two, each image with its own
    // scratch image and column sums; one after the other on one thread.
    IF_ForEachBand(2, IF_GetThreadNum(), [&](int, int dBegin, int dEnd) {
        for (int d = dBegin; d < dEnd; ++d) {
            // Image 2 * slot + d gives each slot and each difference its own scratch, so the two
            // threads never share one.
            const size_t img = size_t(2 * slot + d);
            PDP_ImgMeanFilter(p->psPhaseDiff[d], W, H, b->piPhaseEdgeFlag,
                              b->psExpandImg + img * b->uiExpandImgBufferBytes,
                              b->piEachColSum + img * b->uiEachColSumBufferBytes);
        }
    });
    return PDP_SUCCESS;
}

}  // namespace NAMESPACE_CORR
