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

// ---- module entry --------------------------------------------------------------------------

// pThisGlbBuffer: the module's buffer set (WIG_GLB_BUFFERS).
struct WigglingCorrectInputParas {
    void* pThisGlbBuffer;
    uint16_t usWidth;
    uint16_t usHeight;
    float fUnitOfDepth;        // mm per depth unit; 0 is invalid
    uint8_t ucFreqID;          // working slot 0..3: the calibration record
    uint8_t ucEBD2CaliFreqID;  // calibration index: the table (255 reads entry 0)
    uint16_t usModFreqMHZ;
    uint8_t ucFusionBaseFreqID;  // this slot's depth is kept for the second correction
    uint8_t bEnableCalcCostTime;
    uint8_t bEnableMonitorPnt;
    int32_t iMonitorPnt;  // pixel index
};
struct WigglingDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_PreCalculate;
    float fCostTimeMS_Correct;
    int32_t iMonitor_WIG_Err;
};

// The whole entry. Returns WIG_SUCCESS_FLAG bits; a fit of mode 1 builds no table and corrects
// nothing.
uint32_t WIG_CorrectWigglingError(int32_t* piImage, const WigglingCorrectInputParas* pstInParas,
                                  WigglingDebugInfo* pstDebugInfo);
uint32_t WIG_InitEachFrame(const int32_t* piImage, const WigglingCorrectInputParas* pstInParas);
uint32_t WIG_InitOnce(const WigglingCorrectInputParas* pstInParas);
// Builds the calibration index's table when missing (WIG_CalcLUT).
uint32_t WIG_PreCalculate(const WigglingCorrectInputParas* pstInParas);

// After de-aliasing (fused depth, unit fThisDepthUnit): pixels de-aliased n > 0 times take the
// error of their unwrapped base-frequency depth (unit fFreqDepthUnit) instead of the first
// pass's. Nothing happens without the first pass's recordings or a table.
void WIG_SecondCorrect(int32_t* piDepth, const int32_t* piBaseFreqExpandTimesImg, int32_t iWidth,
                       int32_t iHeight, int32_t iFreqID, uint8_t ucEBD2CaliFreqID,
                       void* pThisGlbBuffer, float fThisDepthUnit, float fFreqDepthUnit);

}  // namespace NAMESPACE_CORR
