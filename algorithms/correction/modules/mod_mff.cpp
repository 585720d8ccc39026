/*
 * Gives the multi-frequency fusion block no image-sized buffers and sets defaults of 4000 mm and
 * 0.3 periods. The dynamic configuration later writes both values straight into the variables, and
 * does nothing while the block has no variables.
 */
#include "modules/mod_mff.h"

namespace NAMESPACE_CORR {

CORR_DEFINE_MODULE_BLOCK_OPS(MFF)

// No image-sized buffers yet.
size_t MFF_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void MFF_InitGlbVars(GLB_BUFFERS* g) {
    MFF_GLBVAR* v = MOD_Vars<MFF_GLB_BUFFERS>(g ? g->pGlbBuffer_MFF : nullptr);
    if (!v)
        return;
    *v = MFF_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->usPresetMaxDist = 4000;
    v->fFusionErrorExpandMinTsh = 0.3f;
}

void MFF_ApplyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d) {
    if (MFF_GLBVAR* v = MOD_Vars<MFF_GLB_BUFFERS>(g->pGlbBuffer_MFF)) {
        v->usPresetMaxDist = d->usPresetMaxDist;
        v->fFusionErrorExpandMinTsh = d->fFusionErrorExpandMinTsh;
    }
}

}  // namespace NAMESPACE_CORR
