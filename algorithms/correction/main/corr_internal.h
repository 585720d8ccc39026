// Helpers shared by the entry points.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// The fixed and dynamic byte totals of the handle, as written to the init and dynconfig logs.
void CORR_LogBufferBytes(const char* pcFile, uint8_t ucEnableLogFile, const GLB_BUFFERS* g);

// Last step of initialisation with fixed frame parameters: geometry and the one-time module
// precalculation. A failed precalculation raises CORR_INIT_FAIL_MODULE_INIT_PRECALC in the
// abnormal word (not the success word).
void CORR_PrepareModulesAtInit(GLB_BUFFERS* g, uint32_t* puiInitAbnormalFlag,
                               uint8_t ucEnableLogFile);

// Validates a handle for dynamic configuration and frame calls: registered, self address
// intact, records present, initialised. Raises the failure bits and logs them.
GLB_BUFFERS* CORR_CheckHandle(void* pGlbBuffer, uint32_t* puiSuccFlag, const char* pcLogFile,
                              uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
