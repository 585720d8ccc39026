// The C interface's hand-out of a result: depth and amplitude (16-bit) and confidence (8-bit)
// widened to floats in the caller's buffers. Every integer of these widths is a float exactly,
// so the lane path and the one-sample path give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace QySdk {

// The reference: one sample at a time.
inline void WidenToFloatScalar(const uint16_t* depth, const uint16_t* amplitude,
                               const uint8_t* confidence, size_t n, float* depthOut,
                               float* amplitudeOut, float* confidenceOut) {
    for (size_t i = 0; i < n; ++i) {
        depthOut[i] = static_cast<float>(depth[i]);
        amplitudeOut[i] = static_cast<float>(amplitude[i]);
        confidenceOut[i] = static_cast<float>(confidence[i]);
    }
}

// Sixteen samples per step with SSE2 or NEON, the rest one at a time. The outputs may be
// unaligned; they must not overlap the inputs.
inline void WidenToFloat(const uint16_t* depth, const uint16_t* amplitude,
                         const uint8_t* confidence, size_t n, float* depthOut,
                         float* amplitudeOut, float* confidenceOut) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto wide16 = [&zero](const uint16_t* s, float* d) {
        for (int h = 0; h < 2; ++h) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * h));
            _mm_storeu_ps(d + 8 * h, _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
            _mm_storeu_ps(d + 8 * h + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)));
        }
    };
    for (; i + 16 <= n; i += 16) {
        wide16(depth + i, depthOut + i);
        wide16(amplitude + i, amplitudeOut + i);
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(confidence + i));
        const __m128i lo = _mm_unpacklo_epi8(c, zero), hi = _mm_unpackhi_epi8(c, zero);
        _mm_storeu_ps(confidenceOut + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(confidenceOut + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(confidenceOut + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(confidenceOut + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
#elif defined(__ARM_NEON)
    auto wide8 = [](uint16x8_t v, float* d) {
        vst1q_f32(d, vcvtq_f32_u32(vmovl_u16(vget_low_u16(v))));
        vst1q_f32(d + 4, vcvtq_f32_u32(vmovl_u16(vget_high_u16(v))));
    };
    for (; i + 16 <= n; i += 16) {
        wide8(vld1q_u16(depth + i), depthOut + i);
        wide8(vld1q_u16(depth + i + 8), depthOut + i + 8);
        wide8(vld1q_u16(amplitude + i), amplitudeOut + i);
        wide8(vld1q_u16(amplitude + i + 8), amplitudeOut + i + 8);
        const uint8x16_t c = vld1q_u8(confidence + i);
        wide8(vmovl_u8(vget_low_u8(c)), confidenceOut + i);
        wide8(vmovl_u8(vget_high_u8(c)), confidenceOut + i + 8);
    }
#endif
    WidenToFloatScalar(depth + i, amplitude + i, confidence + i, n - i, depthOut + i,
                       amplitudeOut + i, confidenceOut + i);
}

}  // namespace QySdk
