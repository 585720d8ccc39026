/*
 * Fills the control parameters with defaults and handles the depth and gray denoise calls. Each
 * call checks the image pointer and size. It returns no bits for invalid input, and otherwise one
 * pass-through bit for each of the temporal and spatial levels above 0. Neither dispatcher reads
 * or writes pixels, and the method, last-frame and control arguments are not used.
 */
#include "denoise/denoise.h"

#include <cstring>

namespace NAMESPACE_PP {

void DEN_SetDefalutCtrlParas(DEN_CTRLPARA* p) {
    if (!p)
        return;
    // Everything starts at zero, so only the median radius needs an explicit default.
    std::memset(p, 0, sizeof *p);
    p->ucMedianFilterRadius = 1;
    p->bEnableDeStripe = 0;
}

namespace {

// The filters arrive with the filter work; until then every filter asked for passes the image
// through unchanged.
uint32_t passThrough(PP_DENOISE_LEVEL eT, PP_DENOISE_LEVEL eS) {
    uint32_t r = DEN_RESULT_NONE;
    // For example, temporal level 2 with spatial level 0 returns only the temporal bit, 1.
    if (eT > 0)
        r |= DEN_RESULT_TEMPORAL_PASS_THROUGH;
    if (eS > 0)
        r |= DEN_RESULT_SPATIAL_PASS_THROUGH;
    return r;
}

}  // namespace

uint32_t DEN_DeNoise_Depth(GLB_BUFFERS*, uint16_t* pusDepth, uint16_t*, FLAG_PIXEL*, int iWidth,
                           int iHeight, RECT16S, PP_DENOISE_LEVEL eT, PP_DENOISE_LEVEL eS,
                           PP_TDENOISE_METHOD, PP_SDENOISE_METHOD, PP_DENOISE_LEVEL,
                           PP_DENOISE_LEVEL, PP_TDENOISE_METHOD, PP_SDENOISE_METHOD, float,
                           DEN_CTRLPARA) {
    // Invalid input reports nothing, even when levels ask for filtering.
    if (!pusDepth || iWidth < 1 || iHeight < 1)
        return DEN_RESULT_NONE;
    return passThrough(eT, eS);
}

uint32_t DEN_DeNoise_Gray(GLB_BUFFERS*, uint16_t* pusGray, uint16_t*, int iWidth, int iHeight,
                          PP_DENOISE_LEVEL eT, PP_DENOISE_LEVEL eS, PP_TDENOISE_METHOD,
                          PP_SDENOISE_METHOD, PP_DENOISE_LEVEL, PP_DENOISE_LEVEL,
                          PP_TDENOISE_METHOD, PP_SDENOISE_METHOD, DEN_CTRLPARA) {
    if (!pusGray || iWidth < 1 || iHeight < 1)
        return DEN_RESULT_NONE;
    return passThrough(eT, eS);
}

}  // namespace NAMESPACE_PP
