/*
 * Builds, initialises and frees the gray-mapping module record and holds its entry point. The
 * dynamic part is a 5000-entry gamma lookup table, an N-byte gray image and a 2 x W row index. The
 * caller may lend the last two; the bAllocate flags record which ones were allocated here, so
 * release frees only those. GM_GrayMapping checks its pointers and reports a pass-through.
 */
#include "gm/gm.h"

#include "common/pp_alloc.h"

namespace NAMESPACE_PP {

GM_GLB_BUFFERS* GM_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<GM_GLB_BUFFERS, GM_GLBVAR>();
}

void GM_InitGlbVars(GM_GLB_BUFFERS* b) {
    if (!b || !b->pstGlbVars)
        return;
    GM_GLBVAR& v = *b->pstGlbVars;
    v.bEnableInitOnce = 1;
    v.bHasCreateGammaLUT = 0;
    v.usMinRange = 20;
    v.usMaxRange = 800;
    v.usMinLabelThresh = 50;
    v.usMaxLabelThresh = 240;
    v.fGamma = 2.2f;
    v.fGamma_PreFrm = 2.2f;
    v.bEnableGrayMapping = 1;
    v.bEnableGlassHoleFill = 1;
}

bool GM_AllocateDynGlbBuffers(GM_GLB_BUFFERS* b, int iWidth, int iHeight, uint8_t* pucShared,
                              uint16_t* pusSharedRow) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    // A nonzero byte count means the buffers exist, and the passed size and shared pointers are
    // then ignored.
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    b->puiGammaLUT = a.get<uint32_t>(5000);
    // A lent buffer is not owned, so flag 0 keeps release from freeing it.
    b->bAllocate_TempGrayImg = pucShared ? 0 : 1;
    b->pucTempGrayImg =
        pucShared ? pucShared : a.get<uint8_t>(static_cast<size_t>(iWidth) * iHeight);
    b->bAllocate_RowOverExposureIndex = pusSharedRow ? 0 : 1;
    b->pusRowOverExposureIndex =
        pusSharedRow ? pusSharedRow : a.get<uint16_t>(2 * static_cast<size_t>(iWidth));
    // The release frees only what this call allocated and resets both ownership flags.
    if (!a.bOk) {
        GM_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    return true;
}

void GM_ReleaseDynBuffers(GM_GLB_BUFFERS* b) {
    if (!b)
        return;
    PP_Free(b->puiGammaLUT);
    if (b->bAllocate_TempGrayImg)
        PP_Free(b->pucTempGrayImg);
    if (b->bAllocate_RowOverExposureIndex)
        PP_Free(b->pusRowOverExposureIndex);
    // Both pointers are nulled whether they were owned or lent, so a lent buffer is not kept after
    // release.
    b->pucTempGrayImg = nullptr;
    b->pusRowOverExposureIndex = nullptr;
    b->bAllocate_TempGrayImg = b->bAllocate_RowOverExposureIndex = 0;
    b->uiDynBufferBytes = 0;
    // The table memory is gone, so the flag forces the lookup table to be rebuilt after the next
    // allocation.
    if (b->pstGlbVars)
        b->pstGlbVars->bHasCreateGammaLUT = 0;
}

void GM_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, GM_ReleaseDynBuffers);
}

uint32_t GM_GrayMapping(GM_INPARAS* pstInParas, GM_OUTPARAS* pstOutParas, FILE* pfLogFile) {
    (void)pfLogFile;
    // Both records and both image pointers must be non-null; otherwise nothing is written to the
    // output record.
    if (!pstInParas || !pstOutParas || !pstInParas->pusInGray || !pstOutParas->pucOutGray)
        return GM_FAIL_INVALID_INOUT_POINTER;
    // The gamma transfer and the hole fill arrive with the filter work; until then the gray
    // image stays 16-bit and unchanged.
    pstOutParas->bPassThrough = 1;
    return GM_SUCCESS;
}

}  // namespace NAMESPACE_PP
