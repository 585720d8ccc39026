// Conversions shared by the depth corrections: float to int32 / int16 that saturate instead of
// overflowing (NaN gives 0), in the two rounding rules the tables use.
#pragma once

#include <cmath>
#include <cstdint>

namespace NAMESPACE_CORR {

// (int)x, truncated toward zero, saturated to int32; NaN -> 0.
inline int32_t CRR_SatTrunc(double x) {
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}
// (int)(x + 0.5): add a half and truncate toward zero (so -3.7 gives -3).
inline int32_t CRR_SatAddHalf(double x) {
    return CRR_SatTrunc(x + 0.5);
}
// Rounded half away from zero.
inline int32_t CRR_SatRound(double x) {
    return CRR_SatTrunc(x >= 0 ? x + 0.5 : x - 0.5);
}
inline int16_t CRR_SatInt16(int32_t v) {
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}
inline bool CRR_IsZeroUnit(float f) {
    return !(std::fabs(f) > 1e-6f);  // NaN counts as zero
}

}  // namespace NAMESPACE_CORR
