/*
 * Fills the 4096-entry arctangent table once, in double precision and rounded half up, for the
 * octant rule in calc_depth.h.
 */
#include "modules/cd/calc_depth.h"

#include <cmath>

namespace NAMESPACE_CORR {

void CD_CalcAtan2LUT_DistLSB(int32_t* piAtan2LUT) {
    if (piAtan2LUT == nullptr)
        return;
    // 30000 / (2 pi): one period is 30000 units.
    const double kUnitsPerRadian = 4774.64829275686;
    for (int i = 0; i < kAtan2LutLen; ++i)
        piAtan2LUT[i] = static_cast<int32_t>(
            std::atan2(static_cast<double>(i), 4095.0) * kUnitsPerRadian + 0.5);
}

}  // namespace NAMESPACE_CORR
