/*
 * Runs one frequency slot's single-frequency step: MAINC_RunSFPipeline calls de-motion-blur, then
 * phase-difference processing, then MAINC_SetInOutParasSP to fill the pixel pass's records and
 * SP_RunThisFreqPipeline to gather the slot's correction terms and run the pass. The global buffer
 * set and the success word are shared by every stage; failures are reported only as bits ORed into
 * that word, and each later stage is skipped once it is nonzero. The abnormal word is accepted
 * throughout but never written here.
 */
#include "pipeline/sf_pipeline.h"

#include "common/corr_log.h"
#include "common/crr_module_result.h"
#include "modules/depth_terms.h"
#include "modules/dmb/dmb_process.h"
#include "modules/cd/mod_cd.h"
#include "modules/pdp/pdp_stage.h"
#include "pipeline/sp_kernels.h"

namespace NAMESPACE_CORR {

namespace {
// The closing pair of log lines for a depth failure, shared by the record setter and the pass so
// both report it the same way.
void logCalcDepthFail(uint8_t log, int f) {
    LOG_Append(kRunLogFile, log, "\n    CORR_ARITH_FAIL_CALC_DEPTH (of frequency %dth): %s\n", f,
               kGbkCalcDepthFail);
    LOG_Append(kRunLogFile, log, "    ------ set input or output parameters failure!\n");
}
}  // namespace

bool MAINC_SetInOutParasSP(SP_INPARAS* in, SP_OUTPARAS* out, GLB_BUFFERS* g, int32_t* piDepth,
                           uint16_t* pusAmp, FLAG_PIXEL* pucFlag, uint8_t f,
                           DBG_CTIME_RUN* pstCostTimeRun, BBOOL bMonitor, int32_t iMonitor,
                           DBG_MONIPNTINFO* pstMonitor, uint32_t* succ, uint32_t* abn,
                           uint8_t log) {
    (void)abn;
    // Without these no bit can be raised or read, so the call fails silently.
    if (!in || !out || !g || !g->pstGlbFixVars || !succ)
        return false;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *in = SP_INPARAS{};
    *out = SP_OUTPARAS{};
    // The slot only guards the array indexing; ucFreqID below keeps the raw f, so an out-of-range
    // f passes here but is rejected by SP_RunThisFreqPipeline.
    const int slot = f < kMaxFreqs ? f : 0;
    bool diffOk = true;
    // Both entries are checked without stopping, so each missing image gets its own log lines.
    for (int d = 0; d < 2; ++d) {
        // Two difference images per slot are stored side by side: slot 2 reads entries 4 and 5.
        in->psPhaseDiff[d] = g->psPhaseDiff[2 * slot + d];
        if (!in->psPhaseDiff[d]) {
            diffOk = false;
            LOG_Append(kRunLogFile, log, "\n------ CORR_ARITH_FAIL_INVALID_PHASE_DIFF: %s\n",
                       kGbkInvalidPhaseDiff);
            LOG_Append(kRunLogFile, log,
                       "       Error: Input phase diff image == NULL of (Frequency %dth, "
                       "Phasediff %dth)\n",
                       f, d);
        }
    }
    if (!diffOk)
        *succ |= CORR_ARITH_FAIL_INVALID_PHASE_DIFF;
    in->pstGlbBuffers = g;
    in->usInWidth = v->usInWidth;
    in->usInHeight = v->usInHeight;
    in->usOutWidth = v->usOutWidth;
    in->usOutHeight = v->usOutHeight;
    const CORR_PIXEL_BINNING_MODE bin = v->stWorkSensorStatus.ePixelBinningMode;
    // Only on this sensor, with 1x2 or 2x2 binning and the output exactly half as wide (for
    // example 640 in, 320 out); then output (x, y) reads input (2x, y).
    in->bSkipInvalidDigitalBinningCols =
        v->eSensorType == SENSOR_TYPE_7391 &&
        (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2) &&
        v->usOutWidth == (v->usInWidth >> 1);
    in->ucFreqID = f;
    // The unit comes from the clamped slot, so an invalid f takes slot 0's unit.
    in->fUnitOfDepth = v->fThisUnitOfDepthMM[slot];
    in->pstCostTimeRun = pstCostTimeRun;
    in->bEnableMonitorPnt = bMonitor;
    in->iMonitorPnt = iMonitor;
    in->pstMonitorPntInfo = pstMonitor;
    out->piOutDepth = piDepth;
    out->pusOutAmp = pusAmp;
    out->pcOutFlag = pucFlag;
    // Each missing output image: its bit and two log lines.
    const struct {
        const void* pImage;
        uint32_t uiBit;
        const char *pcName, *pcGbk, *pcField;
    } outputs[] = {
        {piDepth, CORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER,
         "CORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER", kGbkInvalidOutDepth, "pusOutDepth"},
        {pusAmp, CORR_ARITH_FAIL_INVALID_OUT_AMP_POINTER, "CORR_ARITH_FAIL_INVALID_OUT_AMP_POINTER",
         kGbkInvalidOutAmp, "pusOutAmp"},
        {pucFlag, CORR_ARITH_FAIL_INVALID_OUT_FLAG_POINTER,
         "CORR_ARITH_FAIL_INVALID_OUT_FLAG_POINTER", kGbkInvalidOutFlag, "pcOutFlag"},
    };
    bool outOk = true;
    for (const auto& o : outputs) {
        if (o.pImage)
            continue;
        outOk = false;
        *succ |= o.uiBit;
        LOG_Append(kRunLogFile, log, "\n%s: %sbuffer%s\n", o.pcName, o.pcGbk, kGbkPointer);
        LOG_Append(kRunLogFile, log,
                   "------ Error: in MAINC_SetInOutParasCD(), the output 'pstOutParas->%s' = "
                   "NULL\n",
                   o.pcField);
    }
    // The phase-difference summary is logged after the output checks, ahead of the shared
    // depth-failure lines.
    if (!diffOk) {
        LOG_Append(kRunLogFile, log,
                   "\n    CORR_ARITH_FAIL_INVALID_PHASE_DIFF (of frequency %dth): %s\n", f,
                   kGbkPhaseDiffFail);
        LOG_Append(kRunLogFile, log, "    ------ set input or output parameters failure!\n");
    }
    // Either failure adds the depth bit on top of the specific bits; the records stay partly
    // filled and must not be run.
    if (!diffOk || !outOk) {
        *succ |= CORR_ARITH_FAIL_CALC_DEPTH;
        logCalcDepthFail(log, f);
        return false;
    }
    return true;
}

void SP_RunThisFreqPipeline(SP_INPARAS* in, SP_OUTPARAS* out, uint32_t* succ, uint32_t* abn,
                            uint8_t log) {
    (void)abn;
    if (!succ)
        return;
    // Incomplete records would leave the slot's images as they were while the frame reports
    // success: a silently wrong depth. Raise the depth failure instead.
    const GLB_BUFFERS* g = in ? in->pstGlbBuffers : nullptr;
    const GLB_FIXVAR* v = g ? g->pstGlbFixVars : nullptr;
    // The records are checked again because this function can be handed records that did not come
    // from the setter; here an out-of-range slot is finally refused.
    if (!in || !g || !v || !in->psPhaseDiff[0] || !in->psPhaseDiff[1] || !out || !out->piOutDepth ||
        !out->pusOutAmp || !out->pcOutFlag || in->ucFreqID >= kMaxFreqs) {
        *succ |= CORR_ARITH_FAIL_CALC_DEPTH;
        logCalcDepthFail(log, in ? in->ucFreqID : 0);
        return;
    }
    const int f = in->ucFreqID;
    const auto* cd = MOD_Block<CD_GLB_BUFFERS>(g->pGlbBuffer_CD);
    const CD_GLBVAR* cdv = MOD_Vars<CD_GLB_BUFFERS>(g->pGlbBuffer_CD);
    // The distance table of the depth module must be both allocated and marked as built before any
    // pixel is read.
    if (!cdv || !cd->piAtan2LUT_DistLSB || !cdv->bHasAtan2LutCreated) {
        *succ |= CORR_ARITH_FAIL_CALC_DEPTH;
        logCalcDepthFail(log, f);
        return;
    }
    CRR_SLOT_DEPTH_TERMS terms{};
    CRR_GetSlotDepthTerms(g, static_cast<uint8_t>(f), &terms);
    // A missing wiggling table or zero image is reported as an allocation failure, with no log
    // lines.
    if (!terms.piWigLUT || terms.iWigLUTLen < 1 || !terms.piFPPNErrImage) {
        *succ |= CORR_ARITH_FAIL_ALLOCATE;
        return;
    }
    // Calibration indices above 3 fall back to 0; this index, not the slot, selects the manual
    // offset and its unit.
    const int c = v->ucEBD2CaliFreqID[f] > 3 ? 0 : v->ucEBD2CaliFreqID[f];
    SP_PIXEL_TERMS t{};
    t.piAtan2LUT = cd->piAtan2LUT_DistLSB;
    t.piLUTErrLSB = terms.piWigLUT;
    t.iLUTErrLSBLen = terms.iWigLUTLen;
    t.iLUTDistLSB_Start = terms.iWigLUTStartMM;
    t.piFPPNErrImageLSB = terms.piFPPNErrImage;
    t.iTOffsetLSB = terms.sTempOffset;
    // The offset is in millimetres of the calibration's unit, e.g. 15 mm at 2 mm per unit gives
    // (int)(7.5 + 0.5) = 8.
    t.iManualOffsetLSB =
        v->bEnableManualOffsetCorr
            ? SP_CalcManualOffsetLSB(v->sManualOffsetCorretionMM[c], v->fThisUnitOfDepthMM[c])
            : 0;
    t.fUnitOfDepth = in->fUnitOfDepth;
    // Recording needs both targets, so a slot with only one records nothing.
    if (terms.piWigCorrErrImage && terms.piBaseFreqDepthBeforeWig) {
        t.piWigCorrErrImageLSB = terms.piWigCorrErrImage;
        t.piBaseFreqDepthLSBBeforeWigCorr = terms.piBaseFreqDepthBeforeWig;
    }
    const CORR_PIXEL_MIRROR_MODE mirror = v->stWorkSensorStatus.ePixelMirrorMode;
    const bool mirrored = mirror == CORR_PIXEL_MIRROR_UD || mirror == CORR_PIXEL_MIRROR_LR ||
                          mirror == CORR_PIXEL_MIRROR_UDLR;
    // The map is used only for the three mirror modes and only when the dynamic buffers exist;
    // otherwise pixels are read by plain or binning index.
    t.piOut2PhaseCoorMap =
        mirrored && g->pstGlbDynBuffers ? g->pstGlbDynBuffers->piOut2PhaseCoorMap : nullptr;
    // Low phase difference: computed on mirrored frames without recording and on every
    // digital-binning frame, for every pixel of those; elsewhere bit 0 keeps de-motion-blur's
    // motion mark of this step.
    const bool rec = t.piWigCorrErrImageLSB != nullptr;
    // Left at 0 otherwise, which keeps de-motion-blur's mark in flag bit 0.
    if ((t.piOut2PhaseCoorMap && !rec) || in->bSkipInvalidDigitalBinningCols)
        t.iThPhSubLow31 = cdv->ucThPhSubLow31;
    SP_PIXEL_IMAGES im{};
    im.psDiff31 = in->psPhaseDiff[0];
    im.psDiff42 = in->psPhaseDiff[1];
    im.iOutWidth = in->usOutWidth;
    im.iOutHeight = in->usOutHeight;
    im.bDigitalBinning = in->bSkipInvalidDigitalBinningCols != 0;
    im.piDepth = out->piOutDepth;
    im.pusAmp = out->pusOutAmp;
    im.pstFlag = out->pcOutFlag;
    SP_RunPixels(t, im);
}

void MAINC_RunSFPipeline(GLB_BUFFERS* g, int32_t* piDepth, uint16_t* pusAmp, FLAG_PIXEL* pucFlag,
                         uint8_t f, BBOOL bMonitor, DBG_MONIPNTINFO* pstMonitor, int32_t iMonitor,
                         uint32_t* succ, uint32_t* abn, uint8_t log,
                         DBG_CTIME_RUN* pstCostTimeRun) {
    // A success word that is already nonzero on entry skips the whole step.
    if (!g || !succ || !abn || *succ != 0)
        return;
    DMB_INOUTPARAS dmb;
    MAINC_SetInOutParasDMB(&dmb, g, f, pucFlag, 0, bMonitor, iMonitor);
    if (DMB_DeMotionBlurProcess(&dmb, log) != DMB_SUCCESS) {
        *succ |= CORR_ARITH_FAIL_INVALID_DEMOTION_BLUR;
        LOG_Append(kRunLogFile, log, "\nFail to run demotion blur process!\n");
        return;
    }
    PDP_INOUTPARAS pdp;
    // The setter may raise bits while still returning true, hence the second test.
    if (!MAINC_SetInOutParasPDP(&pdp, g, f, 0, bMonitor, iMonitor, succ, abn, log) || *succ != 0)
        return;
    // The stage's own bits (and its edge-flag abnormal bit) are not passed on.
    if (PDP_PhaseDiffProcess(&pdp, log) != PDP_SUCCESS) {
        *succ |= CORR_ARITH_FAIL_INVALID_PHASE_DIFF;
        return;
    }
    SP_INPARAS in;
    SP_OUTPARAS out;
    if (!MAINC_SetInOutParasSP(&in, &out, g, piDepth, pusAmp, pucFlag, f, pstCostTimeRun, bMonitor,
                               iMonitor, pstMonitor, succ, abn, log) ||
        *succ != 0)
        return;
    SP_RunThisFreqPipeline(&in, &out, succ, abn, log);
}

}  // namespace NAMESPACE_CORR
