// Memory of one handle: the fixed group (handle, fixed variables, output-image record, module
// blocks, phase-difference images, coordinate map) and the dynamic group (library-owned output
// images, work images, module image buffers), plus the registry of live handles.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Output-image record, module fixed blocks, phase-difference images and coordinate map.
// False (with the allocation messages in the init log) when a required part is missing.
bool GLB_AllocateFixGroup(GLB_BUFFERS* pstGlbBuffers, uint8_t ucEnableLogFile);

// Library-owned output images, work images and module image buffers. Raises
// CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE for a missing work record or work image.
void GLB_AllocateDynGroup(GLB_BUFFERS* pstGlbBuffers, uint32_t* puiInitSuccFlag,
                          uint8_t ucEnableLogFile, uint8_t ucEnableCostTimeLogFile);

// Frees everything the handle owns, the handle record included.
void GLB_ReleaseAll(GLB_BUFFERS* pstGlbBuffers);

// Live handles. A pointer that was never returned by qytcorrInit, or was released, is not
// registered, so the other calls reject it without reading through it. Registering needs memory:
// false when there is none (nothing is thrown to the C caller).
bool GLB_RegisterHandle(const void* pHandle) noexcept;
void GLB_UnregisterHandle(const void* pHandle);
bool GLB_IsRegisteredHandle(const void* pHandle);
// Registered and its record still holds its own address (not overwritten by the caller).
bool GLB_IsLiveHandle(const void* pHandle);

}  // namespace NAMESPACE_CORR
