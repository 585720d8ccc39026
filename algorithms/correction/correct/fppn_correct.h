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

}  // namespace NAMESPACE_CORR
