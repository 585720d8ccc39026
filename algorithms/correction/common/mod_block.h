// What every module buffer set shares: the layout rule, the typed accessors and the generic
// bodies of the five operations.
//
// A module P keeps its state in P_GLB_BUFFERS (its buffer set) and P_GLBVAR (its variables),
// both declared in modules/<p>/mod_<p>.h. The buffer set begins with uiFixBufferBytes,
// uiDynBufferBytes and pstGlbVars, in this order; its other fields are the module's own
// buffers. Both records are plain (trivial) records: they are allocated zero-filled and given
// their initial values by P_InitGlbVars. The handle holds the buffer set in its void pointer
// pGlbBuffer_P (one per line of common/module_list.h).
//
// The five operations, named by the prefix: P_AllocateFixGlbBuffers (the buffer set and its
// variables, fixed group), P_InitGlbVars (initial values), P_AllocateDynGlbBuffers (the
// image-sized buffers, dynamic group, sized by P_DynBufferBytes), P_ReleaseDynBuffers and
// P_ReleaseGlbBuffers (everything; nulls the handle's pointer). Every allocation and release
// adjusts the byte counts of the buffer set and of the handle alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// A module's slot in the handle.
using MOD_SLOT = void* GLB_BUFFERS::*;

template <class B>
using MOD_VarsOf = std::remove_pointer_t<decltype(B::pstGlbVars)>;

// The buffer set and the variables behind a slot of the handle; null when the block is absent.
template <class B>
B* MOD_Block(void* pBlock) {
    return static_cast<B*>(pBlock);
}
template <class B>
MOD_VarsOf<B>* MOD_Vars(void* pBlock) {
    return pBlock ? static_cast<B*>(pBlock)->pstGlbVars : nullptr;
}

// Image-sized buffers come from the nothrow operator new, zero-filled: a program that replaces
// the global allocator (as the out-of-memory tests do) sees them fail like any other memory.
inline void* MOD_AllocImage(size_t uiBytes) {
    void* p = ::operator new(uiBytes, std::nothrow);
    if (p)
        std::memset(p, 0, uiBytes);
    return p;
}
inline void MOD_FreeImage(void* p) {
    ::operator delete(p);
}

// Whether a buffer set keeps its image memory in the generic block pDynImgBuffer.
template <class B, class = void>
struct HasGenericImage : std::false_type {};
template <class B>
struct HasGenericImage<B, std::void_t<decltype(B::pDynImgBuffer)>> : std::true_type {};

namespace detail {
// A module with buffers of its own (and its own dynamic operations) says so with
// static constexpr bool kOwnImageBuffers = true.
template <class B, class = void>
struct OwnImage : std::false_type {};
template <class B>
struct OwnImage<B, std::void_t<decltype(B::kOwnImageBuffers)>>
    : std::integral_constant<bool, B::kOwnImageBuffers> {};
template <class B>
struct HasImage : std::integral_constant<bool, HasGenericImage<B>::value || OwnImage<B>::value> {};
}  // namespace detail

// Whether a buffer set has image-sized buffers (the dynamic group) at all.
template <class B>
constexpr bool MOD_HasImageBuffers() {
    return detail::HasImage<B>::value;
}

// Fixed-group memory a buffer set holds beyond its two records (a table allocated with the
// block), declared as static constexpr uint32_t kExtraFixBytes.
template <class B, class = void>
struct ExtraFixBytes : std::integral_constant<uint32_t, 0> {};
template <class B>
struct ExtraFixBytes<B, std::void_t<decltype(B::kExtraFixBytes)>>
    : std::integral_constant<uint32_t, B::kExtraFixBytes> {};

template <class B>
constexpr uint32_t MOD_FixBytes() {
    return static_cast<uint32_t>(sizeof(B) + sizeof(MOD_VarsOf<B>) + ExtraFixBytes<B>::value);
}

template <class B>
bool MOD_AllocateFix(GLB_BUFFERS* g, MOD_SLOT slot) {
    static_assert(std::is_trivial<B>::value && std::is_trivial<MOD_VarsOf<B>>::value,
                  "module records are allocated zero-filled");
    static_assert(offsetof(B, uiFixBufferBytes) == 0 && offsetof(B, uiDynBufferBytes) == 4 &&
                      offsetof(B, pstGlbVars) == 8,
                  "a buffer set begins with its two byte counts and its variables");
    if (!g)
        return false;
    if (g->*slot)
        return true;
    auto* b = static_cast<B*>(std::calloc(1, sizeof(B)));
    auto* v = static_cast<MOD_VarsOf<B>*>(std::calloc(1, sizeof(MOD_VarsOf<B>)));
    if (!b || !v) {
        std::free(b);
        std::free(v);
        return false;
    }
    b->uiFixBufferBytes = MOD_FixBytes<B>();
    b->pstGlbVars = v;
    g->*slot = b;
    g->uiFixBufferBytes += b->uiFixBufferBytes;
    return true;
}

template <class B>
void MOD_ReleaseDyn(GLB_BUFFERS* g, MOD_SLOT slot) {
    if constexpr (HasGenericImage<B>::value) {
        B* b = g ? static_cast<B*>(g->*slot) : nullptr;
        if (!b || !b->pDynImgBuffer)
            return;
        MOD_FreeImage(b->pDynImgBuffer);
        b->pDynImgBuffer = nullptr;
        g->uiDynBufferBytes -= b->uiDynBufferBytes;
        b->uiDynBufferBytes = 0;
    } else {
        (void)g;
        (void)slot;
    }
}

