#include "modules/module_table.h"

#include "common/corr_entry.h"
#include "modules/crr_inparas.h"

#include "modules/ae/mod_ae.h"
#include "modules/bp/mod_bp.h"
#include "modules/cc/mod_cc.h"
#include "modules/cd/mod_cd.h"
#include "modules/cpc/mod_cpc.h"
#include "modules/dbg/mod_dbg.h"
#include "modules/dmb/mod_dmb.h"
#include "modules/fpn/mod_fpn.h"
#include "modules/fppn/mod_fppn.h"
#include "modules/len/mod_len.h"
#include "modules/luma/mod_luma.h"
#include "modules/mask/mod_mask.h"
#include "modules/mff/mod_mff.h"
#include "modules/ofs/mod_ofs.h"
#include "modules/pdp/mod_pdp.h"
#include "modules/phasefppn/mod_phasefppn.h"
#include "modules/reg/mod_reg.h"
#include "modules/sda/mod_sda.h"
#include "modules/t/mod_t.h"
#include "modules/wb/mod_wb.h"
#include "modules/wig/mod_wig.h"

namespace NAMESPACE_CORR {

namespace {

// Row parts generated from a module's records; each needs the named field in its variables.
template <class B, auto Member>
BBOOL* switchOf(void* p) {
    MOD_VarsOf<B>* v = MOD_Vars<B>(p);
    return v ? &(v->*Member) : nullptr;
}
// Per-frequency modules keep one load result per working slot.
template <class B>
void markNoCali(void* p) {
    if (MOD_VarsOf<B>* v = MOD_Vars<B>(p)) {
        std::memset(&v->bCaliParaLoadSucc, 0, sizeof v->bCaliParaLoadSucc);
        std::memset(&v->uiCaliParaLoadSuccFlag, 0, sizeof v->uiCaliParaLoadSuccFlag);
    }
}
template <class B>
void setPixelMode(void* p, CALI_CORR_PIXEL_MODE e) {
    if (MOD_VarsOf<B>* v = MOD_Vars<B>(p))
        v->eCaliCorrPixelMode = e;
}
template <class B>
void setCoorMap(void* p, const COOR_MAP* m) {
    if (MOD_VarsOf<B>* v = MOD_Vars<B>(p))
        v->pstCoorMap = m;
}
template <class B>
constexpr MOD_GROUP groupOf() {
    return MOD_HasImageBuffers<B>() ? MOD_GROUP_DYN : MOD_GROUP_FIX;
}

}  // namespace

// Name, prefix, slot and group of module P.
#define MOD_ID(P, name) name, #P, &GLB_BUFFERS::pGlbBuffer_##P, groupOf<P##_GLB_BUFFERS>()
// Byte counts and the five operations of module P.
#define MOD_OPS(P)                                                                  \
    MOD_FixBytes<P##_GLB_BUFFERS>(), P##_DynBufferBytes, P##_AllocateFixGlbBuffers, \
        P##_InitGlbVars, P##_AllocateDynGlbBuffers, P##_ReleaseDynBuffers, P##_ReleaseGlbBuffers
#define MOD_SWITCH(P, field) switchOf<P##_GLB_BUFFERS, &P##_GLBVAR::field>
#define MOD_CALI(P) markNoCali<P##_GLB_BUFFERS>
#define MOD_MODE(P) setPixelMode<P##_GLB_BUFFERS>
#define MOD_MAP(P) setCoorMap<P##_GLB_BUFFERS>
#define DYN(field) &CORR_DYNPARA::field

// clang-format off
const CORR_MODULE kCorrModules[] = {
//   name, prefix, slot, group                       presence         required  dynamic switch                 switch in the variables                 further parameters  calibration    relation       map                 bytes, operations
    {MOD_ID(CD, "depth calculation"),               MOD_ALWAYS,      1, nullptr,                        nullptr,                                 nullptr,           nullptr,         nullptr,        nullptr,            MOD_OPS(CD)},
    {MOD_ID(BP, "bad pixels"),                      MOD_ALWAYS,      1, DYN(ucEnableCorrBP),            MOD_SWITCH(BP, bEnableCorrect),          nullptr,           MOD_CALI(BP),    MOD_MODE(BP),   nullptr,            MOD_OPS(BP)},
    {MOD_ID(MASK, "mask"),                          MOD_ALWAYS,      1, DYN(ucEnableCorrMask),          MOD_SWITCH(MASK, bEnableCorrect),        nullptr,           MOD_CALI(MASK),  MOD_MODE(MASK), MOD_MAP(MASK),      MOD_OPS(MASK)},
    {MOD_ID(LEN, "lens"),                           MOD_ALWAYS,      1, DYN(ucEnableCorrLen),           MOD_SWITCH(LEN, bEnableCorrect),         LEN_ApplyDynParas, MOD_CALI(LEN),   MOD_MODE(LEN),  MOD_MAP(LEN),       MOD_OPS(LEN)},
    {MOD_ID(T, "temperature"),                      MOD_ALWAYS,      1, DYN(ucEnableCorrT),             MOD_SWITCH(T, bEnableCorrect),           nullptr,           MOD_CALI(T),     nullptr,        nullptr,            MOD_OPS(T)},
    {MOD_ID(FPPN, "fixed phase pattern noise"),     MOD_ALWAYS,      1, DYN(ucEnableCorrFPPN),          MOD_SWITCH(FPPN, bEnableCorrect),        nullptr,           MOD_CALI(FPPN),  MOD_MODE(FPPN), MOD_MAP(FPPN),      MOD_OPS(FPPN)},
    {MOD_ID(WIG, "wiggling"),                       MOD_ALWAYS,      1, DYN(ucEnableCorrWig),           MOD_SWITCH(WIG, bEnableCorrect),         nullptr,           MOD_CALI(WIG),   MOD_MODE(WIG),  MOD_MAP(WIG),       MOD_OPS(WIG)},
    {MOD_ID(FPN, "gray fixed pattern noise"),       MOD_ALWAYS,      1, DYN(ucEnableCorrFPN),           MOD_SWITCH(FPN, bEnableCorrect),         nullptr,           MOD_CALI(FPN),   MOD_MODE(FPN),  MOD_MAP(FPN),       MOD_OPS(FPN)},
    {MOD_ID(LUMA, "luminance shading"),             MOD_ALWAYS,      0, DYN(ucEnableCorrLUMA),          MOD_SWITCH(LUMA, bEnableCorrect),        nullptr,           MOD_CALI(LUMA),  MOD_MODE(LUMA), MOD_MAP(LUMA),      MOD_OPS(LUMA)},
    {MOD_ID(OFS, "offset"),                         MOD_ALWAYS,      1, DYN(ucEnableCorrOFS),           MOD_SWITCH(OFS, bEnableCorrect),         nullptr,           MOD_CALI(OFS),   MOD_MODE(OFS),  MOD_MAP(OFS),       MOD_OPS(OFS)},
    {MOD_ID(PhaseFPPN, "phase FPPN"),               MOD_TWO_PHASES,  0, nullptr,                        MOD_SWITCH(PhaseFPPN, bEnableCorrect),   nullptr,           MOD_CALI(PhaseFPPN), MOD_MODE(PhaseFPPN), MOD_MAP(PhaseFPPN), MOD_OPS(PhaseFPPN)},
    {MOD_ID(MFF, "multi-frequency fusion"),         MOD_MULTI_FREQ,  1, nullptr,                        nullptr,                                 MFF_ApplyDynParas, nullptr,         nullptr,        nullptr,            MOD_OPS(MFF)},
    {MOD_ID(SDA, "single-frequency de-aliasing"),   MOD_SINGLE_FREQ, 1, DYN(ucEnableCorrSingleDepth),   MOD_SWITCH(SDA, bEnableCorrSingleDepth), nullptr,           nullptr,         nullptr,        nullptr,            MOD_OPS(SDA)},
    {MOD_ID(CC, "confidence"),                      MOD_ALWAYS,      1, nullptr,                        nullptr,                                 nullptr,           nullptr,         nullptr,        nullptr,            MOD_OPS(CC)},
    {MOD_ID(CPC, "point cloud"),                    MOD_POINT_CLOUD, 1, nullptr,                        nullptr,                                 nullptr,           nullptr,         nullptr,        nullptr,            MOD_OPS(CPC)},
    {MOD_ID(AE, "auto exposure"),                   MOD_ALWAYS,      1, DYN(ucEnableAE),                MOD_SWITCH(AE, bEnableCorrect),          AE_ApplyDynParas,  nullptr,         nullptr,        nullptr,            MOD_OPS(AE)},
    {MOD_ID(REG, "registration"),                   MOD_ALWAYS,      1, DYN(ucEnableRegistration),      MOD_SWITCH(REG, bEnableRegistration),    nullptr,           MOD_CALI(REG),   MOD_MODE(REG),  MOD_MAP(REG),       MOD_OPS(REG)},
    {MOD_ID(DMB, "de-motion-blur"),                 MOD_ALWAYS,      0, DYN(ucEnableDeMotionBlur),      MOD_SWITCH(DMB, bEnableDeMotionBlur),    nullptr,           nullptr,         nullptr,        nullptr,            MOD_OPS(DMB)},
    {MOD_ID(WB, "abnormal-point detection"),        MOD_ALWAYS,      1, nullptr,                        MOD_SWITCH(WB, bEnableWBDetect),         nullptr,           nullptr,         nullptr,        nullptr,            MOD_OPS(WB)},
    {MOD_ID(DBG, "diagnostics"),                    MOD_ALWAYS,      1, nullptr,                        nullptr,                                 nullptr,           nullptr,         nullptr,        nullptr,            MOD_OPS(DBG)},
    {MOD_ID(PDP, "phase-difference processing"),    MOD_ALWAYS,      1, DYN(ucEnableDeALI),             MOD_SWITCH(PDP, bEnablePhaseProcess),    nullptr,           nullptr,         nullptr,        PDP_SetCoorMap,     MOD_OPS(PDP)},
};
// clang-format on
const size_t kCorrModulesNum = sizeof kCorrModules / sizeof kCorrModules[0];

#undef MOD_ID
#undef MOD_OPS
#undef MOD_SWITCH
#undef MOD_CALI
#undef MOD_MODE
#undef MOD_MAP
#undef DYN

const CORR_MODULE* MOD_Find(MOD_SLOT pSlot) {
    for (const CORR_MODULE& m : kCorrModules) {
        if (m.pSlot == pSlot)
            return &m;
    }
    return nullptr;
}

bool MOD_IsPresent(const CORR_MODULE& m, const GLB_FIXVAR* v) {
    switch (m.ePresence) {
        case MOD_TWO_PHASES:
            return v->ucDepthPhaseNum == 2;
        case MOD_MULTI_FREQ:
            return v->ucModFreqsNum >= 2;
        case MOD_SINGLE_FREQ:
            return v->ucModFreqsNum == 1;
        case MOD_POINT_CLOUD:
            return v->ucEnableCalcPointCloud != 0;
        case MOD_ALWAYS:
            break;
    }
    return true;
}

BBOOL* MOD_Switch(const GLB_BUFFERS* g, const CORR_MODULE& m) {
    return m.pfSwitch ? m.pfSwitch(g->*m.pSlot) : nullptr;
}

bool MOD_AllocateFixAll(GLB_BUFFERS* g) {
    bool ok = true;
    for (const CORR_MODULE& m : kCorrModules) {
        if (!MOD_IsPresent(m, g->pstGlbFixVars))
            continue;
        if (!m.pfAllocateFix(g) && m.bRequired)
            ok = false;
    }
    return ok;
}

void MOD_InitVarsAll(GLB_BUFFERS* g) {
    for (const CORR_MODULE& m : kCorrModules)
        m.pfInitVars(g);  // an absent block is left alone
}

void MOD_AllocateDynAll(GLB_BUFFERS* g) {
    for (const CORR_MODULE& m : kCorrModules) {
        // A module of the dynamic group without a switch always holds its buffers; it finds
        // them missing (and does without, or fails its frames) when they cannot be had.
        BBOOL* on = MOD_Switch(g, m);
        if (m.eGroup != MOD_GROUP_DYN || !(g->*m.pSlot))
            continue;
        if (!m.pfSwitch)
            m.pfAllocateDyn(g);
        else if (on && *on && !m.pfAllocateDyn(g))
            *on = 0;
    }
}

bool MOD_ApplyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d) {
    bool ok = true;
    for (const CORR_MODULE& m : kCorrModules) {
        BBOOL* on = MOD_Switch(g, m);
        if (on && m.pDynSwitch) {
            const BBOOL want = d->*m.pDynSwitch;
            if (m.eGroup == MOD_GROUP_FIX) {
                *on = want;
            } else if (!want) {
                *on = 0;
                m.pfReleaseDyn(g);
            } else if (m.pfAllocateDyn(g)) {
                *on = 1;  // its buffers exist: only now may the module run
            } else {
                *on = 0;
                ok = false;
            }
        }
        if (m.pfApplyDynParas)
            m.pfApplyDynParas(g, d);
    }
    return ok;
}

