/*
 * Sets up the auto-exposure block, which has no image-sized buffers. It gets defaults at
 * initialisation, and the dynamic configuration later supplies its window and thresholds.
 */
#include "modules/mod_ae.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(AE)

// No image-sized buffers yet.
size_t AE_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void AE_InitGlbVars(GLB_BUFFERS* g) {
    AE_GLBVAR* v = MOD_Vars<AE_GLB_BUFFERS>(g ? g->pGlbBuffer_AE : nullptr);
    if (!v)
        return;
    *v = AE_GLBVAR{};
    v->bEnableInitOnce = 1;
    // Defaults: over-exposure phase threshold 240, gray threshold 2000, optimal amplitude 200; the
    // contrast threshold stays at 0 from the value-initialisation.
    v->usOverExposurePhaseThres = 240;
    v->usOverExposureGrayThres = 2000;
    v->usOptimalAmpl = 200;
}

void AE_ApplyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d) {
    AE_GLBVAR* v = MOD_Vars<AE_GLB_BUFFERS>(g->pGlbBuffer_AE);
    if (!v)
        return;
    // The window is not range-checked; a bound above 32767 reads back negative.
    v->rsAERoiRect.sXL = static_cast<int16_t>(d->usAERoiXMin);
    v->rsAERoiRect.sYT = static_cast<int16_t>(d->usAERoiYMin);
    v->rsAERoiRect.sXR = static_cast<int16_t>(d->usAERoiXMax);
    v->rsAERoiRect.sYB = static_cast<int16_t>(d->usAERoiYMax);
    // The gray threshold is not set by the dynamic configuration, so it keeps its value from
    // initialisation.
    v->usOverExposurePhaseThres = d->usAEOverExposureThres;
    v->usOptimalAmpl = d->usAEOptAmpThres;
    v->usContrastThres = d->usAEContrast;
}

}  // namespace NAMESPACE_CORR
