/*
 * Allocates, initialises and releases the bilateral filter module's record. Init loads the
 * parameter tables, indexed by level. The dynamic set holds the weight tables, a 441-entry
 * neighbour offset list and two N-pixel images. Allocation clears the built flags so that the
 * tables are rebuilt in the new buffers.
 */
#include "denoise/bf.h"

#include <cstring>

#include "common/pp_alloc.h"

namespace NAMESPACE_PP {

BF_Gloabl_Buffer_Pointer* BF_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<BF_Gloabl_Buffer_Pointer, BF_Global_Variables>();
}

void BF_InitGlbVars(BF_Gloabl_Buffer_Pointer* b) {
    if (!b || !b->pstGlbVars)
        return;
    BF_Global_Variables& v = *b->pstGlbVars;
    // The variables are zeroed first, so the built flags and the last-used parameters start
    // cleared.
    v = BF_Global_Variables{};
    static const uint8_t win[5] = {3, 3, 4, 4, 5};
    static const float sigmaDist[5] = {1.5f, 2.0f, 4.0f, 6.0f, 7.0f};
    // Sigma and table length are laid out as (level - 1) * 3 + image index; e.g. level 2, image 1
    // gives entry 4, which is sigma 20 and length 60.
    static const uint16_t sigma[15] = {400, 10,   50, 800, 20,   100, 1200, 30,
                                       150, 1600, 40, 200, 2000, 50,  250};
    static const uint16_t len[15] = {1000, 30,   150, 2000, 60,   300, 3000, 100,
                                     450,  4000, 120, 600,  5000, 150, 750};
    std::memcpy(v.ucFilterWinW, win, sizeof win);
    std::memcpy(v.ucFilterWinH, win, sizeof win);
    std::memcpy(v.fSigmaDistWeight, sigmaDist, sizeof sigmaDist);
    std::memcpy(v.usSigmaIntensity, sigma, sizeof sigma);
    std::memcpy(v.usIntensityGWTLen, len, sizeof len);
}

bool BF_AllocateDynGlbBuffers(BF_Gloabl_Buffer_Pointer* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    if (b->uiDynBufferBytes != 0)
        return true;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    PP_Allocator a;
    // The distance table takes 441 entries (the largest window, 21 x 21) per image index, and the
    // intensity table takes 3000 entries per joint index, for three indices each.
    b->puiDistGWT = a.get<uint32_t>(3 * 441);
    b->puiIntensityGWT = a.get<uint32_t>(3 * 3000);
    b->piFilterWinNearCoorShift = a.get<int32_t>(441);
    b->pusLowImg = a.get<uint16_t>(N);
    b->pusWeightImg = a.get<uint16_t>(N);
    if (!a.bOk) {
        BF_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    // New tables are built on first use.
    if (b->pstGlbVars) {
        // Only the first three flags of each array are cleared, one per image index.
        std::memset(b->pstGlbVars->bHasCreateDistGWT, 0, 3);
        std::memset(b->pstGlbVars->bHasCreateIntensityGWT, 0, 3);
    }
    return true;
}

void BF_ReleaseDynBuffers(BF_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->puiDistGWT);
    PP_Free(b->puiIntensityGWT);
    PP_Free(b->piFilterWinNearCoorShift);
    PP_Free(b->pusLowImg);
    PP_Free(b->pusWeightImg);
    b->uiDynBufferBytes = 0;
}

void BF_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, BF_ReleaseDynBuffers);
}

}  // namespace NAMESPACE_PP