void MOD_ReleaseAllBlocks(GLB_BUFFERS* g) {
    for (const CORR_MODULE& m : kCorrModules)
        m.pfReleaseAll(g);
}

namespace {

// Tables of the calibration indices the slots use (allocated once, counted as dynamic bytes);
// the wiggling recordings only with two or more frequencies. A table that cannot be allocated
// stays null and its module reports it.
void allocDepthTables(GLB_BUFFERS* g) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const int nf = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    OFS_GLB_BUFFERS* o = MOD_Block<OFS_GLB_BUFFERS>(g->pGlbBuffer_OFS);
    FPPN_GLB_BUFFERS* p = MOD_Block<FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN);
    WIG_GLB_BUFFERS* w = MOD_Block<WIG_GLB_BUFFERS>(g->pGlbBuffer_WIG);
    for (int f = 0; f < nf; ++f) {
        const int c = CRR_CaliIndex(v->ucEBD2CaliFreqID[f]);
        if (o && o->pstCaliParas[f])
            MOD_TableAlloc(g, &o->uiDynBufferBytes, &o->piOffsetErrLSB[c], kOfsTableLen);
        if (p && p->pstCaliParas[f]) {
            MOD_TableAlloc(g, &p->uiDynBufferBytes, &p->piErrImageLSB32I[c], kFppnTableLen);
            MOD_TableAlloc(g, &p->uiDynBufferBytes, &p->piErrImageLSB32I_Filter[c], kFppnTableLen);
        }
        if (w && w->pstCaliParas[f]) {
            MOD_TableAlloc(g, &w->uiDynBufferBytes, &w->piLUTErrLSB[c], size_t(kWigLUTLen));
            if (nf >= 2)
                MOD_TableAlloc(g, &w->uiDynBufferBytes, &w->piWigCorrErrImageLSB[c], kWigImageLen);
        }
    }
    if (w && nf >= 2)
        MOD_TableAlloc(g, &w->uiDynBufferBytes, &w->piBaseFreqDepthLSBBeforeWigCorr, kWigImageLen);
    PhaseFPPN_GLB_BUFFERS* ph = MOD_Block<PhaseFPPN_GLB_BUFFERS>(g->pGlbBuffer_PhaseFPPN);
    if (ph)
        MOD_TableAlloc(g, &ph->uiDynBufferBytes, &ph->usPhaseFPPN, kPhaseFppnTableLen);
}

