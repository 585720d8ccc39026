// The nine modules of the library as rows of one table: name, handle slot, when the module's
// dynamic buffers are needed, byte counts and the five buffer operations. Allocation, release,
// byte counts and the buffer bookkeeping of the entry points loop over this table. Each row is
// defined in its module's folder (modules/<x>/), next to the operations it names; the table
// (pp_modules.cpp) lists the rows in the order of PP_MODULE_ID.
#pragma once

#include <cstdint>

#include "common/pp_module_row.h"
#include "common/pp_types.h"

namespace NAMESPACE_PP {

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
