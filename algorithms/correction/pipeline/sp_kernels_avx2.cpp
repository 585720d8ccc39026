// The single-frequency pixel pass over eight AVX2 lanes. Compiled with -mavx2 and called only
// where the processor has AVX2 (SP_HasWideLanes); the lane kernel is instantiated here for the
// AVX2 lane set only.
#if defined(__AVX2__)
// Before the lane headers: with AVX2 enabled they see SSE4.1 and use its instructions.
#include <immintrin.h>
#endif

#include "pipeline/sp_kernels.h"

#if defined(__AVX2__)
#include "common/lanes8_avx2.h"
#include "pipeline/sp_lanes.h"

namespace NAMESPACE_CORR {

int SP_RunPixelsWide(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int iBegin, int iEnd) {
    if (t.piOut2PhaseCoorMap != nullptr || iEnd - iBegin < 8 || !SP_HasWideLanes())
        return 0;
    return sp_lanes::runSIMDLanes<QY_LanesV8_Avx2>(t, im, iBegin, iEnd);
}

}  // namespace NAMESPACE_CORR
#endif