// The set-up has no frame: the per-frame checks run with a stand-in image.
int32_t gStandInImage;
uint16_t gStandInImage16;

// Init and precalculation of the pixel and gray corrections (bad pixels, lens, mask, FPN,
// LUMA), each only when its init succeeded.
void precalcPixelModules(GLB_BUFFERS* g) {
    if (g->pGlbBuffer_BP) {
        BP_INPARAS in;
        CRR_SetCorrectInParasBP(g, 1, 0, &in);
        if (BP_InitEachFrame(&gStandInImage16, &in) == 0 && BP_InitOnce(&in) == 0)
            BP_PreCalculate(&in);
    }
    if (g->pGlbBuffer_LEN) {
        LEN_INPARAS in;
        CRR_SetCorrectInParasLen(g, 0, &in);
        if (LEN_InitEachFrame(&gStandInImage16, &in) == 0 && LEN_InitOnce(&in) == 0)
            LEN_PreCalculate(&in);
    }
    if (g->pGlbBuffer_MASK) {
        MASK_INPARAS in;
        CRR_SetCorrectInParasMASK(g, &in);
        MASK_PreCalculate(&in);
    }
    if (g->pGlbBuffer_FPN) {
        FPN_INPARAS in;
        CRR_SetCorrectInParasFPN(g, 0, &in);
        if (FPN_InitEachFrame(&gStandInImage16, &in) == 0 && FPN_InitOnce(&in) == 0)
            FPN_PreCalculate(&in);
    }
    if (g->pGlbBuffer_LUMA) {
        LUMA_INPARAS in;
        CRR_SetCorrectInParasLUMA(g, 0, &in);
        if (LUMA_InitEachFrame(&gStandInImage16, &in) == 0 && LUMA_InitOnce(&in) == 0)
            LUMA_PreCalculate(&in);
    }
}

}  // namespace

