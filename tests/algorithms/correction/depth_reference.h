// Naive references of the distance rule shared by the depth-kernel tests: written step by step
// from the rule, 64-bit division, no lanes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "modules/cd/calc_depth.h"

namespace depth_ref {

inline std::vector<int32_t> lutTable() {
    std::vector<int32_t> lut(NAMESPACE_CORR::kAtan2LutLen);
    NAMESPACE_CORR::CD_CalcAtan2LUT_DistLSB(lut.data());
    return lut;
}

inline int32_t naiveDist(int32_t x, int32_t y, const std::vector<int32_t>& lut) {
    if (y == 0)
        return x < 0 ? 15000 : 0;
    int64_t base = 0, xp = x, yp = y;
    if (y < 0) {
        xp = -xp;
        yp = -yp;
        base = 15000;
    }
    int64_t a = xp, b = yp;
    if (xp <= 0) {
        a = yp;
        b = -xp;
        base += 7500;
    }
    if (b >= a)
        return static_cast<int32_t>(base + 3750 +
                                    lut[static_cast<size_t>(4095 * (b - a) / (a + b))]);
    return static_cast<int32_t>(base + lut[static_cast<size_t>(4095 * b / a)]);
}

inline int32_t naiveAmp(int32_t x, int32_t y) {
    const double n = static_cast<double>(x) * x + static_cast<double>(y) * y;
    return static_cast<int32_t>(std::floor(std::floor(std::sqrt(n) + 1.5) / 2.0));
}

}  // namespace depth_ref
