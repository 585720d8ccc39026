// Image buffers a module keeps in fields of its own buffer set (kOwnImageBuffers): allocation
// and release of one field, counted in the module's and the handle's dynamic bytes.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// *pp of n elements, zero-filled; true when it exists afterwards (n = 0: nothing, true).
template <class B, class T>
bool MOD_OwnAlloc(GLB_BUFFERS* g, B* b, T** pp, size_t n) {
    if (*pp || n == 0)
        return true;
    return MOD_TableAlloc(g, &b->uiDynBufferBytes, pp, n) != nullptr;
}
template <class B, class T>
void MOD_OwnFree(GLB_BUFFERS* g, B* b, T** pp, size_t n) {
    MOD_TableFree(g, &b->uiDynBufferBytes, pp, n);
}

// Output pixels of the handle (0 without fixed variables).
inline size_t MOD_OutPixels(const GLB_FIXVAR* v) {
    return v ? size_t(v->usOutWidth) * v->usOutHeight : 0;
}

}  // namespace NAMESPACE_CORR
