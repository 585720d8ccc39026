/*
 * Turns a frame prepared in the handle into output images, one function per kind of work mode. The
 * gray, background and gray-plus-background functions copy their sub-images from input to output
 * geometry, correct them, convert the zero level and mirror them; they run either as the frame's
 * runner (init 0, preparing outputs through MAINC_InitOutputImages) or as a step of a depth runner
 * (init 1, outputs already prepared). The depth runners prepare the outputs, choose the working
 * images, run the single-frequency pipeline into the dynamic depth slots, dealias or fuse, and
 * narrow the result to 16-bit depth. finishDepthFrame then applies the remaining corrections,
 * module hooks, mirroring, confidence, gray and background, point cloud and output updates.
 * Failures go to the success word, softer problems to the abnormal word.
 */
#include "main/corr_workmodes.h"

#include <algorithm>
#include <cstring>

#include "main/ae_runner.h"
#include "common/corr_log.h"
#include "modules/crr_glue.h"
#include "main/corr_outputs.h"
#include "modules/cc/confidence.h"
#include "modules/cpc/point_cloud.h"
#include "modules/mff/mff_fusion.h"
#include "modules/sda/sda_dealiasing.h"
#include "modules/mff/mod_mff.h"
#include "modules/module_table.h"
#include "pipeline/sf_pipeline.h"
#include "common/image_ops.h"
#include "qyaCommonImgFilter.h"