bool MOD_PrecalcAll(GLB_BUFFERS* g, int32_t iMaxFreqMHz) {
    CD_GLBVAR* cd = MOD_Vars<CD_GLB_BUFFERS>(g->pGlbBuffer_CD);
    if (!cd)
        return false;
    // The distance table is built once (later calls find bEnableInitOnce = 0); a missing table
    // buffer only leaves bHasAtan2LutCreated = 0, which every frame then reports.
    uint32_t cdFlag = 0;
    CD_InitOnce(g->pGlbBuffer_CD, &cdFlag, nullptr);
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const int nf = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    if (iMaxFreqMHz > 0 && nf >= 1) {
        allocDepthTables(g);
        // Each module's precalculation runs only when its checks and set-up succeeded; a failure
        // here leaves the module to report itself on the frames.
        for (uint8_t f = 0; f < nf; ++f) {
            WigglingCorrectInputParas in;
            CRR_SetCorrectInParasWig(g, f, 0, 0, -1, &in);
            if (WIG_InitEachFrame(&gStandInImage, &in) == 0 && WIG_InitOnce(&in) == 0)
                WIG_PreCalculate(&in);
        }
        for (uint8_t f = 0; f < nf; ++f) {
            OffsetCorrectInputParas in;
            CRR_SetCorrectInParasOFS(g, f, 0, 0, -1, &in);
            if (OFS_InitEachFrame(&gStandInImage, &in) == 0 && OFS_InitOnce(&in) == 0)
                OFS_PreCalculate(&in);
        }
        for (uint8_t f = 0; f < nf; ++f) {
            FPPNCorrectInputParas in;
            CRR_SetCorrectInParasFPPN(g, f, 0, 0, -1, &in);
            if (FPPN_InitEachFrame(&gStandInImage, &in) == 0 && FPPN_InitOnce(&in) == 0)
                FPPN_PreCalculate(&in);
        }
    }
    MFF_PrecalcOnce(g, iMaxFreqMHz);
    precalcPixelModules(g);
    if (g->pGlbBuffer_PhaseFPPN) {
        PhaseFPPNCorrectInputParas in;
        CRR_SetCorrectInParasPhaseFPPN(g, 0, &in);
        if (PHASE_FPPN_InitEachFrame(&in) == 0 && PHASE_FPPN_InitOnce(&in) == 0)
            PHASE_FPPN_PreCalculate(&in);
    }
    // The point-cloud map is built by the first point cloud after this.
    if (CPC_GLBVAR* cpc = MOD_Vars<CPC_GLB_BUFFERS>(g->pGlbBuffer_CPC))
        cpc->bEnableInitOnce = 1;
    return cdFlag == CD_SUCCESS;
}

