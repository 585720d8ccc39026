/*
 * Manages the FIR filter's global state. It allocates the fixed record, resets its variables to
 * the defaults, allocates the size-dependent work buffers once, and releases them. Dynamic
 * allocation is all or nothing. A nonzero byte count marks buffers as present, so repeat calls
 * return true without reallocating. A fresh allocation also clears the per-image history and table
 * flags.
 */
#include "denoise/fir.h"

#include <cstring>

#include "common/pp_alloc.h"

namespace NAMESPACE_PP {

FIR_Gloabl_Buffer_Pointer* FIR_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<FIR_Gloabl_Buffer_Pointer, FIR_Global_Variables>();
}

void FIR_InitGlbVars(FIR_Gloabl_Buffer_Pointer* b) {
    if (!b || !b->pstGlbVars)
        return;
    FIR_Global_Variables& v = *b->pstGlbVars;
    // Value-initialising first zeroes every field that has no default below, including the
    // previous-frame parameters.
    v = FIR_Global_Variables{};
    v.ucFIRWeightMethod = 1;
    v.fFIRWeightHistory = 0.5f;
    v.bEnableFIRMotionWeight = 1;
    v.bEnableFIRDistWeight = 1;
    static const uint16_t motion[3] = {800, 8, 24};
    // Entries come in groups of three per level, matching the field comments' index scheme. For
    // example, level 2 depth (index 3) gets sigma 400 and table length 600.
    static const uint16_t sigma[15] = {200, 1, 1, 400, 2, 2, 600, 3, 3, 800, 8, 8, 1000, 20, 20};
    static const uint16_t len[15] = {800, 5, 5, 600, 8, 8, 500, 12, 12, 500, 30, 30, 500, 70, 70};
    std::memcpy(v.usFIRThMotionMin, motion, sizeof motion);
    std::memcpy(v.usSigmaIntensity, sigma, sizeof sigma);
    std::memcpy(v.usIntensityGWTLen, len, sizeof len);
    std::memset(v.ucGaussWeightPowerOrder, 1, sizeof v.ucGaussWeightPowerOrder);
}

bool FIR_AllocateDynGlbBuffers(FIR_Gloabl_Buffer_Pointer* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    // The size is not compared, so a call with a different size keeps the existing buffers.
    if (b->uiDynBufferBytes != 0)
        return true;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    PP_Allocator a;
    b->pusHistoryImage = a.get<uint16_t>(3 * N);
    b->pusDiffImgSub = a.get<uint16_t>(N);
    b->pusIntensityGWT = a.get<uint16_t>(3 * 3000);
    b->pusRowCache = a.get<uint16_t*>(3);
    b->puiEachColSum = a.get<uint32_t>(static_cast<size_t>(iWidth) + 2);
    // Any failed allocation frees everything obtained so far and returns false with the byte count
    // still 0.
    if (!a.bOk) {
        FIR_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    // A fresh history and fresh tables.
    if (b->pstGlbVars) {
        // The next frame then restarts each history and rebuilds each intensity table.
        std::memset(b->pstGlbVars->bHasInitOnce, 0, 3);
        std::memset(b->pstGlbVars->bHasCreateIntensityGWT, 0, 3);
    }
    return true;
}

void FIR_ReleaseDynBuffers(FIR_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->pusHistoryImage);
    PP_Free(b->pusDiffImgSub);
    PP_Free(b->pusIntensityGWT);
    PP_Free(b->pusRowCache);
    PP_Free(b->puiEachColSum);
    // A zero count lets the next allocation call build the buffers again.
    b->uiDynBufferBytes = 0;
}

void FIR_ReleaseGlbBuffers(void** pp) {
    // The record release is given this module's dynamic release routine.
    PP_ReleaseRecord(pp, FIR_ReleaseDynBuffers);
}

}  // namespace NAMESPACE_PP
