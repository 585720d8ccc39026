// Per-pixel kernels of the single-frequency pipeline: from the two phase differences of one
// slot to amplitude, corrected depth and the wrap flags of every output pixel, in one pass.
//
// The kernels take the correction terms as plain arguments, so they do not depend on where
// the terms come from. Every path (four-lane vector kernels on SSE2, NEON or the scalar lanes,
// and the one-by-one variants) gives the same bits for the same input, so the output does not
// depend on the thread count, the lanes or which pixels the vector kernel took.
#pragma once

#include <cstdint>

#include "qyaSharedTypes.h"
#include "qyaSimdLanes.h"

namespace NAMESPACE_CORR {

// Correction terms of one slot, in depth units of that slot unless stated.
struct SP_PIXEL_TERMS {
    const int32_t* piAtan2LUT;         // 4096-entry distance table
    const int32_t* piLUTErrLSB;        // wiggling error T[k], iLUTErrLSBLen entries (>= 1)
    int32_t iLUTErrLSBLen;             // L
    int32_t iLUTDistLSB_Start;         // S: millimetre distance of entry 0
    const int32_t* piFPPNErrImageLSB;  // P per output pixel
    int32_t iTOffsetLSB;               // Tf
    int32_t iManualOffsetLSB;          // M
    float fUnitOfDepth;                // millimetres per depth unit, indexes T
    // Recording targets of the base-frequency slot (both or neither), per output pixel: the
    // raw distance and the wiggling error subtracted.
    int32_t* piBaseFreqDepthLSBBeforeWigCorr;
    int32_t* piWigCorrErrImageLSB;
    // Output pixel -> input (phase-difference) pixel for mirrored frames, or null.
    const int32_t* piOut2PhaseCoorMap;
    // Low-phase-difference threshold: above 0, flag bit 0 (ucIsPhSubLow31) is set where
    // |d31| < it and cleared elsewhere; 0 leaves bit 0 as it is (de-motion-blur's mark).
    int32_t iThPhSubLow31;
};

// The images of one pass. With bDigitalBinning the input rows are twice the output width and
// output (x, y) reads input (2x, y).
struct SP_PIXEL_IMAGES {
    const int16_t* psDiff31;
    const int16_t* psDiff42;
    int iOutWidth, iOutHeight;
    bool bDigitalBinning;
    int32_t* piDepth;
    uint16_t* pusAmp;
    FLAG_PIXEL* pstFlag;
};

// Wiggling index bound before the conversion: above every index the table can take, below the
// int32 limit.
constexpr float SP_kWigIndexCeil = 1.0e9f;

// M = (int)(fOffsetMM / fUnitMM + 0.5f) in single precision, truncated toward zero; 0 when the
// offset is 0 or the unit is 0 or not finite (no division by zero).
int32_t SP_CalcManualOffsetLSB(float fOffsetMM, float fUnitMM);

// Wiggling-table index of a raw distance D (0..30000): trunc(fma(D, u, 0.5f)) - S, clamped to
// 0..L-1. The product and sum are fused (one rounding), on every path.
int32_t SP_CalcWigIndex(int32_t iDist, float fUnitOfDepth, int32_t iStart, int32_t iLen);

// Wrap of one corrected depth: below 0 it gains n = floor(-d / 30000) + 1 periods and the flag
// byte gains min(n, 3) << 3 (the count of added periods in bits 3 and 4; bits 5-7 untouched).
// 0 and above are left as they are.
QY_LANES_INLINE void CRR_LimitDepthPixel(int32_t* piDepth, FLAG_PIXEL* pstFlag) {
    const int32_t d = *piDepth;
    if (d >= 0)
        return;
    const uint32_t n = (0u - static_cast<uint32_t>(d)) / 30000u + 1u;
    *piDepth = static_cast<int32_t>(static_cast<uint32_t>(d) + 30000u * n);
    pstFlag->ucFlagValue = static_cast<uint8_t>(pstFlag->ucFlagValue | ((n < 3u ? n : 3u) << 3));
}

// CRR_LimitDepthPixel over iLen pixels (nothing when an image is missing).
void CRR_LimitDepthValue_32I(int32_t* piDepth, int iLen, FLAG_PIXEL* pstFlag);

// Bit 0 of one flag byte from the pixel's d31, by the threshold rule of SP_PIXEL_TERMS.
QY_LANES_INLINE void SP_SetPhSubLow31(int32_t iD31, int32_t iTh, FLAG_PIXEL* pstFlag) {
    if (iTh <= 0)
        return;
    const bool low = (iD31 < 0 ? -iD31 : iD31) < iTh;
    pstFlag->ucFlagValue = static_cast<uint8_t>((pstFlag->ucFlagValue & ~1u) | (low ? 1u : 0u));
}

// One output pixel i, the one-by-one rule every path follows.
void SP_PipelinePixel(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int i);

// Pixels [iBegin, iEnd) with the four-lane kernel of the variant (digital binning, recording);
// returns how many leading pixels it handled (a multiple of 4). Mirror maps are not handled
// here. bScalarLanes selects the portable lanes.
int SP_RunPixelsSIMD(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int iBegin, int iEnd,
                     bool bScalarLanes);

// True where the eight-lane kernel runs: an x86-64 build on a processor with AVX2.
bool SP_HasWideLanes();
// Pixels [iBegin, iEnd) with the eight-lane kernel, the same bits as the four-lane one; returns
// how many leading pixels it handled (a multiple of 8), 0 without SP_HasWideLanes() or with a
// mirror map.
int SP_RunPixelsWide(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int iBegin, int iEnd);

// The whole pass over every output pixel, shared out over the toolkit's thread policy: the
// vector kernel where the variant has one (eight lanes where the processor has AVX2 and the
// options allow it), the remainder and mirrored frames one by one.
// bUseVector false runs every pixel one by one (for comparison and benchmarks).
void SP_RunPixels(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, bool bUseVector = true);

}  // namespace NAMESPACE_CORR
