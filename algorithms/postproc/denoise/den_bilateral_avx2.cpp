// The bilateral filter's window sums over sixteen AVX2 lanes. Compiled with -mavx2 (without
// FMA, and with contraction off) and called only when the processor has AVX2. The intensity
// weights are gathered from the 32-bit copy of the clamped table.
#include "denoise/den_bilateral_lanes.h"

#include "qyaMedianAvx2.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace NAMESPACE_PP {

namespace {

// A neighbour whose flag byte has either bit set adds nothing in the flagged variant. The centre
// pixel's own flags are not tested here.
constexpr int kSkipFlags = 0x40 | 0x10;  // flying pixel, fusion-expanded pixel

// Sums whole groups of 16 consecutive expanded-image pixels starting at e0. Each lane keeps a
// 32-bit weight sum and a float sum of weight times neighbour value. It returns how many pixels it
// wrote, for example 32 for a count of 37, and leaves the last 5 to the caller.
template <bool kFlags>
int sums(const DEN_BilateralLanesJob& j, size_t e0, int count, uint32_t* wsOut, float* fsOut) {
    // Rounds count down to a multiple of 16, so every vector load and store stays inside the
    // count.
    const int done = count & ~15;
    const __m256i zero = _mm256_setzero_si256();
    // Each difference is clamped to iInten by an unsigned minimum, so the gathered index never
    // exceeds iInten. The table must therefore hold at least iInten + 1 entries.
    const __m256i clamp = _mm256_set1_epi16(static_cast<short>(j.iInten));
    const __m256i skip = _mm256_set1_epi32(kSkipFlags);
    const uint16_t* ex = j.pusExpand;
    // The gather takes an int base pointer, so the unsigned table is read through int with a scale
    // of 4 bytes.
    const int* tab = reinterpret_cast<const int*>(j.puiInten);
    for (int i = 0; i < done; i += 16) {
        const size_t e = e0 + i;
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ex + e));
        __m256i ws0 = zero, ws1 = zero;
        __m256 fs0 = _mm256_setzero_ps(), fs1 = _mm256_setzero_ps();
        for (int k = 0; k < j.iLen; ++k) {
            const size_t at = e + j.piOff[k];
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ex + at));
            // Absolute difference of unsigned 16-bit values from two saturating subtractions, one
            // of which is always 0. For q = 100 and c = 130 this gives 0 | 30 = 30.
            const __m256i d = _mm256_or_si256(_mm256_subs_epu16(q, c), _mm256_subs_epu16(c, q));
            const __m256i dc = _mm256_min_epu16(d, clamp);
            // The low and high eight differences are widened to 32-bit gather indices.
            const __m256i i0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(dc));
            const __m256i i1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(dc, 1));
            __m256i w0 = _mm256_i32gather_epi32(tab, i0, 4);
            __m256i w1 = _mm256_i32gather_epi32(tab, i1, 4);
            if (kFlags) {
                // The flags are one byte per pixel. The low eight bytes feed lanes 0 to 7, and the
                // bytes shifted down by 8 feed lanes 8 to 15.
                const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.pucFlag + at));
                const __m256i f0 = _mm256_and_si256(_mm256_cvtepu8_epi32(f), skip);
                const __m256i f1 =
                    _mm256_and_si256(_mm256_cvtepu8_epi32(_mm_srli_si128(f, 8)), skip);
                // The compare gives all ones where no skip bit is set, keeping that weight, and
                // zero elsewhere.
                w0 = _mm256_and_si256(w0, _mm256_cmpeq_epi32(f0, zero));
                w1 = _mm256_and_si256(w1, _mm256_cmpeq_epi32(f1, zero));
            }
            const __m256i dk = _mm256_set1_epi32(static_cast<int>(j.pusDist[k]));
            // The 32-bit multiply keeps the low 32 bits of intensity weight times distance weight.
            w0 = _mm256_mullo_epi32(w0, dk);
            w1 = _mm256_mullo_epi32(w1, dk);
            ws0 = _mm256_add_epi32(ws0, w0);
            ws1 = _mm256_add_epi32(ws1, w1);
            const __m256 q0 = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(q)));
            const __m256 q1 =
                _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(q, 1)));
            // The multiply and add are separate instructions with no FMA, so each rounds on its
            // own, as in the scalar sum.
            fs0 = _mm256_add_ps(fs0, _mm256_mul_ps(_mm256_cvtepi32_ps(w0), q0));
            fs1 = _mm256_add_ps(fs1, _mm256_mul_ps(_mm256_cvtepi32_ps(w1), q1));
        }
        // Lanes 0 to 7 and 8 to 15 go to consecutive output slots starting at i.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(wsOut + i), ws0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(wsOut + i + 8), ws1);
        _mm256_storeu_ps(fsOut + i, fs0);
        _mm256_storeu_ps(fsOut + i + 8, fs1);
    }
    return done;
}

}  // namespace

int DEN_BilateralSumsAvx2(const DEN_BilateralLanesJob& job, size_t e0, int iCount,
                          uint32_t* puiWeightSum, float* pfSum) {
    // The flag variant is chosen once per call, by whether the job has a flag plane.
    return job.pucFlag ? sums<true>(job, e0, iCount, puiWeightSum, pfSum)
                       : sums<false>(job, e0, iCount, puiWeightSum, pfSum);
}

bool DEN_HasAvx2Bilateral() {
    // Reports exactly what IF_HasAvx2Lanes reports.
    return IF_HasAvx2Lanes();
}

}  // namespace NAMESPACE_PP

#endif