// True when the buffers exist afterwards (or the module has none, or needs 0 bytes).
template <class B>
bool MOD_AllocateDyn(GLB_BUFFERS* g, MOD_SLOT slot, size_t uiBytes) {
    B* b = g ? static_cast<B*>(g->*slot) : nullptr;
    if (!b)
        return false;
    if constexpr (HasGenericImage<B>::value) {
        if (b->pDynImgBuffer || uiBytes == 0)
            return true;  // already there: nothing allocated twice
        b->pDynImgBuffer = MOD_AllocImage(uiBytes);
        if (!b->pDynImgBuffer)
            return false;
        b->uiDynBufferBytes = static_cast<uint32_t>(uiBytes);
        g->uiDynBufferBytes += b->uiDynBufferBytes;
    } else {
        (void)uiBytes;
    }
    return true;
}

namespace detail {
template <class B, class = void>
struct HasCali : std::false_type {};
template <class B>
struct HasCali<B, std::void_t<decltype(B::pstCaliParas)>> : std::true_type {};
}  // namespace detail

// Frees the calibration records the loader put into the module behind slot (and the FPPN
// error image), giving their bytes back to the module's and the handle's fixed counts.
void MOD_ReleaseCaliRecords(GLB_BUFFERS* pstGlbBuffers, MOD_SLOT slot);

// A table of n elements owned by a module, allocated on first use (zero-filled) and counted in
// the module's and the handle's dynamic bytes. Null when memory is short.
template <class T>
T* MOD_TableAlloc(GLB_BUFFERS* g, uint32_t* puiModDynBytes, T** pp, size_t n) {
    if (*pp)
        return *pp;
    *pp = static_cast<T*>(MOD_AllocImage(n * sizeof(T)));
    if (*pp) {
        *puiModDynBytes += static_cast<uint32_t>(n * sizeof(T));
        g->uiDynBufferBytes += static_cast<uint32_t>(n * sizeof(T));
    }
    return *pp;
}
template <class T>
void MOD_TableFree(GLB_BUFFERS* g, uint32_t* puiModDynBytes, T** pp, size_t n) {
    if (!*pp)
        return;
    MOD_FreeImage(*pp);
    *pp = nullptr;
    *puiModDynBytes -= static_cast<uint32_t>(n * sizeof(T));
    g->uiDynBufferBytes -= static_cast<uint32_t>(n * sizeof(T));
}

template <class B>
void MOD_ReleaseAll(GLB_BUFFERS* g, MOD_SLOT slot) {
    if (!g || !(g->*slot))
        return;
    MOD_ReleaseDyn<B>(g, slot);
    if constexpr (detail::HasCali<B>::value)
        MOD_ReleaseCaliRecords(g, slot);
    B* b = static_cast<B*>(g->*slot);
    g->uiFixBufferBytes -= b->uiFixBufferBytes;
    std::free(b->pstGlbVars);
    std::free(b);
    g->*slot = nullptr;
}

// Initial state shared by the per-frequency depth corrections (T, OFS, FPPN, WIG, PhaseFPPN):
// zero, the set-up pending on every frequency, switched on.
template <class V>
void MOD_InitPerFreqCorrection(V* v) {
    if (!v)
        return;
    *v = V{};
    for (BBOOL& b : v->bEnableInitOnce)
        b = 1;
    v->bEnableCorrect = 1;
}

// Declares the five operations of module P and its image-buffer size (0: none).
#define CORR_DECLARE_MODULE_OPS(P)                              \
    bool P##_AllocateFixGlbBuffers(GLB_BUFFERS* pstGlbBuffers); \
    void P##_InitGlbVars(GLB_BUFFERS* pstGlbBuffers);           \
    bool P##_AllocateDynGlbBuffers(GLB_BUFFERS* pstGlbBuffers); \
    void P##_ReleaseDynBuffers(GLB_BUFFERS* pstGlbBuffers);     \
    void P##_ReleaseGlbBuffers(GLB_BUFFERS* pstGlbBuffers);     \
    size_t P##_DynBufferBytes(const GLB_FIXVAR* pstGlbFixVars);

// Defines the four generic operations of module P (everything but P_InitGlbVars), with
// P_DynBufferBytes written by the module.
#define CORR_DEFINE_MODULE_BLOCK_OPS(P)                                                        \
    bool P##_AllocateFixGlbBuffers(GLB_BUFFERS* g) {                                           \
        return MOD_AllocateFix<P##_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_##P);              \
    }                                                                                          \
    bool P##_AllocateDynGlbBuffers(GLB_BUFFERS* g) {                                           \
        return MOD_AllocateDyn<P##_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_##P,               \
                                                g ? P##_DynBufferBytes(g->pstGlbFixVars) : 0); \
    }                                                                                          \
    void P##_ReleaseDynBuffers(GLB_BUFFERS* g) {                                               \
        MOD_ReleaseDyn<P##_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_##P);                      \
    }                                                                                          \
    void P##_ReleaseGlbBuffers(GLB_BUFFERS* g) {                                               \
        MOD_ReleaseAll<P##_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_##P);                      \
    }

}  // namespace NAMESPACE_CORR
