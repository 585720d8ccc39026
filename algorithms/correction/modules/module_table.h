// The module table: one row per processing module of the correction library, and the loops
// over it that initialisation, dynamic configuration, calibration, geometry hand-over, release
// and the per-frame hooks run. A module's records, operations and row live in its folder,
// modules/<p>/mod_<p>.h/.cpp (see common/mod_block.h and common/module_row.h); the table lists
// the rows of common/module_list.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/module_row.h"

namespace NAMESPACE_CORR {

// The rows, in the order initialisation allocates the blocks (the order of the list).
extern const CORR_MODULE* const kCorrModules[];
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
// depth calculation could not be set up or a depth correction's table could not be allocated.
bool MOD_PrecalcAll(GLB_BUFFERS* pstGlbBuffers, int32_t iMaxFreqMHz);

// Marks every calibration-driven module as having no calibration data.
void MOD_MarkNoCaliData(GLB_BUFFERS* pstGlbBuffers);

// Hands the geometry relation and (when built) the coordinate map to the modules taking them.
void MOD_SetCaliCorrPixelMode(GLB_BUFFERS* pstGlbBuffers, CALI_CORR_PIXEL_MODE eMode);
void MOD_SetCoorMap(GLB_BUFFERS* pstGlbBuffers, const COOR_MAP* pstMap);

// Calls the per-frame hook of every module that has one and whose block exists, in table
// order, at run point ePoint of the frame's images. Does nothing for the modules without one.
void MOD_RunAt(GLB_BUFFERS* pstGlbBuffers, MOD_RUN_POINT ePoint, const MOD_FRAME* pstFrame);

// Resets the per-frame state of the bad-pixel and lens modules.
void MOD_ResetFrameState(GLB_BUFFERS* pstGlbBuffers);

}  // namespace NAMESPACE_CORR
