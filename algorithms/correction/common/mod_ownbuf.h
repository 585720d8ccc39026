// Image-sized buffers a module keeps in fields of its own (kOwnImageBuffers): allocation of each
// missing buffer and release of them all, with the byte counts of the buffer set and the handle
// kept in step.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// Allocates *pp (zero-filled, uiBytes) unless it exists; counts the bytes. False on failure.
template <class B, class T>
bool MOD_AllocOwn(GLB_BUFFERS* g, B* b, T*& p, size_t uiBytes) {
    if (p)
        return true;
    p = static_cast<T*>(MOD_AllocImage(uiBytes));
    if (!p)
        return false;
    b->uiDynBufferBytes += static_cast<uint32_t>(uiBytes);
    g->uiDynBufferBytes += static_cast<uint32_t>(uiBytes);
    return true;
}

// Frees the listed buffers and takes the set's dynamic bytes off the handle's count.
template <class B, class... T>
void MOD_FreeOwn(GLB_BUFFERS* g, B* b, T*&... p) {
    if (!g || !b)
        return;
    ((MOD_FreeImage(p), p = nullptr), ...);
    g->uiDynBufferBytes -= b->uiDynBufferBytes;
    b->uiDynBufferBytes = 0;
}

}  // namespace NAMESPACE_CORR
