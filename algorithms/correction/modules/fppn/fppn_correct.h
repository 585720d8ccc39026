// Fixed phase pattern noise: a per-pixel error table from the calibration's error image, its
// polynomial fit over the sensor, or both; optionally carrying the OFS column offsets.
#pragma once

#include <cstdint>

#include "calibration/cali_records.h"

namespace NAMESPACE_CORR {

// What one table build works on. piX2..piY3 are scratch tables of squares and cubes (at least
// max(calibration width, height) + 1 entries each).
struct FPPN_BUILD_IN {
    const CaliParas_FPPN_V3* pstCali;
    int iCaliWidth;
    int iCaliHeight;
    CALI_CORR_PIXEL_MODE eMode;
    const COOR_MAP* pstMap;  // mode 4 only
    int iOutWidth;
    int iOutHeight;
    float fUnitOfDepth;
    const int32_t* piOffsetErrLSB;  // OFS column table to add, or null
    int32_t* piX2;
    int32_t* piX3;
    int32_t* piY2;
    int32_t* piY3;
};

// Builds the table and its filtered twin (iOutWidth x iOutHeight). Returns 1 when a table was
// made; 0 (tables untouched) for a type without table, a calibration that does not cover the
// output in modes 1..3, or a map that does not fit in mode 4. *puiFlag receives the FPPN bits
// of the reason where one exists (UNITOFDEPTH, CORR_MAP_POINTER, ERRIMG_POINTER_*).
BBOOL FPPN_CalcErrImage(const FPPN_BUILD_IN* pstIn, int32_t* piErrImage, int32_t* piErrImageFilter,
                        uint32_t* puiFlag);

// Adds the OFS column table to every row of a table.
void FPPN_CalcErrImage_AddOffsetErr(int32_t* piErrImage, int iWidth, int iHeight,
                                    const int32_t* piOffsetErrLSB);

// piImage -= table, pixel by pixel.
void FPPN_Correct(int32_t* piImage, int iPixels, const int32_t* piErrImage);

// ---- module entry --------------------------------------------------------------------------

// pThisGlbBuffer: the module's buffer set (FPPN_GLB_BUFFERS); pGlbBuffer_OFS: the offset
// module's (its column table is added in when the two are combined), or null.
struct FPPNCorrectInputParas {
    void* pThisGlbBuffer;
    void* pGlbBuffer_OFS;
    // Scratch tables of squares and cubes; the build uses its own when these are null.
    int32_t* piFPPNX2LUTOfCaliWidth;
    int32_t* piFPPNX3LUTOfCaliWidth;
    int32_t* piFPPNY2LUTOfCaliHeight;
    int32_t* piFPPNY3LUTOfCaliHeight;
    uint16_t usWidth;
    uint16_t usHeight;
    float fUnitOfDepth;  // mm per depth unit; 0 is invalid
    uint8_t ucFreqID;    // working slot 0..3: the calibration record
    uint16_t usModFreqMHZ;
    uint8_t ucEBD2CaliFreqID;  // calibration index: the tables (255 reads entry 0)
    uint8_t bThisWorkStatusChanged;
    uint8_t bEnableDeAli;
    uint8_t bEnableCalcCostTime;
    uint8_t bEnableMonitorPnt;
    int32_t iMonitorPntX;
    int32_t iMonitorPntY;
};
struct FPPNDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_PreCalculate;
    float fCostTimeMS_Correct;
    int32_t iMonitor_FPPN_Err;
};

// The whole entry. Returns FPPN_SUCCESS_FLAG bits; a calibration type without table corrects
// nothing and succeeds.
uint32_t FPPN_CorrectFixedPhasePatternNoise(int32_t* piImage,
                                            const FPPNCorrectInputParas* pstInParas,
                                            FPPNDebugInfo* pstDebugInfo);
uint32_t FPPN_InitEachFrame(const int32_t* piImage, const FPPNCorrectInputParas* pstInParas);
uint32_t FPPN_InitOnce(const FPPNCorrectInputParas* pstInParas);
// Builds the calibration index's tables when missing or the work geometry changed.
uint32_t FPPN_PreCalculate(const FPPNCorrectInputParas* pstInParas);

}  // namespace NAMESPACE_CORR
