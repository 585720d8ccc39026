// Shared parts of the depth-correction entries: step timing, the calibration-index rule and
// the per-frame size check.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Runs f and, when bOn, adds its wall time in ms to *pfMS (pfMS may be null).
template <class F>
auto CRR_Timed(bool bOn, float* pfMS, F&& f) {
    if (!bOn || !pfMS)
        return f();
    const auto t0 = std::chrono::steady_clock::now();
    struct Add {
        float* p;
        std::chrono::steady_clock::time_point t0;
        ~Add() {
            *p += std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count();
        }
    } add{pfMS, t0};
    return f();
}

// A slot without a calibration frequency (255) reads entry 0 of the per-index arrays.
inline int CRR_CaliIndex(uint8_t ucEBD2CaliFreqID) {
    return ucEBD2CaliFreqID > 3 ? 0 : ucEBD2CaliFreqID;
}

// Width x height within 1..307200.
inline bool CRR_SizeOk(int iWidth, int iHeight) {
    const long n = long(iWidth) * iHeight;
    return iWidth > 0 && iHeight > 0 && n <= long(kMaxWidth) * kMaxHeight;
}

inline bool CRR_PixelModeOk(CALI_CORR_PIXEL_MODE e) {
    return e >= 1 && e <= 4;
}

}  // namespace NAMESPACE_CORR
