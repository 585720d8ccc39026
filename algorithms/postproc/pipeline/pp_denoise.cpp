/*
 * Denoising dispatch for depth, amplitude and gray. Capped levels decide whether the temporal
 * filter, then the spatial filter, runs. Each module's input record is filled from the handle by
 * the DEN_SetDenoiseInParas functions, and image index 0, 1 or 2 selects that image's state inside
 * each module. Temporal history restarts by clearing the module's bHasInitOnce entry for the image
 * before the filter call, decided from last frame's settings. Last frame's spatial level and
 * method are taken but not read.
 */
#include "pipeline/pp_denoise.h"

#include <algorithm>
#include <cstring>

#include "common/pp_buffers.h"
#include "qyaCommonImgFilter.h"

namespace NAMESPACE_PP {

void DEN_SetDefalutCtrlParas(DEN_CTRLPARA* p) {
    if (!p)
        return;
    // Every field is zeroed first, so only the two assignments below differ from 0.
    std::memset(p, 0, sizeof *p);
    p->ucMedianFilterRadius = 1;
    p->bEnableDeStripe = 0;
}

void DEN_SetDenoiseInParasBF(GLB_BUFFERS* g, BFInputParas* p) {
    if (g && p)
        *p = BFInputParas{g->pGlbBuffer_BF, g->pstGlbDynBuffers};
}

void DEN_SetDenoiseInParasFIR(GLB_BUFFERS* g, FIRInputParas* p) {
    if (g && p)
        *p = FIRInputParas{g->pGlbBuffer_FIR, g->pstGlbDynBuffers};
}

void DEN_SetDenoiseInParasNLM(GLB_BUFFERS* g, NLMInputParas* p) {
    if (g && p)
        *p = NLMInputParas{g->pGlbBuffer_NLM, g->pstGlbDynBuffers};
}

void DEN_SetDenoiseInParasMF(GLB_BUFFERS* g, MFInputParas* p, float fUnitOfDepthMM) {
    if (g && p)
        *p = MFInputParas{g->pGlbBuffer_MF, g->pstGlbDynBuffers, fUnitOfDepthMM};
}

namespace {

// Image indices: they select per-image state such as bHasInitOnce[idx] and are passed to the
// filters as the image index.
constexpr int kDepth = 0, kAmp = 1, kGray = 2;

int capLevel(PP_DENOISE_LEVEL e) {
    // Values below 1 become 0 and values above 5 become 5 (e.g. 7 gives 5), so level - 1 indexes
    // the first five table entries.
    return e < 1 ? 0 : std::min<int>(e, 5);
}

// Clears the image's "started" bit of the temporal method, so its next call restarts.
void resetTemporal(GLB_BUFFERS* g, PP_TDENOISE_METHOD m, int idx) {
    // Any method other than MF clears the FIR state; temporal() only calls this for MF or FIR.
    if (m == PP_TDENOISE_METHOD_MF) {
        auto* b = static_cast<MF_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_MF);
        if (b && b->pstGlbVars)
            b->pstGlbVars->bHasInitOnce[idx] = 0;
    } else {
        auto* b = static_cast<FIR_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_FIR);
        if (b && b->pstGlbVars)
            b->pstGlbVars->bHasInitOnce[idx] = 0;
    }
}

// Temporal MF or FIR (Gaussian) of depth or gray.
void temporal(GLB_BUFFERS* g, uint16_t* img, int W, int H, RECT16S roi, int idx, int level,
              PP_TDENOISE_METHOD m, bool keep, float unit) {
    // Other methods neither filter nor reset the state.
    if (m != PP_TDENOISE_METHOD_MF && m != PP_TDENOISE_METHOD_FIR)
        return;
    // The flag is cleared before the filter call, so that call starts fresh from this frame.
    if (!keep)
        resetTemporal(g, m, idx);
    if (m == PP_TDENOISE_METHOD_MF) {
        MFInputParas in{};
        DEN_SetDenoiseInParasMF(g, &in, unit);
        MF_ImageMedianFilter(img, &in, W, H, roi, idx, level, -1);
    } else {
        FIRInputParas in{};
        DEN_SetDenoiseInParasFIR(g, &in);
        FIR_ImageFiniteImpulseReponseFilter_Gauss(img, &in, W, H, roi, idx, level, -1);
    }
}