void MOD_MarkNoCaliData(GLB_BUFFERS* g) {
    for (const CORR_MODULE& m : kCorrModules) {
        if (m.pfMarkNoCaliData)
            m.pfMarkNoCaliData(g->*m.pSlot);
    }
}

void MOD_SetCaliCorrPixelMode(GLB_BUFFERS* g, CALI_CORR_PIXEL_MODE eMode) {
    for (const CORR_MODULE& m : kCorrModules) {
        if (m.pfSetCaliCorrPixelMode)
            m.pfSetCaliCorrPixelMode(g->*m.pSlot, eMode);
    }
}

void MOD_SetCoorMap(GLB_BUFFERS* g, const COOR_MAP* pstMap) {
    for (const CORR_MODULE& m : kCorrModules) {
        if (m.pfSetCoorMap)
            m.pfSetCoorMap(g->*m.pSlot, pstMap);
    }
}

void MOD_ResetFrameState(GLB_BUFFERS* g) {
    if (BP_GLBVAR* v = MOD_Vars<BP_GLB_BUFFERS>(g->pGlbBuffer_BP))
        v->bHasThisFrmInitOnce = 0;
    if (LEN_GLBVAR* v = MOD_Vars<LEN_GLB_BUFFERS>(g->pGlbBuffer_LEN))
        v->bHasThisFrmInitOnce = 0;
}

}  // namespace NAMESPACE_CORR
