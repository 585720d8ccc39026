// The fusion's wrap search over eight AVX2 lanes. Compiled with -mavx2 (without FMA: nothing is
// contracted) and called only where the processor has AVX2 (MFF_HasWideLanes); the lane kernel
// of mff_pixel.h is instantiated here for the AVX2 lane set only.
#if defined(__AVX2__)
// Before the lane headers: with AVX2 enabled they see SSE4.1 and use its instructions.
#include <immintrin.h>
#endif

#include "common/lanes8_avx2.h"
#include "modules/mff/mff_pixel.h"

#if defined(__AVX2__) && MFF_HAS_LANES

namespace NAMESPACE_CORR {

namespace {
// The AVX2 set under a name of this unit only: the kernel's instantiation then has internal
// linkage, so the compiler inlines it into the loop below and keeps the per-frame constants
// out of the per-pixel work (as an instantiation other units could share, it stays a call).
struct WideLanes : QY_LanesV8_Avx2 {};
}  // namespace

int MFF_FuseWide(const MFF_FusionFrame& s, int i0, int i1) {
    if (!MFF_HasWideLanes())
        return 0;
    int i = i0;
    for (; i + 8 <= i1; i += 8)
        MFF_FuseLanes<WideLanes>(s, i);
    return i - i0;
}

}  // namespace NAMESPACE_CORR

#elif defined(KORVANE_CORR_AVX2)

namespace NAMESPACE_CORR {
int MFF_FuseWide(const MFF_FusionFrame&, int, int) {
    return 0;
}
}  // namespace NAMESPACE_CORR

#endif
