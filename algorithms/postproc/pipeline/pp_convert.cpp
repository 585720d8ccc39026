#include "pipeline/pp_convert.h"

#include <cmath>
#include <cstring>

#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

namespace {

// Runs fn(begin, end) over pixel ranges of whole rows, one band per thread.
template <class Fn>
void forEachPixelBand(int iWidth, int iHeight, Fn&& fn) {
    IF_ForEachBand(iHeight, [&](int, int rowBegin, int rowEnd) {
        fn(static_cast<size_t>(rowBegin) * iWidth, static_cast<size_t>(rowEnd) * iWidth);
    });
}

}  // namespace

float PP_SanitizeUnit(float f) {
    return std::isfinite(f) ? f : 0.0f;
}

uint16_t PP_SaturateU16(float f) {
    if (!(f > 0.0f))  // NaN and non-positive values
        return 0;
    if (f >= 65535.0f)
        return 65535;
    return static_cast<uint16_t>(f);
}

bool PP_ApplyDistanceWindow(const uint16_t* pusDepth, uint8_t* pucConf, int W, int H, float u,
                            uint16_t usMinMM, uint16_t usMaxMM, uint16_t* pusMinCode,
                            uint16_t* pusMaxCode) {
    u = PP_SanitizeUnit(u);
    if (!pusDepth || !pucConf || W < 1 || H < 1 || !(u >= kMinUnit))
        return false;
    const uint16_t lo = PP_SaturateU16(usMinMM / u);
    const uint16_t hi = PP_SaturateU16(usMaxMM / u);
    if (pusMinCode)
        *pusMinCode = lo;
    if (pusMaxCode)
        *pusMaxCode = hi;
    forEachPixelBand(W, H, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            const uint16_t d = pusDepth[i];
            if (d == 0 || d < lo || d > hi)
                pucConf[i] = 0;
        }
    });
    return true;
}

bool PP_ConvertDepthToZ(uint16_t* pusDepth, const char* pcPC, POINTCLOUD_DATA_TYPE eType, int W,
                        int H, float u) {
    u = PP_SanitizeUnit(u);
    if (!pusDepth || !pcPC || W < 1 || H < 1 || !(u >= kMinUnit))
        return false;
    const size_t stride = eType == PC_TYPE_DEPTH_POINT_CLOUD ? 16 : 12;
    const float inv = 1.0f / u;
    forEachPixelBand(W, H, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            float z;
            std::memcpy(&z, pcPC + i * stride + 2 * sizeof(float), sizeof z);
            pusDepth[i] = PP_SaturateU16(std::floor(z * inv));
        }
    });
    return true;
}

void PP_PackDepth16(const uint16_t* pusDepth, const uint8_t* pucConf, uint16_t* pusOut, int W,
                    int H, float u) {
    if (!pusDepth || !pusOut || W < 1 || H < 1)
        return;
    u = PP_SanitizeUnit(u);
    forEachPixelBand(W, H, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            uint16_t mm = PP_SaturateU16(pusDepth[i] * u);
            if (mm > 8191)
                mm = 8191;
            const uint16_t code = pucConf ? PP_Depth16Code(pucConf[i]) : 0;
            pusOut[i] = static_cast<uint16_t>(mm | (code << 13));
        }
    });
}

}  // namespace NAMESPACE_PP
