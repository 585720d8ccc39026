/*
 * Keeps one table row per module and drives every module's buffers through it. Each row pairs a
 * handle slot, a member pointer into GLB_BUFFERS, with adapters over that module's own allocate,
 * init, release and byte-count functions. PP_AllocateModuleRecords fills the slots,
 * PP_SyncModuleBuffers then adds or drops each module's dynamic buffers to match the settings, and
 * PP_ReleaseModules frees them. Each of the three ends with PP_UpdateByteCounts, so the handle's
 * byte totals follow every change. The sync reads the init size from pstGlbFixVars, so the fixed
 * variables must exist before it runs.
 */
#include "common/pp_modules.h"

#include "cc/cc.h"
#include "common/dbg.h"
#include "common/pp_buffers.h"
#include "cpc/cpc.h"
#include "denoise/bf.h"
#include "denoise/fir.h"
#include "denoise/mf.h"
#include "denoise/nlm.h"
#include "gm/gm.h"
#include "rdo/rdo.h"

namespace NAMESPACE_PP {

namespace {

// True when the depth or the gray path has a level above 0 with method m; e.g. depth level 0 and
// gray level 2, both with BF, gives true for BF.
bool spatial(const PP_DYNPARA& d, PP_SDENOISE_METHOD m) {
    return (d.eSDenoiseLvl_Depth > 0 && d.eSDenoiseMethod_Depth == m) ||
           (d.eSDenoiseLvl_Gray > 0 && d.eSDenoiseMethod_Gray == m);
}
bool temporal(const PP_DYNPARA& d, PP_TDENOISE_METHOD m) {
    return (d.eTDenoiseLvl_Depth > 0 && d.eTDenoiseMethod_Depth == m) ||
           (d.eTDenoiseLvl_Gray > 0 && d.eTDenoiseMethod_Gray == m);
}

// A null record counts as zero bytes, so an empty slot adds nothing to the totals and reads as
// having no dynamic buffers.
template <typename REC>
uint32_t fixBytes(const void* p) {
    return p ? static_cast<const REC*>(p)->uiFixBufferBytes : 0;
}
template <typename REC>
uint32_t dynBytes(const void* p) {
    return p ? static_cast<const REC*>(p)->uiDynBufferBytes : 0;
}

// One row per module; the operations adapt each module's own signatures.
#define PP_ROW(NAME, REC, NEED, ALLOC_DYN)                                      \
    PP_MODULE_DESC {                                                            \
#NAME, &GLB_BUFFERS::pGlbBuffer_##NAME, NEED, fixBytes<REC>, dynBytes<REC>,   \
            []() -> void* { return NAME##_AllocateFixGlbBuffers(); },                 \
            [](void* p) { NAME##_InitGlbVars(static_cast<REC*>(p)); },                \
            [](void* p, int w, int h, GLB_DYN_BUFFERS* d) -> bool {                   \
                (void)w, (void)h, (void)d;                                            \
                return ALLOC_DYN;                                                     \
            },                                                                        \
            [](void* p) { NAME##_ReleaseDynBuffers(static_cast<REC*>(p)); },          \
            NAME##_ReleaseGlbBuffers \
    }

// Rows must stay in PP_MODULE_ID order, because PP_Module and the failure mask index them by id.
// CC and GM always need their dynamic buffers, and DBG needs them only when the cost-time switch
// is on.
const PP_MODULE_DESC kModules[PP_MOD_COUNT] = {
    PP_ROW(
        BF, BF_Gloabl_Buffer_Pointer,
        [](const PP_DYNPARA& d, bool) { return spatial(d, PP_SDENOISE_METHOD_BF); },
        BF_AllocateDynGlbBuffers(static_cast<BF_Gloabl_Buffer_Pointer*>(p), w, h)),
    PP_ROW(
        MF, MF_Gloabl_Buffer_Pointer,
        [](const PP_DYNPARA& d, bool) { return temporal(d, PP_TDENOISE_METHOD_MF); },
        MF_AllocateDynGlbBuffers(static_cast<MF_Gloabl_Buffer_Pointer*>(p), w, h)),
    PP_ROW(
        FIR, FIR_Gloabl_Buffer_Pointer,
        [](const PP_DYNPARA& d, bool) { return temporal(d, PP_TDENOISE_METHOD_FIR); },
        FIR_AllocateDynGlbBuffers(static_cast<FIR_Gloabl_Buffer_Pointer*>(p), w, h)),
    PP_ROW(
        NLM, NLM_Gloabl_Buffer_Pointer,
        [](const PP_DYNPARA& d, bool) { return spatial(d, PP_SDENOISE_METHOD_NLM); },
        NLM_AllocateDynGlbBuffers(static_cast<NLM_Gloabl_Buffer_Pointer*>(p), w, h)),
    PP_ROW(
        RDO, RDO_GLB_BUFFERS, [](const PP_DYNPARA& d, bool) { return d.eRDOLvl > 0; },
        RDO_AllocateDynGlbBuffers(static_cast<RDO_GLB_BUFFERS*>(p), w, h)),
    PP_ROW(
        CC, CC_GLB_BUFFERS, [](const PP_DYNPARA&, bool) { return true; },
        CC_AllocateDynGlbBuffers(static_cast<CC_GLB_BUFFERS*>(p))),
    PP_ROW(
        CPC, CPC_GLB_BUFFERS,
        [](const PP_DYNPARA& d, bool) { return d.ucEnableOutPointCloud == 1; },
        CPC_AllocateDynGlbBuffers(static_cast<CPC_GLB_BUFFERS*>(p), w, h)),
    // The gray mapping borrows its temporary image and row buffer from the working buffers.
    PP_ROW(
        GM, GM_GLB_BUFFERS, [](const PP_DYNPARA&, bool) { return true; },
        GM_AllocateDynGlbBuffers(static_cast<GM_GLB_BUFFERS*>(p), w, h,
                                 d ? d->pucConfidenceTemp : nullptr, d ? d->pusTemp : nullptr)),
    PP_ROW(
        DBG, DBG_Gloabl_Buffer_Pointer, [](const PP_DYNPARA&, bool cost) { return cost; },
        DBG_AllocateDynGlbBuffers(static_cast<DBG_Gloabl_Buffer_Pointer*>(p))),
};

#undef PP_ROW

}  // namespace

// There is no range check, so eId must be below PP_MOD_COUNT.
const PP_MODULE_DESC& PP_Module(PP_MODULE_ID eId) {
    return kModules[eId];
}

bool PP_AllocateModuleRecords(GLB_BUFFERS* g) {
    bool ok = true;
    for (const PP_MODULE_DESC& m : kModules) {
        // This is a reference into the handle, so allocating here fills the handle's slot; an
        // existing record is kept and only reinitialised.
        void*& slot = g->*m.pSlot;
        if (!slot)
            slot = m.pfAllocateFix();
        // A record that failed stays null and only makes the result false; the later modules are
        // still allocated.
        if (slot)
            m.pfInitGlbVars(slot);
        else
            ok = false;
    }
    PP_UpdateByteCounts(g);
    return ok;
}

uint32_t PP_SyncModuleBuffers(GLB_BUFFERS* g, const PP_DYNPARA& d, bool bCostTime) {
    uint32_t failed = 0;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    for (int i = 0; i < PP_MOD_COUNT; ++i) {
        const PP_MODULE_DESC& m = kModules[i];
        void* rec = g->*m.pSlot;
        // A module with no record is skipped and never sets a failure bit.
        if (!rec)
            continue;
        const bool need = m.pfNeedDyn(d, bCostTime);
        // Presence means a nonzero dynamic byte count. For example, when NLM is needed and absent
        // and its allocation fails, bit 3 (0x8) is set; a module that is needed and present, or
        // neither, is left alone.
        const bool have = m.pfDynBytes(rec) != 0;
        if (need && !have) {
            if (!m.pfAllocateDyn(rec, v->usWidth, v->usHeight, g->pstGlbDynBuffers))
                failed |= 1u << i;
        } else if (!need && have) {
            m.pfReleaseDyn(rec);
        }
    }
    PP_UpdateByteCounts(g);
    return failed;
}

bool PP_ModuleHasDyn(const GLB_BUFFERS* g, PP_MODULE_ID eId) {
    const PP_MODULE_DESC& m = kModules[eId];
    // A null slot yields zero bytes, so the answer is false.
    return m.pfDynBytes(g->*m.pSlot) != 0;
}

void PP_ReleaseModules(GLB_BUFFERS* g) {
    for (const PP_MODULE_DESC& m : kModules)
        m.pfReleaseAll(&(g->*m.pSlot));
    PP_UpdateByteCounts(g);
}

void PP_UpdateByteCounts(GLB_BUFFERS* g) {
    // The fixed count covers the handle record itself, plus the fixed variables when present; the
    // dynamic count starts from the shared working buffers and adds each module's own.
    uint32_t fix = sizeof(GLB_BUFFERS) + (g->pstGlbFixVars ? sizeof(GLB_FIXVAR) : 0);
    uint32_t dyn = PP_WorkBufferBytes(g->pstGlbDynBuffers);
    for (const PP_MODULE_DESC& m : kModules) {
        fix += m.pfFixBytes(g->*m.pSlot);
        dyn += m.pfDynBytes(g->*m.pSlot);
    }
    g->uiFixBufferBytes = fix;
    g->uiDynBufferBytes = dyn;
}

}  // namespace NAMESPACE_PP
