/*
 * Per-pixel depth conversions: each public function sanitizes the unit, checks its arguments, then
 * runs an independent loop over row bands from forEachPixelBand. The distance window has a 16-lane
 * SIMD path for each band's leading pixels and a scalar tail with the same unsigned compare, so
 * both paths agree pixel for pixel.
 */
#include "pipeline/pp_convert.h"

#include <cmath>
#include <cstring>

#include "qyaSimdLanes.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

namespace {

// Runs fn(begin, end) over pixel ranges of whole rows, one band per thread.
template <class Fn>
void forEachPixelBand(int iWidth, int iHeight, Fn&& fn) {
    // The band index is ignored. Rows become pixel offsets in size_t so W x rows cannot overflow
    // int; e.g. width 640 with rows 10..20 gives pixels 6400..12800.
    IF_ForEachBand(iHeight, [&](int, int rowBegin, int rowEnd) {
        fn(static_cast<size_t>(rowBegin) * iWidth, static_cast<size_t>(rowEnd) * iWidth);
    });
}

// The distance window on sixteen pixels at a time (SSE2, NEON): confidence 0 where
// (uint16)(d - lo1) > range. Returns the pixels done (a multiple of 16).
size_t distanceWindowLanes(const uint16_t* d, uint8_t* c, size_t n, uint16_t lo1, uint16_t range) {
#if defined(QY_LANES_SSE2)
    // Rounded down to whole blocks of 16, e.g. n 100 gives 96; the caller's scalar loop does the
    // other 4.
    const size_t done = n & ~size_t(15);
    const __m128i vlo = _mm_set1_epi16(static_cast<short>(lo1));
    const __m128i vr = _mm_set1_epi16(static_cast<short>(range));
    const __m128i z = _mm_setzero_si128();
    for (size_t i = 0; i < done; i += 16) {
        const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 8));
        // (d - lo1) <= range exactly when the saturated (d - lo1) - range is 0.
        const __m128i k0 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(d0, vlo), vr), z);
        const __m128i k1 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(d1, vlo), vr), z);
        __m128i* pc = reinterpret_cast<__m128i*>(c + i);
        // Matches are 0xFFFF words; the signed saturating pack turns them into 0xFF bytes and
        // misses into 0, so the AND keeps or zeroes each confidence.
        _mm_storeu_si128(pc, _mm_and_si128(_mm_loadu_si128(pc), _mm_packs_epi16(k0, k1)));
    }
    return done;
#elif defined(QY_LANES_NEON)
    const size_t done = n & ~size_t(15);
    const uint16x8_t vlo = vdupq_n_u16(lo1), vr = vdupq_n_u16(range);
    for (size_t i = 0; i < done; i += 16) {
        // The 16-bit subtraction wraps as the scalar cast does.
        const uint16x8_t k0 = vcleq_u16(vsubq_u16(vld1q_u16(d + i), vlo), vr);
        const uint16x8_t k1 = vcleq_u16(vsubq_u16(vld1q_u16(d + i + 8), vlo), vr);
        vst1q_u8(c + i, vandq_u8(vld1q_u8(c + i), vcombine_u8(vmovn_u16(k0), vmovn_u16(k1))));
    }
    return done;
#else
    (void)d;
    (void)c;
    (void)n;
    (void)lo1;
    (void)range;
    return 0;
#endif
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
    // A sanitized non-finite unit is 0, so it fails the minimum here.
    if (!pusDepth || !pucConf || W < 1 || H < 1 || !(u >= kMinUnit))
        return false;
    // Limits become codes, e.g. 200 mm and 4000 mm at unit 0.5 give 400 and 8000.
    const uint16_t lo = PP_SaturateU16(usMinMM / u);
    const uint16_t hi = PP_SaturateU16(usMaxMM / u);
    if (pusMinCode)
        *pusMinCode = lo;
    if (pusMaxCode)
        *pusMaxCode = hi;
    // A depth stays when lo1 <= d <= hi with lo1 = max(lo, 1) (depth 0 never stays): one
    // unsigned compare of d - lo1 with the range; nothing stays when hi < lo1.
    const uint16_t lo1 = lo > 0 ? lo : uint16_t(1);
    // E.g. both limits 0: lo1 is 1 and hi is 0, so every confidence is cleared.
    if (hi < lo1) {
        forEachPixelBand(W, H, [&](size_t b, size_t e) { std::memset(pucConf + b, 0, e - b); });
        return true;
    }
    // E.g. lo1 400 and hi 8000 give range 7600; depth 0 wraps to 65136 and is dropped, and 8001
    // gives 7601 and is dropped.
    const uint16_t range = static_cast<uint16_t>(hi - lo1);
    const bool lanes = !IF_GetExecOptions().bScalarLanes;
    forEachPixelBand(W, H, [&](size_t b, size_t e) {
        size_t i = b;
        // The SIMD path covers a multiple of 16 pixels from the band start, and the loop below
        // continues from where it stopped.
        if (lanes)
            i += distanceWindowLanes(pusDepth + b, pucConf + b, e - b, lo1, range);
        for (; i < e; ++i) {
            const bool keep = static_cast<uint16_t>(pusDepth[i] - lo1) <= range;
            pucConf[i] = keep ? pucConf[i] : uint8_t(0);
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
            // memcpy reads the float at byte offset 8 with no alignment or aliasing demands on the
            // char buffer.
            std::memcpy(&z, pcPC + i * stride + 2 * sizeof(float), sizeof z);
            // Negative Z saturates to 0; e.g. Z 1234.7 at unit 1 gives 1234.
            pusDepth[i] = PP_SaturateU16(std::floor(z * inv));
        }
    });
    return true;
}

void PP_PackDepth16(const uint16_t* pusDepth, const uint8_t* pucConf, uint16_t* pusOut, int W,
                    int H, float u) {
    if (!pusDepth || !pusOut || W < 1 || H < 1)
        return;
    // There is no minimum check here: a non-finite unit becomes 0 and every millimetre value 0.
    u = PP_SanitizeUnit(u);
    forEachPixelBand(W, H, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) {
            uint16_t mm = PP_SaturateU16(pusDepth[i] * u);
            // Only 13 bits hold millimetres, so e.g. code 20000 at unit 0.5 (10000 mm) becomes
            // 8191.
            if (mm > 8191)
                mm = 8191;
            const uint16_t code = pucConf ? PP_Depth16Code(pucConf[i]) : 0;
            // Codes are at most 7 and fit bits 13..15; e.g. confidence 100 gives (100 >> 5) + 1 =
            // 4, so the word is mm | 0x8000.
            pusOut[i] = static_cast<uint16_t>(mm | (code << 13));
        }
    });
}

}  // namespace NAMESPACE_PP
