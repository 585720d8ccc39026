// The nine modules of the library as rows of one table: name, handle slot, when the module's
// dynamic buffers are needed, byte counts and the five buffer operations. Allocation, release,
// byte counts and the buffer bookkeeping of the entry points loop over this table.
#pragma once

#include <cstdint>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

enum PP_MODULE_ID : int32_t {
    PP_MOD_BF = 0,
    PP_MOD_MF,
    PP_MOD_FIR,
    PP_MOD_NLM,
    PP_MOD_RDO,
    PP_MOD_CC,
    PP_MOD_CPC,
    PP_MOD_GM,
    PP_MOD_DBG,
    PP_MOD_COUNT,
};

struct PP_MODULE_DESC {
    const char* pcName;
    void* GLB_BUFFERS::*pSlot;
    // Whether the settings (and the cost-time switch of init) need the dynamic buffers.
    bool (*pfNeedDyn)(const PP_DYNPARA& stDynParas, bool bCostTime);
    uint32_t (*pfFixBytes)(const void* pRecord);
    uint32_t (*pfDynBytes)(const void* pRecord);  // 0: no dynamic buffers present
    void* (*pfAllocateFix)();
    void (*pfInitGlbVars)(void* pRecord);
    bool (*pfAllocateDyn)(void* pRecord, int iWidth, int iHeight, GLB_DYN_BUFFERS* pstDyn);
    void (*pfReleaseDyn)(void* pRecord);
    void (*pfReleaseAll)(void** ppRecord);
};

const PP_MODULE_DESC& PP_Module(PP_MODULE_ID eId);

// Allocates and initialises every module record; false when one is missing.
bool PP_AllocateModuleRecords(GLB_BUFFERS* pstGlbBuffers);

// Brings every module's dynamic buffers to what the settings need: allocates those needed and
// absent, releases those present and not needed. Returns a mask (1 << id) of the modules whose
// allocation failed; byte counts are updated.
uint32_t PP_SyncModuleBuffers(GLB_BUFFERS* pstGlbBuffers, const PP_DYNPARA& stDynParas,
                              bool bCostTime);

bool PP_ModuleHasDyn(const GLB_BUFFERS* pstGlbBuffers, PP_MODULE_ID eId);

// Releases every module record and its buffers.
void PP_ReleaseModules(GLB_BUFFERS* pstGlbBuffers);

// Recomputes the handle's fixed and dynamic byte counts from the records.
void PP_UpdateByteCounts(GLB_BUFFERS* pstGlbBuffers);

}  // namespace NAMESPACE_PP
