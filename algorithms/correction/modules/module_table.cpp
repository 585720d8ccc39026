#include "modules/module_table.h"

#include "common/corr_entry.h"
#include "modules/crr_inparas.h"

#include "modules/bp/mod_bp.h"
#include "modules/cd/mod_cd.h"
#include "modules/cpc/mod_cpc.h"
#include "modules/fpn/mod_fpn.h"
#include "modules/fppn/mod_fppn.h"
#include "modules/len/mod_len.h"
#include "modules/luma/mod_luma.h"
#include "modules/mask/mod_mask.h"
#include "modules/mff/mod_mff.h"
#include "modules/ofs/mod_ofs.h"
#include "modules/phasefppn/mod_phasefppn.h"
#include "modules/wig/mod_wig.h"

namespace NAMESPACE_CORR {

// The table: the rows of the list, each defined in its module's folder. Constant-initialised
// (addresses only), so it is complete before any code runs.
#define CORR_MODULE_ROW_PTR(P) &kModRow_##P,
const CORR_MODULE* const kCorrModules[] = {CORR_MODULES(CORR_MODULE_ROW_PTR)};
#undef CORR_MODULE_ROW_PTR
const size_t kCorrModulesNum = sizeof kCorrModules / sizeof kCorrModules[0];

const CORR_MODULE* MOD_Find(MOD_SLOT pSlot) {
    for (const CORR_MODULE* m : kCorrModules) {
        if (m->pSlot == pSlot)
            return m;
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
    for (const CORR_MODULE* m : kCorrModules) {
        if (!MOD_IsPresent(*m, g->pstGlbFixVars))
            continue;
        if (!m->pfAllocateFix(g) && m->bRequired)
            ok = false;
    }
    return ok;
}

void MOD_InitVarsAll(GLB_BUFFERS* g) {
    for (const CORR_MODULE* m : kCorrModules)
        m->pfInitVars(g);  // an absent block is left alone
}

void MOD_AllocateDynAll(GLB_BUFFERS* g) {
    for (const CORR_MODULE* m : kCorrModules) {
        // A module of the dynamic group without a switch always holds its buffers; it finds
        // them missing (and does without, or fails its frames) when they cannot be had.
        BBOOL* on = MOD_Switch(g, *m);
        if (m->eGroup != MOD_GROUP_DYN || !(g->*m->pSlot))
            continue;
        if (!m->pfSwitch)
            m->pfAllocateDyn(g);
        else if (on && *on && !m->pfAllocateDyn(g))
            *on = 0;
    }
}

bool MOD_ApplyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d) {
    bool ok = true;
    for (const CORR_MODULE* m : kCorrModules) {
        BBOOL* on = MOD_Switch(g, *m);
        if (on && m->pDynSwitch) {
            const BBOOL want = d->*m->pDynSwitch;
            if (m->eGroup == MOD_GROUP_FIX) {
                *on = want;
            } else if (!want) {
                *on = 0;
                m->pfReleaseDyn(g);
            } else if (m->pfAllocateDyn(g)) {
                *on = 1;  // its buffers exist: only now may the module run
            } else {
                *on = 0;
                ok = false;
            }
        }
        if (m->pfApplyDynParas)
            m->pfApplyDynParas(g, d);
    }
    return ok;
}

void MOD_ReleaseAllBlocks(GLB_BUFFERS* g) {
    for (const CORR_MODULE* m : kCorrModules)
        m->pfReleaseAll(g);
}

namespace {

// Tables of the calibration indices the slots use (allocated once, counted as dynamic bytes);
// the wiggling recordings only with two or more frequencies. A table that cannot be allocated
// stays null and its module reports it.
// False when a table could not be allocated (its module would skip its correction).
bool allocDepthTables(GLB_BUFFERS* g) {
    bool ok = true;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const int nf = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    OFS_GLB_BUFFERS* o = MOD_Block<OFS_GLB_BUFFERS>(g->pGlbBuffer_OFS);
    FPPN_GLB_BUFFERS* p = MOD_Block<FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN);
    WIG_GLB_BUFFERS* w = MOD_Block<WIG_GLB_BUFFERS>(g->pGlbBuffer_WIG);
    for (int f = 0; f < nf; ++f) {
        const int c = CRR_CaliIndex(v->ucEBD2CaliFreqID[f]);
        if (o && o->pstCaliParas[f])
            ok &= nullptr !=
                  MOD_TableAlloc(g, &o->uiDynBufferBytes, &o->piOffsetErrLSB[c], kOfsTableLen);
        if (p && p->pstCaliParas[f]) {
            ok &= nullptr !=
                  MOD_TableAlloc(g, &p->uiDynBufferBytes, &p->piErrImageLSB32I[c], kFppnTableLen);
            ok &= nullptr != MOD_TableAlloc(g, &p->uiDynBufferBytes, &p->piErrImageLSB32I_Filter[c],
                                            kFppnTableLen);
        }
        if (w && w->pstCaliParas[f]) {
            ok &= nullptr !=
                  MOD_TableAlloc(g, &w->uiDynBufferBytes, &w->piLUTErrLSB[c], size_t(kWigLUTLen));
            if (nf >= 2)
                ok &= nullptr != MOD_TableAlloc(g, &w->uiDynBufferBytes,
                                                &w->piWigCorrErrImageLSB[c], kWigImageLen);
        }
    }
    if (w && nf >= 2)
        ok &= nullptr != MOD_TableAlloc(g, &w->uiDynBufferBytes,
                                        &w->piBaseFreqDepthLSBBeforeWigCorr, kWigImageLen);
    PhaseFPPN_GLB_BUFFERS* ph = MOD_Block<PhaseFPPN_GLB_BUFFERS>(g->pGlbBuffer_PhaseFPPN);
    if (ph)
        ok &= nullptr !=
              MOD_TableAlloc(g, &ph->uiDynBufferBytes, &ph->usPhaseFPPN, kPhaseFppnTableLen);
    return ok;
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
    bool tables = true;
    if (iMaxFreqMHz > 0 && nf >= 1) {
        tables = allocDepthTables(g);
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
    return cdFlag == CD_SUCCESS && tables;
}

void MOD_MarkNoCaliData(GLB_BUFFERS* g) {
    for (const CORR_MODULE* m : kCorrModules) {
        if (m->pfMarkNoCaliData)
            m->pfMarkNoCaliData(g->*m->pSlot);
    }
}

void MOD_SetCaliCorrPixelMode(GLB_BUFFERS* g, CALI_CORR_PIXEL_MODE eMode) {
    for (const CORR_MODULE* m : kCorrModules) {
        if (m->pfSetCaliCorrPixelMode)
            m->pfSetCaliCorrPixelMode(g->*m->pSlot, eMode);
    }
}

void MOD_SetCoorMap(GLB_BUFFERS* g, const COOR_MAP* pstMap) {
    for (const CORR_MODULE* m : kCorrModules) {
        if (m->pfSetCoorMap)
            m->pfSetCoorMap(g->*m->pSlot, pstMap);
    }
}

void MOD_RunAt(GLB_BUFFERS* g, MOD_RUN_POINT ePoint, const MOD_FRAME* pstFrame) {
    for (const CORR_MODULE* m : kCorrModules) {
        if (m->pfRunAt && g->*m->pSlot)
            m->pfRunAt(g, ePoint, pstFrame);
    }
}

void MOD_ResetFrameState(GLB_BUFFERS* g) {
    if (BP_GLBVAR* v = MOD_Vars<BP_GLB_BUFFERS>(g->pGlbBuffer_BP))
        v->bHasThisFrmInitOnce = 0;
    if (LEN_GLBVAR* v = MOD_Vars<LEN_GLB_BUFFERS>(g->pGlbBuffer_LEN))
        v->bHasThisFrmInitOnce = 0;
}

}  // namespace NAMESPACE_CORR
