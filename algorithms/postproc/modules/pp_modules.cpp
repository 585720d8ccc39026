/*
 * Drives every module through one table of rows, each giving a member pointer to the module's
 * record slot in GLB_BUFFERS and function pointers to allocate, initialise, size and release it.
 * Record allocation fills empty slots; syncing then allocates or frees each record's dynamic
 * buffers to match the settings. Every function here that changes buffers ends by recomputing the
 * handle's byte counts.
 */
#include "modules/pp_modules.h"

#include "common/pp_buffers.h"

namespace NAMESPACE_PP {

namespace {

// Every row, in the order of PP_MODULE_ID.
const PP_MODULE_DESC* const kModules[PP_MOD_COUNT] = {
    &kPPModuleBF, &kPPModuleMF,  &kPPModuleFIR, &kPPModuleNLM, &kPPModuleRDO,
    &kPPModuleCC, &kPPModuleCPC, &kPPModuleGM,  &kPPModuleDBG,
};

}  // namespace

// eId must be below PP_MOD_COUNT; the table is indexed directly.
const PP_MODULE_DESC& PP_Module(PP_MODULE_ID eId) {
    return *kModules[eId];
}

bool PP_AllocateModuleRecords(GLB_BUFFERS* g) {
    bool ok = true;
    for (const PP_MODULE_DESC* pm : kModules) {
        const PP_MODULE_DESC& m = *pm;
        // A reference into the handle, so the assignment below stores the new record there; an
        // existing record is kept but still re-initialised.
        void*& slot = g->*m.pSlot;
        if (!slot)
            slot = m.pfAllocateFix();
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
        const PP_MODULE_DESC& m = *kModules[i];
        void* rec = g->*m.pSlot;
        if (!rec)
            continue;
        const bool need = m.pfNeedDyn(d, bCostTime);
        // A nonzero dynamic byte count is taken to mean the buffers exist.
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
    const PP_MODULE_DESC& m = *kModules[eId];
    return m.pfDynBytes(g->*m.pSlot) != 0;
}

void PP_ReleaseModules(GLB_BUFFERS* g) {
    for (const PP_MODULE_DESC* m : kModules)
        m->pfReleaseAll(&(g->*m->pSlot));
    PP_UpdateByteCounts(g);
}

void PP_UpdateByteCounts(GLB_BUFFERS* g) {
    // The fixed count covers the handle itself, plus the fixed variables only when they are
    // allocated.
    uint32_t fix = sizeof(GLB_BUFFERS) + (g->pstGlbFixVars ? sizeof(GLB_FIXVAR) : 0);
    uint32_t dyn = PP_WorkBufferBytes(g->pstGlbDynBuffers);
    for (const PP_MODULE_DESC* pm : kModules) {
        const PP_MODULE_DESC& m = *pm;
        fix += m.pfFixBytes(g->*m.pSlot);
        dyn += m.pfDynBytes(g->*m.pSlot);
    }
    g->uiFixBufferBytes = fix;
    g->uiDynBufferBytes = dyn;
}

}  // namespace NAMESPACE_PP