namespace NAMESPACE_CORR {

namespace {

// Computed in int, so 640 x 480 gives 307200 without 16-bit overflow.
int outPixels(const GLB_FIXVAR* v) {
    return int(v->usOutWidth) * v->usOutHeight;
}

template <class T>
void flipItself(T* img, int W, int H, CORR_PIXEL_MIRROR_MODE m) {
    if (!img || W <= 0 || H <= 0)
        return;
    // Up-down swaps row y with row H-1-y over the first H/2 rows: for H = 5 rows 0 and 4, 1 and 3
    // swap and row 2 stays; UDLR adds the per-row reversal of LR.
    if (m == CORR_PIXEL_MIRROR_UD || m == CORR_PIXEL_MIRROR_UDLR) {
        for (int y = 0; y < H / 2; ++y)
            std::swap_ranges(img + size_t(y) * W, img + size_t(y + 1) * W,
                             img + size_t(H - 1 - y) * W);
    }
    if (m == CORR_PIXEL_MIRROR_LR || m == CORR_PIXEL_MIRROR_UDLR) {
        for (int y = 0; y < H; ++y)
            std::reverse(img + size_t(y) * W, img + size_t(y + 1) * W);
    }
}

uint16_t* buf16(CORR_OIMG* d) {
    return reinterpret_cast<uint16_t*>(d->pcBuffer);
}

// Step 1 of the gray and background runners: the descriptor is typed and has (or, as the
// frame's runner, will get from preparation) a buffer.
bool outputWillBeUsable(const GLB_BUFFERS* g, const CORR_OIMG* d, OUT_IMAGE_BUFFER_TYPE F,
                        const uint16_t* inner, uint8_t ucIsHasInitOimg) {
    // An untyped descriptor is never usable, whatever buffer it has.
    if (!d || d->eBufferType == OIMG_BUFFER_NULL)
        return false;
    if (d->pcBuffer)
        return true;
    (void)g;
    // Without a buffer the descriptor counts only for the frame's runner, when the fixed type is
    // INNER, the library image exists and the descriptor asks for INNER or USER; preparation is
    // then expected to give it the buffer.
    return !ucIsHasInitOimg && F == OIMG_BUFFER_INNER && inner &&
           (d->eBufferType == OIMG_BUFFER_INNER || d->eBufferType == OIMG_BUFFER_USER);
}

void reportMissing(const CORR_OIMG* d, uint8_t ucIsHasInitOimg, uint32_t failBit, uint32_t abnBit,
                   uint32_t* succ, uint32_t* abn, uint8_t log, const char* what) {
    // As the frame's runner a missing output is a failure; as a step it is only abnormal, and an
    // untyped descriptor is skipped without any bit.
    if (!ucIsHasInitOimg) {
        *succ |= failBit;
        LOG_Append(kRunLogFile, log, "\n    %s: no usable output buffer\n", what);
    } else if (d && d->eBufferType != OIMG_BUFFER_NULL) {
        *abn |= abnBit;
        LOG_Append(kRunLogFile, log, "\n    %s: no usable output buffer\n", what);
    }
}

// Zero-level conversion of a gray or background image; the value mode becomes NORMAL.
void zeroValueConversion(GLB_FIXVAR* v, uint16_t* img, CORR_PIXEL_GRAYBG_MODE* peMode) {
    const int n = outPixels(v);
    // 2048DOWN inverts values about the zero value, 2048UP subtracts it; any other mode leaves
    // both the image and the mode as they are.
    if (v->ePixelGrayBgMode == CORR_PIXEL_GRAYBG_MODE_2048DOWN) {
        PRE_InvertImageValues(img, n, v->usPixelGrayBgZeroValue, 0);
        *peMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
    } else if (v->ePixelGrayBgMode == CORR_PIXEL_GRAYBG_MODE_2048UP) {
        PRE_MinusZeroValue(img, n, v->usPixelGrayBgZeroValue, 0);
        *peMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
    }
}

bool copyIn(const GLB_FIXVAR* v, int id, uint16_t* dst, bool mirror) {
    // Invalid id or missing input returns false with the destination untouched; the callers ignore
    // the result, so the buffer keeps what it held.
    if (id < 0 || id >= kMaxSubImages || !v->pusInImgs[id])
        return false;
    // Mirroring is applied only on request; binning always.
    return PRE_ProcessImageIn2Out(
        v->pusInImgs[id], v->usInWidth, v->usInHeight, dst, v->usOutWidth, v->usOutHeight,
        mirror ? v->stWorkSensorStatus.ePixelMirrorMode : CORR_PIXEL_MIRROR_OFF,
        v->stWorkSensorStatus.ePixelBinningMode);
}

void adjustGrayExposure(GLB_BUFFERS* g, CORR_OUTDATAS* out, const uint16_t* gray) {
    if (g->pstGlbFixVars->ucIsHasGray)
        MAINC_RunAutoExposureGray(g, out, gray);
}

// The modules' hooks on the corrected gray image (before mirroring).
void runAtGray(GLB_BUFFERS* g, uint16_t* gray) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    // Only the gray image is set; the depth unit is 0.
    const MOD_FRAME frame{nullptr, nullptr, nullptr, gray, v->usOutWidth, v->usOutHeight, 0.0f};
    MOD_RunAt(g, MOD_RUN_GRAY, &frame);
}

// Steps after the depth of a frame exists (narrowed into the output): corrections, mirroring,
// confidence, gray and background, point cloud, output updates and phase auto exposure.
void finishDepthFrame(GLB_BUFFERS* g, CORR_OUTDATAS* out, const MAINC_WORK_IMAGES& w,
                      BBOOL bDeAliasingSucc, uint32_t* succ, uint32_t* abn, uint8_t log,
                      DBG_CTIME_RUN* ct) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    const int W = v->usOutWidth, H = v->usOutHeight;
    // Amplitude and flags are corrected before the depth hooks see them and before mirroring.
    CRR_CorrectAmplitude(g, w.pusAmp, abn, log);
    CRR_CorrectFlag(g, w.pucFlag, abn, log);
    const MOD_FRAME frame{w.pusDepth, w.pusAmp, w.pucFlag, nullptr, W, H, v->fUnitOfOutDepth};
    MOD_RunAt(g, MOD_RUN_DEPTH, &frame);
    const CORR_PIXEL_MIRROR_MODE m = v->stWorkSensorStatus.ePixelMirrorMode;
    // All three are mirrored in place with the same mode; flipItself skips null images.
    flipItself(w.pusDepth, W, H, m);
    flipItself(w.pusAmp, W, H, m);
    flipItself(w.pucFlag, W, H, m);
    // Without a confidence buffer nothing is computed and conf is false.
    const BBOOL conf = w.pucConfidence &&
                       MAIC_RunCalculateConfidence(g, w.pucConfidence, w.pusDepth, w.pusAmp,
                                                   w.pucFlag, bDeAliasingSucc, 0, succ, ct, log);
    // The gray and background functions run as steps (init 1), so a missing descriptor there is
    // only abnormal.
    if (v->ucIsHasGray) {
        if (v->ucBgNum > 0)
            MAINC_RunGrayBgWorkMode(g, 1, out, succ, abn, log, ct);
        else
            MAINC_RunGrayWorkMode(g, 1, out, succ, abn, log, ct);
    } else if (v->ucBgNum > 0) {
        MAINC_RunBgWorkMode(g, 1, out, succ, abn, log, ct);
    }
    // The point cloud is computed from the mirrored depth and the confidence.
    const BBOOL pc = w.pcPointCloud && MAINC_RunCalculatePointCloud(
                                           g, w.pcPointCloud, w.pusDepth, w.pucConfidence,
                                           v->ucEnableCalcPointCloud ? 1 : 0, succ, abn, ct, log);
    // conf and pc tell the update whether the confidence and point cloud may be used.
    MAINC_UpdateOutDepth(g, out, w.pcPointCloud, pc, w.pucConfidence, conf);
    MAINC_UpdataOutConfidence(out);
    // Phase auto exposure needs both a depth descriptor and an amplitude image.
    if (out->pstOutDepth && w.pusAmp)
        MAINC_RunAutoExposurePhase(g, out, w.pusAmp, w.pucFlag);
}

}  // namespace

