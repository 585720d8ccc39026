// Step times of the modules' output records: wall-clock microseconds divided by 1000.
#pragma once

#include <chrono>

namespace NAMESPACE_PP {

using PP_Clock = std::chrono::steady_clock;

// Milliseconds since t0, counted in whole microseconds.
inline float PP_MsSince(PP_Clock::time_point t0) {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(PP_Clock::now() - t0).count();
    return static_cast<float>(us) / 1000.0f;
}

}  // namespace NAMESPACE_PP
