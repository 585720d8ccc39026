/*
 * Sets up the lens block, which has no image-sized buffers. Initialisation switches correction,
 * filling and cutting on, makes the last-frame copies match, and sets a bilinear coefficient shift
 * of 7 and a zoom of 1.0. The dynamic configuration later overrides only the fill and cut
 * switches.
 */
#include "modules/mod_len.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(LEN)

// No image-sized buffers yet.
size_t LEN_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void LEN_InitGlbVars(GLB_BUFFERS* g) {
    LEN_GLBVAR* v = MOD_Vars<LEN_GLB_BUFFERS>(g ? g->pGlbBuffer_LEN : nullptr);
    if (!v)
        return;
    *v = LEN_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->fFOVZoomCoef = 1.0f;
    v->bEnableCorrect = 1;
    v->bEnableFillUnvalidPixels = 1;
    v->bEnableCutUnvalidPixels = 1;
    v->bEnableFillUnvalidPixels_LastFrame = 1;
    v->bEnableCutUnvalidPixels_LastFrame = 1;
    v->ucIntBilinearCoefLeftShift = 7;
}

void LEN_ApplyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d) {
    if (LEN_GLBVAR* v = MOD_Vars<LEN_GLB_BUFFERS>(g->pGlbBuffer_LEN)) {
        // Only the current switches are written; the last-frame copies keep their earlier values,
        // so the two can differ after a change.
        v->bEnableFillUnvalidPixels = d->ucEnableLenFillInvalidPixels;
        v->bEnableCutUnvalidPixels = d->ucEnableLenCutInalidPixels;
    }
}

}  // namespace NAMESPACE_CORR
