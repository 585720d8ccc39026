#include "modules/cd/mod_cd.h"

#include "common/module_row.h"
#include "modules/cd/calc_depth.h"
#include "common/corr_log.h"

namespace NAMESPACE_CORR {

static_assert(CD_GLB_BUFFERS::kExtraFixBytes == kAtan2LutLen * sizeof(int32_t), "table bytes");

// The table belongs to the fixed group: allocated with the block (its bytes counted with it),
// freed at release.
bool CD_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    if (!MOD_AllocateFix<CD_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_CD))
        return false;
    auto* b = MOD_Block<CD_GLB_BUFFERS>(g->pGlbBuffer_CD);
    if (b->piAtan2LUT_DistLSB)
        return true;
    b->piAtan2LUT_DistLSB = static_cast<int32_t*>(std::calloc(kAtan2LutLen, sizeof(int32_t)));
    if (!b->piAtan2LUT_DistLSB) {
        MOD_ReleaseAll<CD_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_CD);
        return false;
    }
    return true;
}

bool CD_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    return g && g->pGlbBuffer_CD;
}

void CD_ReleaseDynBuffers(GLB_BUFFERS*) {}

void CD_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<CD_GLB_BUFFERS>(g->pGlbBuffer_CD) : nullptr;
    if (b) {
        std::free(b->piAtan2LUT_DistLSB);
        b->piAtan2LUT_DistLSB = nullptr;
    }
    MOD_ReleaseAll<CD_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_CD);
}

size_t CD_DynBufferBytes(const GLB_FIXVAR*) {
    return 0;
}

void CD_InitGlbVars(GLB_BUFFERS* g) {
    CD_GLBVAR* v = MOD_Vars<CD_GLB_BUFFERS>(g ? g->pGlbBuffer_CD : nullptr);
    if (!v)
        return;
    *v = CD_GLBVAR{};
    v->bEnableInitOnce = 1;
}

void CD_InitOnce(void* pThisGlbBuffer, uint32_t* puiSuccFlag, FILE* fpLog) {
    auto* b = MOD_Block<CD_GLB_BUFFERS>(pThisGlbBuffer);
    CD_GLBVAR* v = MOD_Vars<CD_GLB_BUFFERS>(pThisGlbBuffer);
    if (!v) {
        if (puiSuccFlag)
            *puiSuccFlag |= CD_FAIL_INVALID_GLB_VARS_POINTER;
        if (fpLog) {
            std::fprintf(fpLog, "\n------ CD_FAIL_INVALID_GLB_VARS_POINTER: %s\n",
                         kGbkInvalidGlbVars);
            std::fprintf(fpLog, "       Error: 'CD_GLBVAR* pstGlbVars' = NULL\n");
        }
        return;
    }
    if (!v->bEnableInitOnce)
        return;
    if (b->piAtan2LUT_DistLSB) {
        CD_CalcAtan2LUT_DistLSB(b->piAtan2LUT_DistLSB);
        v->bHasAtan2LutCreated = 1;
    } else {
        v->bHasAtan2LutCreated = 0;
    }
    v->bEnableInitOnce = 0;
    v->ucThPhSubLow31 = 10;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_CD = {
    MOD_ID(CD, "depth calculation"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    nullptr,                                 // dynamic switch
    nullptr,                                 // switch in the variables
    nullptr,                                 // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(CD),                             // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
