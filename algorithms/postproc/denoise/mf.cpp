/*
 * Manages the MF temporal filter's global state with the same lifecycle as the other denoise
 * modules. It allocates a fixed record, loads the default motion thresholds and cache frame
 * counts, and allocates the size-dependent buffers once, all or nothing. The cache is one block
 * split into 3 × kMFCacheFrames frames of N pixels. A separate pointer table addresses each frame,
 * and a fresh allocation clears the per-image start flags.
 */
#include "denoise/mf.h"

#include <cstring>

#include "common/pp_alloc.h"

namespace NAMESPACE_PP {

MF_Gloabl_Buffer_Pointer* MF_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<MF_Gloabl_Buffer_Pointer, MF_Global_Variables>();
}

void MF_InitGlbVars(MF_Gloabl_Buffer_Pointer* b) {
    if (!b || !b->pstGlbVars)
        return;
    MF_Global_Variables& v = *b->pstGlbVars;
    // Value-initialising first zeroes every field the tables below do not set.
    v = MF_Global_Variables{};
    // Both tables hold 15 entries, in groups of three per level.
    static const uint16_t th[15] = {20, 8, 24, 50, 8, 24, 100, 8, 24, 200, 8, 48, 10000, 8, 64};
    static const uint8_t frames[15] = {3, 3, 3, 5, 5, 5, 7, 7, 7, 9, 9, 9, 10, 10, 10};
    std::memcpy(v.usMFThMotionMin, th, sizeof th);
    std::memcpy(v.ucSetCacheImgFrms, frames, sizeof frames);
}

bool MF_AllocateDynGlbBuffers(MF_Gloabl_Buffer_Pointer* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    // An existing allocation is kept as is, whatever size is asked for.
    if (b->uiDynBufferBytes != 0)
        return true;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    PP_Allocator a;
    b->pusCacheImage = a.get<uint16_t>(3 * kMFCacheFrames * N);
    b->pusMedianImage = a.get<uint16_t>(N);
    b->pusCacheImageAddress = a.get<uint16_t*>(3 * kMFCacheFrames);
    // The neighbour scratch is 8 × kMFCacheFrames values for each thread of the largest team, so
    // threads do not share it.
    b->pusNearData = a.get<uint16_t>(8 * kMFCacheFrames * static_cast<size_t>(PP_MaxTeamThreads()));
    b->pusDiffImgSub = a.get<uint16_t>(N);
    b->pusRowCache = a.get<uint16_t*>(3);
    b->puiEachColSum = a.get<uint32_t>(static_cast<size_t>(iWidth) + 2);
    if (!a.bOk) {
        MF_ReleaseDynBuffers(b);
        return false;
    }
    // Frame i starts i × N pixels into the cache. The pointers are set only after every allocation
    // has succeeded.
    for (int i = 0; i < 3 * kMFCacheFrames; ++i)
        b->pusCacheImageAddress[i] = b->pusCacheImage + static_cast<size_t>(i) * N;
    b->uiDynBufferBytes = a.uiBytes;
    // A fresh cache starts over.
    if (b->pstGlbVars)
        std::memset(b->pstGlbVars->bHasInitOnce, 0, 3);
    return true;
}

void MF_ReleaseDynBuffers(MF_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->pusCacheImage);
    PP_Free(b->pusMedianImage);
    PP_Free(b->pusCacheImageAddress);
    PP_Free(b->pusNearData);
    PP_Free(b->pusDiffImgSub);
    PP_Free(b->pusRowCache);
    PP_Free(b->puiEachColSum);
    // A zero count lets the next allocation call build the buffers again.
    b->uiDynBufferBytes = 0;
}

void MF_ReleaseGlbBuffers(void** pp) {
    // The record release is given this module's dynamic release routine.
    PP_ReleaseRecord(pp, MF_ReleaseDynBuffers);
}

}  // namespace NAMESPACE_PP
