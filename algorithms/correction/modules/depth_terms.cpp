/*
 * Fills one slot's depth-correction terms. Neutral values from the handle's dynamic buffers come
 * first; each module's own table, image or offset replaces them where that module is switched on
 * and has built it. Wiggling and FPPN entries are looked up by calibration index, and the
 * temperature offset by the working slot.
 */
#include "modules/depth_terms.h"

#include "common/corr_entry.h"
#include "modules/fppn/mod_fppn.h"
#include "modules/t/mod_t.h"
#include "modules/wig/mod_wig.h"

namespace NAMESPACE_CORR {

void CRR_GetSlotDepthTerms(const GLB_BUFFERS* g, uint8_t f, CRR_SLOT_DEPTH_TERMS* t) {
    if (!t)
        return;
    const GLB_DYN_BUFFERS* dyn = g ? g->pstGlbDynBuffers : nullptr;
    *t = CRR_SLOT_DEPTH_TERMS{};
    t->piWigLUT = dyn ? dyn->piZeroWigLUT : nullptr;
    t->iWigLUTStartMM = 0;
    t->iWigLUTLen = 10;
    t->piFPPNErrImage = dyn ? dyn->piZeroImg : nullptr;
    // A null handle or a slot above 3 keeps the neutral terms.
    if (!g || !g->pstGlbFixVars || f > 3)
        return;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const int c = CRR_CaliIndex(v->ucEBD2CaliFreqID[f]);

    if (const WIG_GLB_BUFFERS* w = MOD_Block<WIG_GLB_BUFFERS>(g->pGlbBuffer_WIG);
        w && w->pstGlbVars && w->pstGlbVars->bEnableCorrect) {
        // The table, start and length are replaced together so they always belong to one LUT. The
        // recording target below is set whenever wiggling is on, even without a LUT.
        if (w->pstGlbVars->bHasLUTCreated[c] && w->piLUTErrLSB[c]) {
            t->piWigLUT = w->piLUTErrLSB[c];
            t->iWigLUTStartMM = w->iStep1mmLUTXStartMM[c];
            t->iWigLUTLen = w->iStep1mmLUTLen[c];
        }
        t->piWigCorrErrImage = w->piWigCorrErrImageLSB[c];
        if (f == v->ucFusionBaseFreqID)
            t->piBaseFreqDepthBeforeWig = w->piBaseFreqDepthLSBBeforeWigCorr;
    }
    if (const FPPN_GLB_BUFFERS* p = MOD_Block<FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN);
        p && p->pstGlbVars && p->pstGlbVars->bEnableCorrect &&
        p->pstGlbVars->bHasErrImgCreated[c] && p->piErrImageLSB32I[c])
        t->piFPPNErrImage = p->piErrImageLSB32I[c];
    // The T entry leaves 0 behind when its precalculation for the slot did not succeed.
    if (const T_GLBVAR* tv = MOD_Vars<T_GLB_BUFFERS>(g->pGlbBuffer_T); tv && tv->bEnableCorrect)
        t->sTempOffset = tv->sThisTempOffsetLSB[f];
}

}  // namespace NAMESPACE_CORR
