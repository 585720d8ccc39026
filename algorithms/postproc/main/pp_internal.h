// Helpers shared by the entry points.
#pragma once

#include <cstdint>

#include "common/pp_types.h"

namespace NAMESPACE_PP {

// The defaults of a handle W x H pixels: the settings used without a parameter record, with
// the whole image as region of interest.
PP_DYNPARA PP_DefaultDynParas(int iWidth, int iHeight);

// Checks and corrects a parameter record in place against an iWidth x iHeight image; every
// correction sets its abnormal bit and writes one line to the dynamic-configuration log.
void PP_CheckDynParas(PP_DYNPARA* pstDynParas, int iWidth, int iHeight, uint32_t* puiAbnormalFlag,
                      uint8_t ucEnableLogFile);

// Stores settings as the ones in force, brings the module buffers to what they need (failure:
// PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER with a line in pcLogFile) and hands the low-confidence
// repair switch and threshold to the confidence module.
void PP_ApplyDynParas(GLB_BUFFERS* pstGlbBuffers, const PP_DYNPARA& stDynParas,
                      uint32_t* puiSuccFlag, const char* pcLogFile, uint8_t ucEnableLogFile);

// Validates a handle for the configuration and frame calls: registered, self address intact,
// fixed variables present, initialised. Raises the failure bits and logs them.
GLB_BUFFERS* PP_CheckHandle(void* pGlbBuffer, uint32_t* puiSuccFlag, const char* pcLogFile,
                            uint8_t ucEnableLogFile);

// The fixed and dynamic byte totals, as written to the init and dynconfig logs.
void PP_LogBufferBytes(const char* pcFile, uint8_t ucEnableLogFile, const GLB_BUFFERS* g);

// Whether the cost-time logs were switched on at init.
bool PP_CostTimeOn(const GLB_BUFFERS* g);

}  // namespace NAMESPACE_PP

namespace NAMESPACE_PP {
// Frees everything a handle owns, the handle record included (not the registry entry).
void PP_ReleaseHandle(GLB_BUFFERS* g);
}  // namespace NAMESPACE_PP
