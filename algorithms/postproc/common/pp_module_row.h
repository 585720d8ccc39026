// One row of the module table: what a module's folder needs to describe itself (its id, the
// row record and the macro that builds a row from the module's own operations). The table over
// the rows is modules/pp_modules.h.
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
// Whether a module's record (of type REC) holds its dynamic buffers: what PP_ModuleHasDyn of the
// table answers by id, for a module's own step, which does not include the table.
template <typename REC>
bool PP_ModuleHasDynBuffers(const void* p) {
    return PP_ModuleDynBytes<REC>(p) != 0;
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

}  // namespace NAMESPACE_PP
