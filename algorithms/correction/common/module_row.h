// A module's row in the module table: how the library drives the module (presence, switches,
// calibration, geometry, memory, per-frame hook). Each module defines its row in its own
// folder, modules/<p>/mod_<p>.cpp, as kModRow_P, with the helpers below; modules/module_table.cpp
// gathers the rows of common/module_list.h into the table and runs the loops over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/mod_block.h"
#include "common/module_list.h"

namespace NAMESPACE_CORR {

// When a module's block exists; decided once from the configured stream at initialisation.
enum MOD_PRESENCE : uint8_t {
    MOD_ALWAYS = 0,
    MOD_TWO_PHASES = 1,   // two phase images per frequency
    MOD_MULTI_FREQ = 2,   // two or more frequencies
    MOD_SINGLE_FREQ = 3,  // exactly one frequency
    MOD_POINT_CLOUD = 4,  // a point cloud is computed
};

// Where a module's buffers live: its block and variables are always in the fixed group; a
// module with image-sized buffers also has memory in the dynamic group.
enum MOD_GROUP : uint8_t {
    MOD_GROUP_FIX = 0,
    MOD_GROUP_DYN = 1,
};

// The points of a frame where the runners call the modules' per-frame hooks (MOD_RunAt). The
// modules of the table keep their fixed places in the runners (their order is part of the
// algorithm); the hook is for a module added later.
enum MOD_RUN_POINT : uint8_t {
    // The depth frame's corrections are done (depth after fusion, de-aliasing, amplitude and
    // flags), in sensor orientation; mirroring, confidence, gray and background, point cloud
    // and the output descriptors follow.
    MOD_RUN_DEPTH = 0,
    // The gray image is corrected (background subtracted, zero value converted), in sensor
    // orientation; mirroring and the gray exposure follow. Not reached without a gray image.
    MOD_RUN_GRAY = 1,
};

// The frame's images at a run point, all of iWidth x iHeight pixels (the output size). A hook
// may change them in place; an image that does not exist at the point is null.
struct MOD_FRAME {
    uint16_t* pusDepth;    // in steps of fDepthUnitMM (0: no depth); null: no output depth
    uint16_t* pusAmp;      // amplitude (depth point only)
    FLAG_PIXEL* pucFlag;   // per-pixel flags (depth point only)
    uint16_t* pusGray;     // the gray image (gray point only)
    int32_t iWidth;
    int32_t iHeight;
    float fDepthUnitMM;  // millimetres per depth step (depth point only; 0 otherwise)
};

struct CORR_MODULE {
    const char* pcName;    // what it does, for logs and tests
    const char* pcPrefix;  // names its records and operations: DMB_GLB_BUFFERS, DMB_InitGlbVars
    MOD_SLOT pSlot;        // its block in the handle
    MOD_GROUP eGroup;
    MOD_PRESENCE ePresence;
    BBOOL bRequired;  // initialisation fails when the block (where present) is missing
    // The dynamic parameter that switches it (null: none) and the switch in its variables
    // (null: it has none). A module of the dynamic group allocates its image buffers before its
    // switch goes on, and stays off when they cannot be allocated.
    uint8_t CORR_DYNPARA::*pDynSwitch;
    BBOOL* (*pfSwitch)(void* pBlock);
    // Its further dynamic parameters (null: none).
    void (*pfApplyDynParas)(GLB_BUFFERS* pstGlbBuffers, const CORR_DYNPARA* pstDynParas);
    // Calibration drives it: clears its calibration state (null: calibration does not).
    void (*pfMarkNoCaliData)(void* pBlock);
    // Takes the geometry relation / the output-to-calibration map (null: does not).
    void (*pfSetCaliCorrPixelMode)(void* pBlock, CALI_CORR_PIXEL_MODE eMode);
    void (*pfSetCoorMap)(void* pBlock, const COOR_MAP* pstMap);
    // Bytes of its block with its variables, and of its image-sized buffers (0: none).
    uint32_t uiFixBytes;
    size_t (*pfDynBytes)(const GLB_FIXVAR* pstGlbFixVars);
    // The five operations.
    bool (*pfAllocateFix)(GLB_BUFFERS* pstGlbBuffers);
    void (*pfInitVars)(GLB_BUFFERS* pstGlbBuffers);
    bool (*pfAllocateDyn)(GLB_BUFFERS* pstGlbBuffers);
    void (*pfReleaseDyn)(GLB_BUFFERS* pstGlbBuffers);
    void (*pfReleaseAll)(GLB_BUFFERS* pstGlbBuffers);
    // Its per-frame work, called at every run point of every frame while its block exists (it
    // picks its points and checks its own switch); null: it has its fixed place in the runners.
    void (*pfRunAt)(GLB_BUFFERS* pstGlbBuffers, MOD_RUN_POINT ePoint, const MOD_FRAME* pstFrame);
};

// The row of every module of the list, defined in its folder.
#define CORR_MODULE_ROW_DECL(P) extern const CORR_MODULE kModRow_##P;
CORR_MODULES(CORR_MODULE_ROW_DECL)
#undef CORR_MODULE_ROW_DECL

// Row parts generated from a module's records; each needs the named field in its variables.
namespace mod_row {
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
}  // namespace mod_row

// Name, prefix, slot and group of module P.
#define MOD_ID(P, name) name, #P, &GLB_BUFFERS::pGlbBuffer_##P, mod_row::groupOf<P##_GLB_BUFFERS>()
// Byte counts and the five operations of module P.
#define MOD_OPS(P)                                                                  \
    MOD_FixBytes<P##_GLB_BUFFERS>(), P##_DynBufferBytes, P##_AllocateFixGlbBuffers, \
        P##_InitGlbVars, P##_AllocateDynGlbBuffers, P##_ReleaseDynBuffers, P##_ReleaseGlbBuffers
// Its switch (a field of P_GLBVAR), and the calibration, relation and map helpers.
#define MOD_SWITCH(P, field) mod_row::switchOf<P##_GLB_BUFFERS, &P##_GLBVAR::field>
#define MOD_CALI(P) mod_row::markNoCali<P##_GLB_BUFFERS>
#define MOD_MODE(P) mod_row::setPixelMode<P##_GLB_BUFFERS>
#define MOD_MAP(P) mod_row::setCoorMap<P##_GLB_BUFFERS>
// The dynamic parameter that switches it.
#define MOD_DYN(field) &CORR_DYNPARA::field

}  // namespace NAMESPACE_CORR
