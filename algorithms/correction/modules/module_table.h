// The module table: one row per processing module of the correction library, and the loops
// over it that initialisation, dynamic configuration, calibration, geometry hand-over and
// release run. A module's own records and operations live in modules/mod_<prefix>.h/.cpp
// (see mod_block.h); its row in module_table.cpp says how the library drives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/mod_block.h"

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
};

// The rows, in the order initialisation allocates the blocks.
extern const CORR_MODULE kCorrModules[];
extern const size_t kCorrModulesNum;

// The row of a handle slot; null for a slot without a row.
const CORR_MODULE* MOD_Find(MOD_SLOT pSlot);
// Whether the module's block belongs to a handle with these fixed variables.
bool MOD_IsPresent(const CORR_MODULE& stModule, const GLB_FIXVAR* pstGlbFixVars);
// The module's switch; null when the block is absent or the module has no switch.
BBOOL* MOD_Switch(const GLB_BUFFERS* pstGlbBuffers, const CORR_MODULE& stModule);

// The blocks of the present modules. False when a required one is missing.
bool MOD_AllocateFixAll(GLB_BUFFERS* pstGlbBuffers);
// Initial state of every present module's variables.
void MOD_InitVarsAll(GLB_BUFFERS* pstGlbBuffers);
// Image buffers of the modules switched on; a module whose buffers cannot be allocated is
// switched off.
void MOD_AllocateDynAll(GLB_BUFFERS* pstGlbBuffers);
// Applies the switches and module parameters of a checked dynamic configuration. False when a
// module could not be switched on for want of memory (it stays off).
bool MOD_ApplyDynParas(GLB_BUFFERS* pstGlbBuffers, const CORR_DYNPARA* pstDynParas);
// Releases every block (the handle's pointers become null).
void MOD_ReleaseAllBlocks(GLB_BUFFERS* pstGlbBuffers);

// One-time precalculation of every module, given the base frequency in MHz. False when the
// depth calculation could not be set up.
bool MOD_PrecalcAll(GLB_BUFFERS* pstGlbBuffers, int32_t iMaxFreqMHz);

// Marks every calibration-driven module as having no calibration data.
void MOD_MarkNoCaliData(GLB_BUFFERS* pstGlbBuffers);

// Hands the geometry relation and (when built) the coordinate map to the modules taking them.
void MOD_SetCaliCorrPixelMode(GLB_BUFFERS* pstGlbBuffers, CALI_CORR_PIXEL_MODE eMode);
void MOD_SetCoorMap(GLB_BUFFERS* pstGlbBuffers, const COOR_MAP* pstMap);

// Resets the per-frame state of the bad-pixel and lens modules.
void MOD_ResetFrameState(GLB_BUFFERS* pstGlbBuffers);

}  // namespace NAMESPACE_CORR
