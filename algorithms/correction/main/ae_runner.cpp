#include "main/ae_runner.h"

#include <cstring>

#include "modules/ae/auto_exposure.h"
#include "main/corr_outputs.h"

namespace NAMESPACE_CORR {

namespace {

const AE_GLBVAR* enabledAE(const GLB_BUFFERS* g) {
    const AE_GLBVAR* v = MOD_Vars<AE_GLB_BUFFERS>(g ? g->pGlbBuffer_AE : nullptr);
    return v && v->bEnableCorrect ? v : nullptr;
}

// The slot of the highest nominal frequency, the first on ties.
int highestFreqSlot(const GLB_FIXVAR* v) {
    const int F = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    int best = 0;
    for (int f = 1; f < F; ++f) {
        if (v->fModFreqsMHZ[f] > v->fModFreqsMHZ[best])
            best = f;
    }
    return best;
}

// The frame's flag image, chosen as the depth runners choose their work images: the output's,
// else the library's own, else the temporary one.
FLAG_PIXEL* frameFlags(GLB_BUFFERS* g, CORR_OUTDATAS* out) {
    if (out && MAINC_IsOutImageUsable(out->pstOutFlag))
        return reinterpret_cast<FLAG_PIXEL*>(out->pstOutFlag->pcBuffer);
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    if (v->eOutBufferType_Flag == OIMG_BUFFER_INNER && g->pstGlbOutDatas &&
        g->pstGlbOutDatas->pucOutFlag)
        return g->pstGlbOutDatas->pucOutFlag;
    return g->pstGlbDynBuffers ? g->pstGlbDynBuffers->pucFlagTemp : nullptr;
}

// The amplitude the depth runner worked on (same choice as the work images).
const uint16_t* depthAmp(GLB_BUFFERS* g, CORR_OUTDATAS* out) {
    if (out && MAINC_IsOutImageUsable(out->pstOutAmp))
        return reinterpret_cast<const uint16_t*>(out->pstOutAmp->pcBuffer);
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    if (v->eOutBufferType_Amp == OIMG_BUFFER_INNER && g->pstGlbOutDatas &&
        g->pstGlbOutDatas->pusOutAmp)
        return g->pstGlbOutDatas->pusOutAmp;
    return g->pstGlbDynBuffers ? g->pstGlbDynBuffers->pusAmpTemp : nullptr;
}

}  // namespace

uint32_t MAINC_RunAutoExposurePhase(GLB_BUFFERS* g, CORR_OUTDATAS* out, const uint16_t* pusAmp,
                                    FLAG_PIXEL* pucFlag) {
    if (!enabledAE(g) || !out)
        return AE_SUCCESS;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const int slot = highestFreqSlot(v);
    AE_INPARAS_PHASE in{};
    in.pThisGlbBuffer = g->pGlbBuffer_AE;
    in.pGlbBuffer_BP = g->pGlbBuffer_BP;
    const int first = v->cIn1stPhaseId[slot];
    for (int k = 0; k < 4; ++k) {
        const int id = first + k;
        // Two-phase frames have no four phase images of one frequency.
        if (first >= 0 && k < v->ucDepthPhaseNum && id < kMaxSubImages)
            in.pusPhases[k] = v->pusInImgs[id];
    }
    const CORR_PIXEL_MIRROR_MODE m = v->stWorkSensorStatus.ePixelMirrorMode;
    const bool mirrored =
        m == CORR_PIXEL_MIRROR_UD || m == CORR_PIXEL_MIRROR_LR || m == CORR_PIXEL_MIRROR_UDLR;
    // The pixel the depth pipeline read for each output pixel, so that the mean image, mirrored
    // like the amplitude, lines up with it.
    in.piOut2PhaseCoorMap =
        mirrored && g->pstGlbDynBuffers ? g->pstGlbDynBuffers->piOut2PhaseCoorMap : nullptr;
    const CORR_PIXEL_BINNING_MODE bin = v->stWorkSensorStatus.ePixelBinningMode;
    in.bDigitalBinning = v->eSensorType == SENSOR_TYPE_7391 &&
                         (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2) &&
                         v->usOutWidth == (v->usInWidth >> 1);
    in.uiPhasePixels = uint32_t(v->usInWidth) * v->usInHeight;
    in.pusAmp = pusAmp;
    in.pstFlag = pucFlag;
    in.usWidth = v->usOutWidth;
    in.usHeight = v->usOutHeight;
    in.stSensorStatus = v->stWorkSensorStatus;
    in.bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    in.usCurrExposureTimeUS_Phase = v->usPhIntTimeUS[0];
    BBOOL upd = 0;
    uint16_t t = in.usCurrExposureTimeUS_Phase;
    const uint32_t r = AE_AutoExposureTimeOfPhase(&in, &upd, &t);
    if (r == AE_SUCCESS && upd) {
        out->ucSetAEIntTimeFlag = 1;
        for (int i = 0; i < v->ucModFreqsNum && i < kMaxFreqs; ++i)
            out->usAEIntTimeUS[i] = t;
    }
    return r;
}

uint32_t MAINC_RunAutoExposureGray(GLB_BUFFERS* g, CORR_OUTDATAS* out, const uint16_t* pusGray) {
    if (!enabledAE(g) || !out)
        return AE_SUCCESS;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    AE_INPARAS_GRAY in{};
    in.pThisGlbBuffer = g->pGlbBuffer_AE;
    in.pusGray = pusGray;
    if (v->ucModFreqsNum > 0) {
        in.pusAmp = depthAmp(g, out);
        in.pstFlag = frameFlags(g, out);
    } else {
        // A gray-only frame has no amplitude: nothing can be judged abnormal, and the flags
        // start clear (a cleared amplitude would mark every pixel and always propose 2000 µs).
        in.pstFlag = frameFlags(g, out);
        if (in.pstFlag)
            std::memset(in.pstFlag, 0, size_t(v->usOutWidth) * v->usOutHeight);
    }
    in.usWidth = v->usOutWidth;
    in.usHeight = v->usOutHeight;
    in.stSensorStatus = v->stWorkSensorStatus;
    in.eGrayValueMode = v->eOutGrayValueMode;
    in.usCurrExposureTimeUS_Gray = v->usGrayIntTimeUS;
    BBOOL upd = 0;
    uint16_t t = in.usCurrExposureTimeUS_Gray;
    const uint32_t r = AE_AutoExposureTimeOfGray(&in, &upd, &t);
    if (r == AE_SUCCESS && upd) {
        out->ucSetAEIntTimeFlag = 1;
        out->usAEIntTimeUS[4] = t;
        if (v->ucBgNum > 0)
            out->usAEIntTimeUS[5] = t;
    }
    return r;
}

}  // namespace NAMESPACE_CORR
