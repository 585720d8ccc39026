// The working buffers of a handle (GLB_DYN_BUFFERS), the scratch record the toolkit's median
// filters borrow from them, and the registry of live handles.
#pragma once

#include <cstdint>

#include "common/pp_types.h"
#include "qyaCommonImgFilter.h"

namespace NAMESPACE_PP {

// Allocates the working buffers for iWidth x iHeight; null when one fails (nothing is kept).
GLB_DYN_BUFFERS* PP_AllocateWorkBuffers(int iWidth, int iHeight);
void PP_ReleaseWorkBuffers(GLB_DYN_BUFFERS** ppstDyn);
uint32_t PP_WorkBufferBytes(const GLB_DYN_BUFFERS* pstDyn);

// Fills the scratch record of IF_ImageMedianFilter_PP and _SelectedNear: the expanded copy in
// pusExpandImgTemp, the _PP offset list in pucConfidenceTemp, the _PP gather space in
// pcMedianGatherTemp and the _SelectedNear list and gather space in pusTemp, each with its
// size. Every window up to 21 x 21 fits for images up to the init size; the filters cap their
// team at the thread count the gather space was sized for.
IF_PP_SCRATCH PP_MedianScratch(const GLB_DYN_BUFFERS* pstDyn);

// Live handles: a pointer never returned by qytppInit, or already released, is not registered,
// so the entry points refuse it without reading through it. Registering needs memory: false
// when there is none.
bool PP_RegisterHandle(const void* pHandle) noexcept;
void PP_UnregisterHandle(const void* pHandle);
bool PP_IsRegisteredHandle(const void* pHandle);
// Registered and its record still holds its own address (not overwritten by the caller).
bool PP_IsLiveHandle(const void* pHandle);

}  // namespace NAMESPACE_PP
