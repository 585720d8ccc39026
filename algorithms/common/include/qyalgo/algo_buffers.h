// What both libraries do with the head of their handle record (the global buffers): the self
// address that says the record is intact, and the fixed and dynamic byte totals. REC is the
// library's record type; it starts with
//     void* pGlbBufferAddress;   // the record itself while the handle is live
//     uint32_t uiFixBufferBytes; // bytes allocated once at init
//     uint32_t uiDynBufferBytes; // bytes allocated for the settings in force
// Also the counted zero-filled allocation the byte totals are kept with, and the release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qyalgo/algo_log.h"
#include "qyalgo/algo_registry.h"

namespace NAMESPACE_ALGO {

// True for a handle in the registry whose record still holds its own address (the caller has not
// overwritten it). A pointer the registry does not hold is not read through.
template <class REC>
bool ALGO_IsLiveHandle(const ALGO_HandleRegistry& registry, const void* pHandle) {
    return registry.IsRegistered(pHandle) &&
           static_cast<const REC*>(pHandle)->pGlbBufferAddress == pHandle;
}

// Defines, in the enclosing namespace, a library's handle functions over a registry of its own, so
// that one library's handles are never taken for the other's: REGISTER(handle) (false when out of
// memory; noexcept), UNREGISTER(handle), IS_REGISTERED(handle) and IS_LIVE(handle) (registered
// and REC still holds its own address). The library's header declares them. Once per source file.
#define ALGO_DEFINE_HANDLE_REGISTRY(REC, REGISTER, UNREGISTER, IS_REGISTERED, IS_LIVE) \
    namespace {                                                                        \
    NAMESPACE_ALGO::ALGO_HandleRegistry& algoHandleRegistry() {                        \
        static NAMESPACE_ALGO::ALGO_HandleRegistry registry;                           \
        return registry;                                                               \
    }                                                                                  \
    }                                                                                  \
    bool REGISTER(const void* pHandle) noexcept {                                      \
        return algoHandleRegistry().Register(pHandle);                                 \
    }                                                                                  \
    void UNREGISTER(const void* pHandle) {                                             \
        algoHandleRegistry().Unregister(pHandle);                                      \
    }                                                                                  \
    bool IS_REGISTERED(const void* pHandle) {                                          \
        return algoHandleRegistry().IsRegistered(pHandle);                             \
    }                                                                                  \
    bool IS_LIVE(const void* pHandle) {                                                \
        return NAMESPACE_ALGO::ALGO_IsLiveHandle<REC>(algoHandleRegistry(), pHandle);  \
    }                                                                                  \
    static_assert(true, "")

// The two byte-total lines of the init and dynamic-configuration logs.
template <class REC>
void ALGO_LogBufferBytes(const char* pcFile, uint8_t ucEnableLogFile, const REC* pstRecord) {
    ALGO_LogAppend(pcFile, ucEnableLogFile, "------ Fixed GlbBufferBytes:    %d Bytes (%.4f MB)\n",
                   static_cast<int>(pstRecord->uiFixBufferBytes),
                   pstRecord->uiFixBufferBytes / 1024.0 / 1024.0);
    ALGO_LogAppend(pcFile, ucEnableLogFile, "------ Dynamic GlbBufferBytes:  %d Bytes (%.4f MB)\n",
                   static_cast<int>(pstRecord->uiDynBufferBytes),
                   pstRecord->uiDynBufferBytes / 1024.0 / 1024.0);
}

// uiCount zero-filled elements of T, their bytes added to *puiBytes; null (nothing counted) for
// no elements, a size past the address space, or no memory.
template <class T>
T* ALGO_Alloc(size_t uiCount, uint32_t* puiBytes) {
    if (uiCount == 0)
        return nullptr;
    T* p = static_cast<T*>(std::calloc(uiCount, sizeof(T)));
    if (p)
        *puiBytes += static_cast<uint32_t>(uiCount * sizeof(T));
    return p;
}

// Frees each buffer (null is fine) and nulls the caller's pointer to it.
template <class... T>
void ALGO_Free(T*&... ppBuffers) {
    ((std::free(ppBuffers), ppBuffers = nullptr), ...);
}

}  // namespace NAMESPACE_ALGO
