// Window sums of the bilateral filter for several output pixels of a row at once: SSE2 eight
// lanes (bf_filters.cpp) and, on x86-64 processors with AVX2, sixteen lanes
// (bf_avx2.cpp, the only unit built for AVX2). Each lane keeps its own sums and adds
// its window's terms in window order, rounding after every product and addition, so a lane's
// single-precision sum is the same float sequence as the one-pixel loop's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NAMESPACE_PP {

// One call's window and tables. The weight tables are copies narrowed to 16 bits:
// puiInten[d] for d < iInten (with puiInten[iInten] = 0 standing for every d >= iInten, and
// iInten at most 65535), pusDist[k] the window weight of offset piOff[k]. The caller makes
// sure that every product fits 31 bits and every pixel's weight sum 32 bits.
struct DEN_BilateralLanesJob {
    const uint16_t* pusExpand;  // expanded image
    const uint8_t* pucFlag;     // expanded flags, or null (every pixel unflagged)
    const int* piOff;           // window offsets in the expanded image, window order
    int iLen;                   // window pixel count
    const uint16_t* pusInten;   // clamped intensity weights (iInten + 1 entries)
    const uint32_t* puiInten;   // the same as 32-bit values (for gathers)
    int iInten;                 // clamp index: d >= iInten reads entry iInten (0)
    const uint16_t* pusDist;    // window weights
};

// Results of pixels e0 .. e0 + iCount - 1 (expanded-image indices of window centres) for the
// largest multiple of 16 not above iCount, into pusLow[i] and pusWeight[i]: the one-pixel
// loop's values from the integer weight sum and the single-precision sum of weight x value
// (flagged neighbours and d >= iInten add nothing). Returns the number of pixels done.
int DEN_BilateralRowAvx2(const DEN_BilateralLanesJob& job, size_t e0, int iCount, float fInvArea,
                         uint16_t* pusLow, uint16_t* pusWeight);

// Whether this build has the AVX2 unit and the processor runs it.
bool DEN_HasAvx2Bilateral();

// One call of the unilateral filter over pixels whose whole window lies in the region.
struct DEN_UnilateralLanesJob {
    const uint16_t* pusImage;  // values summed
    const uint16_t* pusJoint;  // weights from |joint(q) - joint(p)|
    const int* piOff;          // window offsets (image row length), any order
    int iLen;                  // window pixel count
    const uint32_t* puiInten;  // intensity weights; d >= iInten weighs 0
    int iInten;                // at least 1
};

// Results of the pixels o0 .. o0 + n - 1 (image indices) for the largest multiple of 16 not
// above iCount: pusLow[i] = (sum of w x image) / (sum of w) and pusWeight[i] = (sum of w) /
// iLen, both floored, as the one-pixel loop. The caller makes sure that every weight times
// 65535 times iLen stays below 2^32, so the sums are exact in 32 bits. Returns the pixels done.
int DEN_UnilateralRowAvx2(const DEN_UnilateralLanesJob& job, size_t o0, int iCount,
                          uint16_t* pusLow, uint16_t* pusWeight);

}  // namespace NAMESPACE_PP
