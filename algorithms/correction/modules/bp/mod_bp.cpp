/*
 * Allocates, releases and initialises the bad-pixel module's buffer set and registers it in the
 * module table. The dynamic group is a W x H flag image plus three output lists sized from the
 * calibration counts present at allocation. It is allocated and freed as a unit, and both clear
 * bHasThisFlagCreated so that BP_PreCalculate rebuilds the flags on the next frame.
 */
#include "modules/bp/mod_bp.h"

#include "common/module_row.h"
#include "common/mod_own_buffers.h"

namespace NAMESPACE_CORR {

namespace {
BP_GLB_BUFFERS* block(GLB_BUFFERS* g) {
    return g ? MOD_Block<BP_GLB_BUFFERS>(g->pGlbBuffer_BP) : nullptr;
}
// List capacities: the calibration counts (none without calibration).
void listCaps(const BP_GLB_BUFFERS* b, uint32_t cap[3]) {
    const BPCaliParas_V3* c = b->pstCaliParas;
    // With a zero capacity, BP_CreateBPFlagImg_V3 accepts no entries of that kind.
    cap[0] = c ? c->uiValidBPCnt : 0;
    cap[1] = c ? c->uiValidBPRowsCnt : 0;
    cap[2] = c ? c->uiValidBPColsCnt : 0;
}
}  // namespace

bool BP_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<BP_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_BP);
}

size_t BP_DynBufferBytes(const GLB_FIXVAR* v) {
    return MOD_OutPixels(v);
}

void BP_ReleaseDynBuffers(GLB_BUFFERS* g) {
    BP_GLB_BUFFERS* b = block(g);
    if (!b)
        return;
    MOD_OwnFree(g, b, &b->pucBPFlagImg, b->uiBPFlagImgBytes);
    MOD_OwnFree(g, b, &b->pcoor2sBPListOut, b->uiBPListOutCap[0]);
    MOD_OwnFree(g, b, &b->psBPRowsListOut, b->uiBPListOutCap[1]);
    MOD_OwnFree(g, b, &b->psBPColsListOut, b->uiBPListOutCap[2]);
    b->uiBPFlagImgBytes = 0;
    b->uiBPListOutCap[0] = b->uiBPListOutCap[1] = b->uiBPListOutCap[2] = 0;
    b->uiValidBPCntOut = b->uiValidBPRowsCntOut = b->uiValidBPColsCntOut = 0;
    if (b->pstGlbVars)
        b->pstGlbVars->bHasThisFlagCreated = 0;  // the flags went with their buffer
}

bool BP_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    BP_GLB_BUFFERS* b = block(g);
    if (!b)
        return false;
    // An existing flag image means the group is in place; capacities are not recomputed, even if
    // the calibration changed since.
    if (b->pucBPFlagImg)
        return true;
    const size_t n = MOD_OutPixels(g->pstGlbFixVars);
    // No output size: nothing to allocate, still success.
    if (n == 0)
        return true;
    uint32_t cap[3];
    listCaps(b, cap);
    const bool ok = MOD_OwnAlloc(g, b, &b->pucBPFlagImg, n) &&
                    MOD_OwnAlloc(g, b, &b->pcoor2sBPListOut, cap[0]) &&
                    MOD_OwnAlloc(g, b, &b->psBPRowsListOut, cap[1]) &&
                    MOD_OwnAlloc(g, b, &b->psBPColsListOut, cap[2]);
    // Sizes are recorded before the failure test so BP_ReleaseDynBuffers frees a partly allocated
    // group with the sizes it was allocated with.
    b->uiBPFlagImgBytes = b->pucBPFlagImg ? static_cast<uint32_t>(n) : 0;
    for (int i = 0; i < 3; ++i)
        b->uiBPListOutCap[i] = cap[i];
    if (!ok) {
        BP_ReleaseDynBuffers(g);
        return false;
    }
    if (b->pstGlbVars)
        b->pstGlbVars->bHasThisFlagCreated = 0;
    return true;
}

void BP_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    // Dynamic buffers go first, while the block that records them still exists.
    BP_ReleaseDynBuffers(g);
    MOD_ReleaseAll<BP_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_BP);
}

void BP_InitGlbVars(GLB_BUFFERS* g) {
    BP_GLBVAR* v = MOD_Vars<BP_GLB_BUFFERS>(g ? g->pGlbBuffer_BP : nullptr);
    if (!v)
        return;
    *v = BP_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->bEnableCorrect = 1;
    v->ucCorrectNearRadius = 1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_BP = {
    MOD_ID(BP, "bad pixels"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableCorrBP),                 // dynamic switch
    MOD_SWITCH(BP, bEnableCorrect),          // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(BP),                            // calibration
    MOD_MODE(BP),                            // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(BP),                             // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
