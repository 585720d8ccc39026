/*
 * Builds a handle's table of calibration load targets from its module blocks and releases the
 * records of a single module. targetOf points each target at a block's record slot or slots, its
 * load flag and success bits, and its fixed byte count. MOD_CaliTargets fills an entry for each
 * listed module and also sets the handle's fixed count and the FPPN image pointers.
 * MOD_ReleaseCaliRecords keeps only the entries of one slot's module before releasing, then
 * relinks FPPN so its derived pointers match what the release left.
 */
#include "modules/mod_cali.h"

#include "modules/bp/mod_bp.h"
#include "modules/fpn/mod_fpn.h"
#include "modules/fppn/mod_fppn.h"
#include "modules/len/mod_len.h"
#include "modules/luma/mod_luma.h"
#include "modules/mask/mod_mask.h"
#include "modules/ofs/mod_ofs.h"
#include "modules/phasefppn/mod_phasefppn.h"
#include "modules/reg/mod_reg.h"
#include "modules/t/mod_t.h"
#include "modules/wig/mod_wig.h"

namespace NAMESPACE_CORR {

namespace {

// One record slot (modules with one record) or four (per working slot).
template <class R, class B>
CALI_TARGET<R> targetOf(void* pBlock) {
    // A block that is absent yields the default target, which loaders then skip.
    CALI_TARGET<R> t;
    B* b = MOD_Block<B>(pBlock);
    if (!b)
        return t;
    // A per-slot module stores arrays: they decay to pointers to their first element, so no
    // address is taken. A single-record module gets the addresses of its fields. Only the chosen
    // branch is compiled for each block type.
    if constexpr (std::is_array<decltype(b->pstCaliParas)>::value) {
        t.ppstCaliParas = b->pstCaliParas;
        t.pbCaliParaLoadSucc = b->pstGlbVars->bCaliParaLoadSucc;
        t.puiCaliParaLoadSuccFlag = b->pstGlbVars->uiCaliParaLoadSuccFlag;
    } else {
        t.ppstCaliParas = &b->pstCaliParas;
        t.pbCaliParaLoadSucc = &b->pstGlbVars->bCaliParaLoadSucc;
        t.puiCaliParaLoadSuccFlag = &b->pstGlbVars->uiCaliParaLoadSuccFlag;
    }
    t.puiFixBufferBytes = &b->uiFixBufferBytes;
    return t;
}

}  // namespace

void MOD_CaliTargets(GLB_BUFFERS* g, CALI_LOAD_TARGETS* t) {
    *t = CALI_LOAD_TARGETS{};
    t->stBP = targetOf<BPCaliParas_V3, BP_GLB_BUFFERS>(g->pGlbBuffer_BP);
    t->stMASK = targetOf<MaskCaliParas, MASK_GLB_BUFFERS>(g->pGlbBuffer_MASK);
    t->stLEN = targetOf<CaliParas_LenV3, LEN_GLB_BUFFERS>(g->pGlbBuffer_LEN);
    t->stT = targetOf<CaliParas_TemperatureV3, T_GLB_BUFFERS>(g->pGlbBuffer_T);
    t->stOFS = targetOf<CaliParas_OFS, OFS_GLB_BUFFERS>(g->pGlbBuffer_OFS);
    t->stFPPN = targetOf<CaliParas_FPPN_V3, FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN);
    // FPPN also exposes the shared error-image record and its loaded flag, in addition to its
    // ordinary target.
    if (FPPN_GLB_BUFFERS* f = MOD_Block<FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN)) {
        t->ppstFPPNImage = &f->pstCaliErrImage;
        t->pbHasLoadCaliErrImageMM = &f->bHasLoadCaliErrImageMM;
    }
    t->stWIG = targetOf<CaliParas_Wiggling_V3, WIG_GLB_BUFFERS>(g->pGlbBuffer_WIG);
    t->stFPN = targetOf<CaliParas_GrayFPN, FPN_GLB_BUFFERS>(g->pGlbBuffer_FPN);
    t->stLUMA = targetOf<CaliParas_GrayLuma, LUMA_GLB_BUFFERS>(g->pGlbBuffer_LUMA);
    t->stPhaseFPPN = targetOf<CaliParas_PhaseFPPN, PhaseFPPN_GLB_BUFFERS>(g->pGlbBuffer_PhaseFPPN);
    t->stREG = targetOf<CaliParas_Registration, REG_GLB_BUFFERS>(g->pGlbBuffer_REG);
    t->puiHandleFixBytes = &g->uiFixBufferBytes;
}

void MOD_LinkFPPNCaliImage(GLB_BUFFERS* g) {
    FPPN_GLB_BUFFERS* f = MOD_Block<FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN);
    if (!f)
        return;
    const CALI_FPPN_IMAGE* img = f->pstCaliErrImage;
    // Without an image record, both the plain and the smoothed pointers become null.
    f->pCaliErrImageMM = img ? img->pFPPNErrImgMM : nullptr;
    f->pCaliErrImageMMFilter = img ? img->pFPPNErrImgMMFilter : nullptr;
}

void MOD_ReleaseCaliRecords(GLB_BUFFERS* g, MOD_SLOT slot) {
    CALI_LOAD_TARGETS all;
    MOD_CaliTargets(g, &all);
    // Only the targets of this slot's module.
    CALI_LOAD_TARGETS one;
    // The handle's fixed count is copied so that a release can also reduce the handle total.
    one.puiHandleFixBytes = all.puiHandleFixBytes;
    // The slot is compared as a member pointer. A slot that matches no branch copies no module
    // entry, so only the handle count goes across.
    if (slot == &GLB_BUFFERS::pGlbBuffer_BP)
        one.stBP = all.stBP;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_MASK)
        one.stMASK = all.stMASK;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_LEN)
        one.stLEN = all.stLEN;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_T)
        one.stT = all.stT;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_OFS)
        one.stOFS = all.stOFS;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_FPPN) {
        one.stFPPN = all.stFPPN;
        one.ppstFPPNImage = all.ppstFPPNImage;
        one.pbHasLoadCaliErrImageMM = all.pbHasLoadCaliErrImageMM;
    } else if (slot == &GLB_BUFFERS::pGlbBuffer_WIG)
        one.stWIG = all.stWIG;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_FPN)
        one.stFPN = all.stFPN;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_LUMA)
        one.stLUMA = all.stLUMA;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_PhaseFPPN)
        one.stPhaseFPPN = all.stPhaseFPPN;
    else if (slot == &GLB_BUFFERS::pGlbBuffer_REG)
        one.stREG = all.stREG;
    CALI_ReleaseAll(&one);
    // The relink runs after the release so the FPPN pointers follow whatever image record the
    // release left.
    MOD_LinkFPPNCaliImage(g);
}

}  // namespace NAMESPACE_CORR