void MAINC_RunGrayWorkMode(GLB_BUFFERS* g, uint8_t init, CORR_OUTDATAS* out, uint32_t* succ,
                           uint32_t* abn, uint8_t log, DBG_CTIME_RUN*) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    CORR_OIMG* d = out->pstOutGray;
    // Checked before preparation, so a runner without output stops before touching the
    // descriptors.
    if (!outputWillBeUsable(g, d, v->eOutBufferType_Gray, g->pstGlbOutDatas->pusOutGray, init)) {
        reportMissing(d, init, CORR_ARITH_FAIL_INVALID_OUT_GRAY_POINTER,
                      CORR_ARITH_ABNORMAL_INVALID_OUT_GRAY_POINTER, succ, abn, log,
                      "CORR_ARITH_FAIL_INVALID_OUT_GRAY_POINTER");
        return;
    }
    if (!init)
        MAINC_InitOutputImages(g, out, succ, abn, log);
    if (!MAINC_IsOutImageUsable(d))
        return;  // preparation took the buffer away and said why
    // A negative id means the frame has no gray sub-image.
    if (v->cInGrayId < 0) {
        *succ |= CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES;
        return;
    }
    uint16_t* gray = buf16(d);
    copyIn(v, v->cInGrayId, gray, true);
    // Reset to the sensor's mode on each frame; it becomes NORMAL only when the conversion below
    // runs.
    v->eOutGrayValueMode = v->ePixelGrayBgMode;
    // The zero-level conversion runs only when CRR_CorrectGray returns false.
    if (!CRR_CorrectGray(g, gray, nullptr, abn, log))
        zeroValueConversion(v, gray, &v->eOutGrayValueMode);
    runAtGray(g, gray);
    // Mirrored after the hooks, so auto exposure sees the mirrored image.
    flipItself(gray, v->usOutWidth, v->usOutHeight, v->stWorkSensorStatus.ePixelMirrorMode);
    adjustGrayExposure(g, out, gray);
}

