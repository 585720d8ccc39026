/*
 * Gives the phase FPPN block no image-sized buffers and initialises it with the shared
 * per-frequency initialiser.
 */
#include "modules/mod_phasefppn.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(PhaseFPPN)

// No image-sized buffers yet.
size_t PhaseFPPN_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void PhaseFPPN_InitGlbVars(GLB_BUFFERS* g) {
    MOD_InitPerFreqCorrection(
        MOD_Vars<PhaseFPPN_GLB_BUFFERS>(g ? g->pGlbBuffer_PhaseFPPN : nullptr));
}

}  // namespace NAMESPACE_CORR