// Side of the spatial median's window: 3 at level 1, 4 above (an ellipse of 11 samples).
int medianWindow(int level, const DEN_CTRLPARA& c) {
    // With radius 1, level 1 gives 3 and level 2 or above gives 4 (level 5 gives 7, capped).
    return std::min(level + 2 * c.ucMedianFilterRadius, 4);
}

const BF_Global_Variables* bfVars(GLB_BUFFERS* g) {
    auto* b = static_cast<BF_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_BF);
    return b ? b->pstGlbVars : nullptr;
}

const NLM_Global_Variables* nlmVars(GLB_BUFFERS* g) {
    auto* b = static_cast<NLM_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_NLM);
    return b ? b->pstGlbVars : nullptr;
}

// Bilateral filter with the level's window from the BF table.
void bilateral(GLB_BUFFERS* g, uint16_t* img, const FLAG_PIXEL* flags, int W, int H, RECT16S roi,
               int level, BBOOL enhance, float detail, int idx) {
    const BF_Global_Variables* v = bfVars(g);
    // Without the BF variables the image stays as it is.
    if (!v)
        return;
    BFInputParas in{};
    DEN_SetDenoiseInParasBF(g, &in);
    // Source and destination are the same image, and the image index is passed twice.
    BF_ImageBilteralFilterDenoise(img, img, flags, &in, W, H, roi, v->ucFilterWinW[level - 1],
                                  v->ucFilterWinH[level - 1], enhance, detail, idx, idx, level);
}

// NLM with the level's search radius, no enhancement.
void nonLocalMeans(GLB_BUFFERS* g, uint16_t* img, const uint16_t* joint, const FLAG_PIXEL* flags,
                   int W, int H, RECT16S roi, int level, int idx) {
    const NLM_Global_Variables* v = nlmVars(g);
    if (!v)
        return;
    NLMInputParas in{};
    DEN_SetDenoiseInParasNLM(g, &in);
    NLM_ImageNonLocalMeansDenoise(img, joint, flags, &in, W, H, roi,
                                  v->ucSearchWinRadius[level - 1], 0, 1.0f, idx, idx, level);
}

void unilateral3x3(GLB_BUFFERS* g, uint16_t* img, int W, int H, int idx, int level, float detail) {
    BFInputParas in{};
    DEN_SetDenoiseInParasBF(g, &in);
    // The whole image is filtered; no region is taken.
    const RECT16S whole{0, 0, static_cast<int16_t>(W - 1), static_cast<int16_t>(H - 1)};
    BF_ImageUnilateralFilterDenoise(img, img, &in, W, H, whole, 3, 3, 1, detail, idx, idx, level);
}

void medianPP(GLB_BUFFERS* g, uint16_t* img, int W, int H, int win) {
    const IF_PP_SCRATCH s = PP_MedianScratch(g->pstGlbDynBuffers);
    const RECT16S whole{0, 0, static_cast<int16_t>(W - 1), static_cast<int16_t>(H - 1)};
    // Square window of side win over the whole image, with scratch taken from the working buffers.
    IF_ImageMedianFilter_PP(img, &s, W, H, whole, win, win);
}

}  // namespace

void DEN_DeNoise_Depth(GLB_BUFFERS* g, uint16_t* pusDepth, uint16_t*, FLAG_PIXEL* pucFlag, int W,
                       int H, RECT16S roi, PP_DENOISE_LEVEL eT, PP_DENOISE_LEVEL eS,
                       PP_TDENOISE_METHOD eTM, PP_SDENOISE_METHOD eSM, PP_DENOISE_LEVEL eTL,
                       PP_DENOISE_LEVEL, PP_TDENOISE_METHOD eTML, PP_SDENOISE_METHOD, float unit,
                       DEN_CTRLPARA ctrl) {
    // The amplitude image and last frame's spatial settings are not read.
    if (!g || !pusDepth || W < 1 || H < 1)
        return;
    const int lt = capLevel(eT), ls = capLevel(eS);
    // History continues only when last frame had a temporal level above 0, the same method and the
    // same level; e.g. level 3 after level 2 restarts.
    if (lt > 0)
        temporal(g, pusDepth, W, H, roi, kDepth, lt, eTM, eTL > 0 && eTM == eTML && eT == eTL,
                 unit);
    if (ls < 1)
        return;
    if (eSM == PP_SDENOISE_METHOD_MF) {
        const int w = medianWindow(ls, ctrl);
        // The threshold is about 50 mm per level in codes: unit 0.25 gives 200 per level, or 400
        // at level 2. Below 1e-6 it is a fixed 500 per level.
        const int th = unit < 1e-6f ? ls * 500 : ls * static_cast<int>(50.0f / unit);
        const IF_PP_SCRATCH s = PP_MedianScratch(g->pstGlbDynBuffers);
        IF_ImageMedianFilter_SelectedNear(pusDepth, pucFlag, &s, W, H, roi, w, w, th);
    } else if (eSM == PP_SDENOISE_METHOD_BF) {
        // The detail weight has no effect: enhancement is off for depth.
        bilateral(g, pusDepth, pucFlag, W, H, roi, ls, 0, 1.0f + 0.1f * static_cast<float>(ls - 1),
                  kDepth);
    } else if (eSM == PP_SDENOISE_METHOD_NLM) {
        nonLocalMeans(g, pusDepth, nullptr, pucFlag, W, H, roi, ls, kDepth);
    }
}