void MAINC_RunBgWorkMode(GLB_BUFFERS* g, uint8_t init, CORR_OUTDATAS* out, uint32_t* succ,
                         uint32_t* abn, uint8_t log, DBG_CTIME_RUN*) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    // The background count is clamped to kMaxBgs.
    const int bgs = std::min<int>(v->ucBgNum, kMaxBgs);
    for (int b = 0; b < bgs; ++b) {
        // One unusable background stops the whole runner before anything is written.
        if (!outputWillBeUsable(g, out->pstOutBg[b], v->eOutBufferType_Bg,
                                g->pstGlbOutDatas->pusOutBg, init)) {
            reportMissing(out->pstOutBg[b], init, CORR_ARITH_FAIL_INVALID_OUT_BG_POINTER,
                          CORR_ARITH_ABNORMAL_INVALID_OUT_BG_POINTER, succ, abn, log,
                          "CORR_ARITH_FAIL_INVALID_OUT_BG_POINTER");
            return;
        }
    }
    if (!init)
        MAINC_InitOutputImages(g, out, succ, abn, log);
    v->eOutBgValueMode = v->ePixelGrayBgMode;
    for (int b = 0; b < bgs; ++b) {
        // A negative id stops the loop; backgrounds already done stay written.
        if (v->cInBgId[b] < 0) {
            *succ |= CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES;
            return;
        }
        if (!MAINC_IsOutImageUsable(out->pstOutBg[b]))
            continue;
        uint16_t* bg = buf16(out->pstOutBg[b]);
        // This runner copies backgrounds without mirroring.
        copyIn(v, v->cInBgId[b], bg, false);
        CORR_PIXEL_GRAYBG_MODE mode = v->eOutBgValueMode;
        zeroValueConversion(v, bg, &mode);
        // The recorded mode comes from the last background only.
        if (b == bgs - 1)
            v->eOutBgValueMode = mode;
    }
}

void MAINC_RunGrayBgWorkMode(GLB_BUFFERS* g, uint8_t init, CORR_OUTDATAS* out, uint32_t* succ,
                             uint32_t* abn, uint8_t log, DBG_CTIME_RUN*) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    const int bgs = std::min<int>(v->ucBgNum, kMaxBgs);
    // An id of kMaxBgs or more, such as 255, checks background 0's descriptor.
    const int chosen = v->ucValidBgId < kMaxBgs ? v->ucValidBgId : 0;
    CORR_OIMG* dg = out->pstOutGray;
    CORR_OIMG* db = bgs > 0 ? out->pstOutBg[chosen] : nullptr;
    const bool grayOk =
        outputWillBeUsable(g, dg, v->eOutBufferType_Gray, g->pstGlbOutDatas->pusOutGray, init);
    const bool bgOk =
        outputWillBeUsable(g, db, v->eOutBufferType_Bg, g->pstGlbOutDatas->pusOutBg, init);
    // The runner goes on when either output is usable; only when both are missing are both
    // reported.
    if (!grayOk && !bgOk) {
        reportMissing(dg, init, CORR_ARITH_FAIL_INVALID_OUT_GRAY_POINTER,
                      CORR_ARITH_ABNORMAL_INVALID_OUT_GRAY_POINTER, succ, abn, log,
                      "CORR_ARITH_FAIL_INVALID_OUT_GRAY_POINTER");
        reportMissing(db, init, CORR_ARITH_FAIL_INVALID_OUT_BG_POINTER,
                      CORR_ARITH_ABNORMAL_INVALID_OUT_BG_POINTER, succ, abn, log,
                      "CORR_ARITH_FAIL_INVALID_OUT_BG_POINTER");
        return;
    }
    if (!init)
        MAINC_InitOutputImages(g, out, succ, abn, log);
    // Every id is checked before any copy, so a bad id leaves all outputs as prepared.
    if (v->cInGrayId < 0 ||
        std::any_of(v->cInBgId, v->cInBgId + bgs, [](int8_t i) { return i < 0; })) {
        *succ |= CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES;
        return;
    }
    uint16_t* gray = MAINC_IsOutImageUsable(dg) ? buf16(dg) : nullptr;
    uint16_t* bgImg[kMaxBgs] = {};
    // Backgrounds are copied before the gray image because its correction may subtract one of
    // them.
    for (int b = 0; b < bgs; ++b) {
        if (MAINC_IsOutImageUsable(out->pstOutBg[b])) {
            bgImg[b] = buf16(out->pstOutBg[b]);
            copyIn(v, v->cInBgId[b], bgImg[b], true);
        }
    }
    v->eOutGrayValueMode = v->ePixelGrayBgMode;
    v->eOutBgValueMode = v->ePixelGrayBgMode;
    if (gray) {
        copyIn(v, v->cInGrayId, gray, true);
        // Example: ucValidBgId 1 subtracts background 1; 255 with one background subtracts
        // background 0; 255 with two subtracts none.
        const uint16_t* subBg = v->ucValidBgId < kMaxBgs ? bgImg[v->ucValidBgId] : bgImg[0];
        if (v->ucValidBgId == 255 && bgs == 2)
            subBg = nullptr;  // no background chosen for subtraction
        if (!CRR_CorrectGray(g, gray, subBg, abn, log))
            zeroValueConversion(v, gray, &v->eOutGrayValueMode);
        runAtGray(g, gray);
    }
    // Backgrounds are zero-converted only after the gray correction, so the subtraction saw the
    // copied values.
    for (int b = 0; b < bgs; ++b) {
        if (bgImg[b]) {
            CORR_PIXEL_GRAYBG_MODE mode = v->ePixelGrayBgMode;
            zeroValueConversion(v, bgImg[b], &mode);
            v->eOutBgValueMode = mode;
        }
    }
    const CORR_PIXEL_MIRROR_MODE m = v->stWorkSensorStatus.ePixelMirrorMode;
    flipItself(gray, v->usOutWidth, v->usOutHeight, m);
    for (int b = 0; b < bgs; ++b)
        flipItself(bgImg[b], v->usOutWidth, v->usOutHeight, m);
    if (gray)
        adjustGrayExposure(g, out, gray);
}

