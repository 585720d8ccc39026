/*
 * Keeps per-entry-point cost-time totals and call counts for the diagnostics module. The fixed
 * record holds the on/off switch. The dynamic buffers hold kDbgTimedCalls totals and counts.
 * DBG_AddCostTime accumulates only while the switch is on and the totals exist.
 */
#include "modules/dbg/dbg.h"

#include "common/pp_alloc.h"
#include "common/pp_module_row.h"

namespace NAMESPACE_PP {

DBG_Gloabl_Buffer_Pointer* DBG_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<DBG_Gloabl_Buffer_Pointer, DBG_Global_Variables>();
}

void DBG_InitGlbVars(DBG_Gloabl_Buffer_Pointer* b) {
    if (b && b->pstGlbVars)
        b->pstGlbVars->bEnableCostTime = 0;
}

bool DBG_AllocateDynGlbBuffers(DBG_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return false;
    // A nonzero byte count marks buffers that already exist, so a repeated call keeps the running
    // totals.
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    b->pdCostTimeMS = a.get<double>(kDbgTimedCalls);
    b->puiCalls = a.get<uint32_t>(kDbgTimedCalls);
    // If either allocation fails, both arrays are released and the record stays without dynamic
    // buffers.
    if (!a.bOk) {
        DBG_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    return true;
}

void DBG_ReleaseDynBuffers(DBG_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->pdCostTimeMS);
    PP_Free(b->puiCalls);
    b->uiDynBufferBytes = 0;
}

void DBG_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, DBG_ReleaseDynBuffers);
}

bool DBG_AddCostTime(DBG_Gloabl_Buffer_Pointer* b, int iCall, double dMS) {
    // A disabled switch, or a call index outside 0..2, returns false without touching the totals.
    if (!b || !b->pstGlbVars || !b->pstGlbVars->bEnableCostTime || !b->pdCostTimeMS || iCall < 0 ||
        iCall >= kDbgTimedCalls)
        return false;
    b->pdCostTimeMS[iCall] += dMS;
    b->puiCalls[iCall] += 1;
    return true;
}

// Its row in the module table.
extern const PP_MODULE_DESC kPPModuleDBG = PP_MODULE_ROW(
    DBG, DBG_Gloabl_Buffer_Pointer, [](const PP_DYNPARA&, bool cost) { return cost; },
    DBG_AllocateDynGlbBuffers(static_cast<DBG_Gloabl_Buffer_Pointer*>(p)));

}  // namespace NAMESPACE_PP
