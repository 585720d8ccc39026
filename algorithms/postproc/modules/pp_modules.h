// The nine modules of the library as rows of one table: name, handle slot, when the module's
// dynamic buffers are needed, byte counts and the five buffer operations. Allocation, release,
// byte counts and the buffer bookkeeping of the entry points loop over this table. Each row is
// defined in its module's folder (modules/<x>/), next to the operations it names; the table
// (pp_modules.cpp) lists the rows in the order of PP_MODULE_ID.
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

// The rows, one per PP_MODULE_ID, each defined in its module's folder.
extern const PP_MODULE_DESC kPPModuleBF;
extern const PP_MODULE_DESC kPPModuleMF;
extern const PP_MODULE_DESC kPPModuleFIR;
extern const PP_MODULE_DESC kPPModuleNLM;
extern const PP_MODULE_DESC kPPModuleRDO;
extern const PP_MODULE_DESC kPPModuleCC;
extern const PP_MODULE_DESC kPPModuleCPC;
extern const PP_MODULE_DESC kPPModuleGM;
extern const PP_MODULE_DESC kPPModuleDBG;

// Whether the settings run the spatial / temporal method on depth or gray (level above 0).
inline bool PP_SpatialMethodOn(const PP_DYNPARA& d, PP_SDENOISE_METHOD m) {
    return (d.eSDenoiseLvl_Depth > 0 && d.eSDenoiseMethod_Depth == m) ||
           (d.eSDenoiseLvl_Gray > 0 && d.eSDenoiseMethod_Gray == m);
}
inline bool PP_TemporalMethodOn(const PP_DYNPARA& d, PP_TDENOISE_METHOD m) {
    return (d.eTDenoiseLvl_Depth > 0 && d.eTDenoiseMethod_Depth == m) ||
           (d.eTDenoiseLvl_Gray > 0 && d.eTDenoiseMethod_Gray == m);
}

template <typename REC>
uint32_t PP_ModuleFixBytes(const void* p) {
    return p ? static_cast<const REC*>(p)->uiFixBufferBytes : 0;
}
template <typename REC>
uint32_t PP_ModuleDynBytes(const void* p) {
    return p ? static_cast<const REC*>(p)->uiDynBufferBytes : 0;
}

// One row: the operations adapt each module's own signatures (NAME_AllocateFixGlbBuffers,
// NAME_InitGlbVars, NAME_ReleaseDynBuffers, NAME_ReleaseGlbBuffers on record type REC; NEED
// decides whether the dynamic buffers are needed, ALLOC_DYN allocates them from p, w, h, d).
// clang-format off
#define PP_MODULE_ROW(NAME, REC, NEED, ALLOC_DYN)                                      \
    PP_MODULE_DESC {                                                                   \
        #NAME, &GLB_BUFFERS::pGlbBuffer_##NAME, NEED, PP_ModuleFixBytes<REC>,          \
        PP_ModuleDynBytes<REC>,                                                        \
        []() -> void* { return NAME##_AllocateFixGlbBuffers(); },                      \
        [](void* p) { NAME##_InitGlbVars(static_cast<REC*>(p)); },                     \
        [](void* p, int w, int h, GLB_DYN_BUFFERS* d) -> bool {                        \
            (void)w, (void)h, (void)d;                                                 \
            return ALLOC_DYN;                                                          \
        },                                                                             \
        [](void* p) { NAME##_ReleaseDynBuffers(static_cast<REC*>(p)); },               \
        NAME##_ReleaseGlbBuffers                                                       \
    }
// clang-format on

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