void MAINC_RunSingleFreqWorkMode(GLB_BUFFERS* g, CORR_OUTDATAS* out, uint32_t* succ, uint32_t* abn,
                                 uint8_t log, DBG_CTIME_RUN* ct) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    // Depth runners always prepare the outputs first, whatever they hold.
    MAINC_InitOutputImages(g, out, succ, abn, log);
    if (!out || !g->pstGlbOutDatas)
        return;
    MAINC_WORK_IMAGES w;
    // bClearFlag 1 clears the output flags; the multi-frequency runner passes 0 and clears each
    // frequency's flags itself.
    MAINC_GetWorkImages(g, out, 1, &w, succ, abn, log);
    const int N = outPixels(v);
    // Output-descriptor bits do not stop the step: it runs on its own word, so amplitude and
    // flags are produced even without an output depth.
    uint32_t step = 0;
    // Dynamic slot 0 serves as the integer working depth.
    int32_t* work = g->pstGlbDynBuffers->piDepths[0];
    if (work)
        MAINC_RunSFPipeline(g, work, w.pusAmp, w.pucFlag, 0, 0, nullptr, 0, &step, abn, log, ct);
    *succ |= step;
    // A failed step leaves stale slot data: the cleared output depth stays as it is then.
    if (work && step == 0)
        CRR_ConvertFusionDepth_INT2US(work, w.pusDepth, N);
    // Runs even when narrowing was skipped, on whatever the output depth holds.
    CRR_CorrectDepthAfterFusion_BPLens(g, w.pusDepth, abn, log);
    // The output unit is that of the first frequency.
    v->fUnitOfOutDepth = v->fThisUnitOfDepthMM[0];
    MAINC_RunSFDepthDeAliasing(g, w.pusDepth, w.pusAmp, succ, log, ct);
    // No fusion here, so bDeAliasingSucc is 0.
    finishDepthFrame(g, out, w, 0, succ, abn, log, ct);
}