void DEN_DeNoise_Amplitude(GLB_BUFFERS* g, uint16_t* pusAmp, uint16_t*, int W, int H,
                           PP_DENOISE_LEVEL eT, PP_DENOISE_LEVEL eS, PP_SDENOISE_METHOD eSM,
                           PP_DENOISE_LEVEL eTL, PP_DENOISE_LEVEL, PP_SDENOISE_METHOD,
                           DEN_CTRLPARA) {
    if (!g || !pusAmp || W < 1 || H < 1)
        return;
    const int lt = capLevel(eT), ls = capLevel(eS);
    if (lt > 0) {
        // Restarts only when last frame's temporal level was below 1; no method is consulted and
        // the simple FIR always runs.
        if (eTL < 1)
            resetTemporal(g, PP_TDENOISE_METHOD_FIR, kAmp);
        FIRInputParas in{};
        DEN_SetDenoiseInParasFIR(g, &in);
        const RECT16S whole{0, 0, static_cast<int16_t>(W - 1), static_cast<int16_t>(H - 1)};
        // Whole image, with no region and no unit.
        FIR_ImageFiniteImpulseReponseFilter_Simple(pusAmp, &in, W, H, whole, kAmp, lt);
    }
    if (ls < 1)
        return;
    // The median window is 3 at every spatial level.
    if (eSM == PP_SDENOISE_METHOD_MF)
        medianPP(g, pusAmp, W, H, 3);
    else if (eSM == PP_SDENOISE_METHOD_BF || eSM == PP_SDENOISE_METHOD_NLM)
        unilateral3x3(g, pusAmp, W, H, kAmp, ls, 3.0f);
}

void DEN_DeNoise_Gray(GLB_BUFFERS* g, uint16_t* pusGray, uint16_t* pusDepth, int W, int H,
                      PP_DENOISE_LEVEL eT, PP_DENOISE_LEVEL eS, PP_TDENOISE_METHOD eTM,
                      PP_SDENOISE_METHOD eSM, PP_DENOISE_LEVEL eTL, PP_DENOISE_LEVEL,
                      PP_TDENOISE_METHOD eTML, PP_SDENOISE_METHOD, DEN_CTRLPARA ctrl) {
    if (!g || !pusGray || W < 1 || H < 1)
        return;
    const int lt = capLevel(eT), ls = capLevel(eS);
    // The whole-image rectangle is used by both the temporal and the spatial filters of gray; no
    // region is taken.
    const RECT16S whole{0, 0, static_cast<int16_t>(W - 1), static_cast<int16_t>(H - 1)};
    if (lt > 0)
        temporal(g, pusGray, W, H, whole, kGray, lt, eTM, eTL > 0 && eTM == eTML, 1.0f);
    if (ls < 1)
        return;
    if (eSM == PP_SDENOISE_METHOD_MF) {
        medianPP(g, pusGray, W, H, medianWindow(ls, ctrl));
    } else if (eSM == PP_SDENOISE_METHOD_BF) {
        // pusDepth is only tested for null here, not read.
        if (pusDepth) {
            unilateral3x3(g, pusGray, W, H, kGray, ls, 1.2f);
            return;
        }
        // Without a depth image: the bilateral filter with every pixel unflagged, enhanced from
        // this image's own low and weight images.
        bilateral(g, pusGray, nullptr, W, H, whole, ls, 1, 1.2f, kGray);
    } else if (eSM == PP_SDENOISE_METHOD_NLM) {
        // The gray image serves as its own joint image.
        nonLocalMeans(g, pusGray, pusGray, nullptr, W, H, whole, ls, kGray);
    }
}

}  // namespace NAMESPACE_PP
