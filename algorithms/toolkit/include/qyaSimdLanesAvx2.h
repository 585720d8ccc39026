// Sixteen unsigned 16-bit lanes (and eight int32 lanes) on AVX2, for the median networks of
// median_avx2.cpp. Only units compiled with -mavx2 include this; they run only where the
// processor has AVX2 (IF_HasAvx2Lanes), chosen at run time.
#pragma once

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstdint>

struct QY_LanesU16x16_Avx2 {
    using type = __m256i;
    static type load(const uint16_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static void store(uint16_t* p, type a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a);
    }
    static type min(type a, type b) { return _mm256_min_epu16(a, b); }
    static type max(type a, type b) { return _mm256_max_epu16(a, b); }
};

// Eight signed 32-bit lanes on AVX2, for the int32 cross median.
struct QY_LanesI32x8_Avx2 {
    using type = __m256i;
    static type load(const int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static void store(int32_t* p, type a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a);
    }
    static type min(type a, type b) { return _mm256_min_epi32(a, b); }
    static type max(type a, type b) { return _mm256_max_epi32(a, b); }
};
#endif