void MAINC_RunMultiFreqsWorkMode(GLB_BUFFERS* g, int F, CORR_OUTDATAS* out, uint32_t* succ,
                                 uint32_t* abn, uint8_t log, DBG_CTIME_RUN* ct) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    // Only 2 to 4 frequencies have slots and a fusion path.
    if (F < 2 || F > 4) {
        *succ |= CORR_ARITH_FAIL_MULTI_FREQS_INVALID_INPUT_FREQS_NUM;
        return;
    }
    MAINC_InitOutputImages(g, out, succ, abn, log);
    if (!out || !g->pstGlbOutDatas)
        return;
    MAINC_WORK_IMAGES w;
    MAINC_GetWorkImages(g, out, 0, &w, succ, abn, log);
    GLB_DYN_BUFFERS* dyn = g->pstGlbDynBuffers;
    const int N = outPixels(v);
    for (int f = 0; f < F; ++f) {
        // A missing slot ends the runner with the words unchanged.
        if (!dyn->piDepths[f] || !dyn->pusAmps[f] || !dyn->pucFlags[f])
            return;
        // Each frequency's flags are cleared over N bytes before its pipeline.
        std::memset(dyn->pucFlags[f], 0, size_t(N));
    }
    if (!dyn->piDepthFusion)
        return;
    uint32_t step = 0;
    // Frequency f writes its own slot and gets f as its index; step gathers the bits of all
    // frequencies.
    for (int f = 0; f < F; ++f)
        MAINC_RunSFPipeline(g, dyn->piDepths[f], dyn->pusAmps[f], dyn->pucFlags[f],
                            static_cast<uint8_t>(f), 0, nullptr, 0, &step, abn, log, ct);
    *succ |= step;
    // The slot of the lowest modulation frequency, the first entry of the sorted ids.
    const int low = v->iSortedModFreqsIDArray[0];
    const int W = v->usOutWidth, H = v->usOutHeight;
    // The fusion unwraps by the filtered lowest frequency: without the filter the frame fails.
    if (step == 0 && low >= 0 && low < F && W >= 3 && H >= 3 &&
        !IF_ImageMedianFilter_INT3X3(
            dyn->piDepths[low], W, H,
            RECT16S{0, 0, static_cast<int16_t>(W - 1), static_cast<int16_t>(H - 1)})) {
        *succ |= CORR_ARITH_FAIL_ALLOCATE;
        return;
    }
    // The fusion runs on the steps' own word: output-descriptor bits do not stop it.
    MFF_OUTPARAS mo{};
    // fuse starts with the steps' bits, so a failed step also ends the runner after fusion.
    uint32_t fuse = step;
    MAINC_RunMutliFreqsFusion(g, dyn->piDepths, dyn->pusAmps, dyn->pucFlags, dyn->piDepthFusion,
                              w.pusAmp, w.pucFlag, &mo, F, &fuse, ct, log);
    *succ |= fuse;
    if (fuse != 0)
        return;
    // From here the output unit is the one the fusion reports.
    v->fUnitOfOutDepth = mo.fFusionDepthUnitMM;
    const MFF_GLB_BUFFERS* mff = MOD_Block<MFF_GLB_BUFFERS>(g->pGlbBuffer_MFF);
    // The second correction also gets whether the fusion itself succeeded.
    CRR_CorrectDepthAfterFusion_SecWig(g, dyn->piDepthFusion, mff->piBaseFreqExpandTimesImg,
                                       mo.bIsMultiDepthFusionSucc, abn, log);
    // The fused integer depth is narrowed into the output depth before the lens correction.
    CRR_ConvertFusionDepth_INT2US(dyn->piDepthFusion, w.pusDepth, N);
    CRR_CorrectDepthAfterFusion_BPLens(g, w.pusDepth, abn, log);
    finishDepthFrame(g, out, w, mo.bIsMultiDepthFusionSucc, succ, abn, log, ct);
}

}  // namespace NAMESPACE_CORR
