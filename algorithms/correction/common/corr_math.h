// Conversions shared by the depth corrections: float to int32 / int16 that saturate instead of
// overflowing (NaN gives 0), in the two rounding rules the tables use; int32 sums that saturate.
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
// a + b and a - b saturated to int32: calibration tables can hold any value, and a table entry
// that saturated already must not wrap the image it is applied to. On overflow the result takes
// the sign of a. The four-lane forms over whole images are in common/image_ops.h.
inline int32_t CRR_SatAdd32(int32_t a, int32_t b) {
    const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    const int32_t overflow = ((a ^ r) & (b ^ r)) >> 31;  // all ones when the sign came out wrong
    return (overflow & ((a >> 31) ^ INT32_MAX)) | (~overflow & r);
}
inline int32_t CRR_SatSub32(int32_t a, int32_t b) {
    const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    const int32_t overflow = ((a ^ b) & (a ^ r)) >> 31;
    return (overflow & ((a >> 31) ^ INT32_MAX)) | (~overflow & r);
}
inline int16_t CRR_SatInt16(int32_t v) {
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}
inline bool CRR_IsZeroUnit(float f) {
    return !(std::fabs(f) > 1e-6f);  // NaN counts as zero
}

}  // namespace NAMESPACE_CORR
