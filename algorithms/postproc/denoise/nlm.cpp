/*
 * Builds, initialises and frees the NLM module record, which has a fixed part holding the
 * variables and dynamic buffers sized by the image. NLM_AllocateDynGlbBuffers does nothing while
 * uiDynBufferBytes is nonzero, so a new image size needs NLM_ReleaseDynBuffers first. Each fresh
 * allocation clears the per-index built flags, so the intensity weight tables are rebuilt in the
 * new memory.
 */
#include "denoise/nlm.h"

#include <cstring>

#include "common/pp_alloc.h"

namespace NAMESPACE_PP {

NLM_Gloabl_Buffer_Pointer* NLM_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<NLM_Gloabl_Buffer_Pointer, NLM_Global_Variables>();
}

void NLM_InitGlbVars(NLM_Gloabl_Buffer_Pointer* b) {
    if (!b || !b->pstGlbVars)
        return;
    NLM_Global_Variables& v = *b->pstGlbVars;
    // Value-initialisation zeroes the built flags and the previous-frame parameters before the
    // tables are copied in.
    v = NLM_Global_Variables{};
    // Radius is read at level - 1. Sigma and table length are read at (level - 1) * 3 + index, so
    // level 2 with index 1 gives slot 4: sigma 15, length 150.
    static const uint8_t radius[5] = {1, 2, 2, 3, 3};
    static const uint16_t sigma[15] = {1000, 5,    50, 2000, 15,   150, 3000, 15,
                                       150,  4000, 20, 200,  6000, 30,  250};
    static const uint16_t len[15] = {3000, 50,   150, 4000, 150,  450, 5000, 150,
                                     450,  6000, 200, 450,  6000, 200, 600};
    std::memcpy(v.ucSearchWinRadius, radius, sizeof radius);
    std::memcpy(v.usSigmaIntensity, sigma, sizeof sigma);
    std::memcpy(v.usIntensityGWTLen, len, sizeof len);
    v.ucBlockRadius = 1;
    std::memset(v.ucSearchStepH, 2, sizeof v.ucSearchStepH);
    std::memset(v.ucSearchStepW, 2, sizeof v.ucSearchStepW);
}

bool NLM_AllocateDynGlbBuffers(NLM_Gloabl_Buffer_Pointer* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    // The sizes are not compared, so existing buffers are kept whatever width and height are
    // passed.
    if (b->uiDynBufferBytes != 0)
        return true;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    PP_Allocator a;
    // There are 6000 entries per image index, which is the largest value in usIntensityGWTLen.
    b->puiIntensityGWT = a.get<uint32_t>(3 * 6000);
    b->pusLowImg = a.get<uint16_t>(N);
    b->pusWeightImg = a.get<uint16_t>(N);
    b->piSearchIndexShift = a.get<int32_t>(169);
    b->piSimBlkIndexShift = a.get<int32_t>(9);
    // One check covers all the requests; on failure every pointer goes through the release, and
    // uiDynBufferBytes stays 0.
    if (!a.bOk) {
        NLM_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    if (b->pstGlbVars)
        std::memset(b->pstGlbVars->bHasCreateIntensityGWT, 0, 3);
    return true;
}

void NLM_ReleaseDynBuffers(NLM_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->puiIntensityGWT);
    PP_Free(b->pusLowImg);
    PP_Free(b->pusWeightImg);
    PP_Free(b->piSearchIndexShift);
    PP_Free(b->piSimBlkIndexShift);
    b->uiDynBufferBytes = 0;
}

void NLM_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, NLM_ReleaseDynBuffers);
}

}  // namespace NAMESPACE_PP
