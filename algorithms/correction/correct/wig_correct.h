// Wiggling: a distance-dependent error as a 1-mm look-up table (entry i is the error in depth
// units at distance iStart + i mm), built from the calibration's table or its harmonic fit.
#pragma once

#include <cstdint>

#include "calibration/cali_records.h"

namespace NAMESPACE_CORR {

constexpr int32_t kWigLUTStartMM = -20000;
constexpr int32_t kWigLUTLen = 40001;

// From the calibration table (file type 1); the table has iLen entries starting at iStartMM.
// False (table untouched) without a usable record or a unit of 0.
bool WIG_CreateCorrLUTOfStep1MM(const CaliParas_Wiggling_V3* pstCali, float fUnitOfDepth,
                                int32_t iStartMM, int32_t iLen, int32_t* piLUT);
// From the fit (file type 2, fit mode 2 only; mode 1 builds nothing).
bool WIG_CalcLUT_Fit(const CaliParas_Wiggling_V3* pstCali, int32_t iStartMM, int32_t iLen,
                     int32_t* piLUT);
// Either, by the calibration's file type.
bool WIG_CalcLUT(const CaliParas_Wiggling_V3* pstCali, float fUnitOfDepth, int32_t iStartMM,
                 int32_t iLen, int32_t* piLUT);

// Per pixel v: e = LUT[clamp((int)(unit * v + 0.5) - start)], v -= e; e is recorded in
// piErrImage when given. piBaseCopy, when given, first receives the image unchanged.
void WIG_CorrectPixels(int32_t* piImage, int iPixels, const int32_t* piLUT, int32_t iStartMM,
                       int32_t iLen, float fUnitOfDepth, int32_t* piErrImage, int32_t* piBaseCopy);

// After de-aliasing: pixels with n > 0 get the error of their unwrapped base-frequency depth
// instead of the first pass's, scaled to the fused unit; the result stays within 0..65535.
void WIG_SecondCorrectPixels(int32_t* piDepth, const int32_t* piBaseFreqExpandTimesImg, int iPixels,
                             const int32_t* piBaseDepthBefore, const int32_t* piFirstErr,
                             const int32_t* piLUT, int32_t iStartMM, int32_t iLen,
                             float fThisDepthUnit, float fFreqDepthUnit);

}  // namespace NAMESPACE_CORR
