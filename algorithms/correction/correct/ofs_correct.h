// Global offset: one offset per output column from the calibration's global and block offsets.
#pragma once

#include <cstdint>

#include "calibration/cali_records.h"

namespace NAMESPACE_CORR {

// Builds piOffsetErrLSB (iOutWidth entries, depth units) for one frequency. Pixel mode 4 averages
// the map's calibration columns of each output column, the other modes take the first one. The
// map is used only when its unit lengths equal the output size. Returns the OFS success bits
// (UNITOFDEPTH, CORR_MAP_POINTER, CALIPARA_POINTER); no table on a non-zero result.
uint32_t OFS_CalcOffsetErr(const CaliParas_OFS* pstCali, int iCaliWidth, CALI_CORR_PIXEL_MODE eMode,
                           const COOR_MAP* pstMap, int iOutWidth, int iOutHeight,
                           float fUnitOfDepth, int32_t* piOffsetErrLSB);

// Every pixel of column x loses piOffsetErrLSB[x].
void OFS_Correct(int32_t* piImage, int iWidth, int iHeight, const int32_t* piOffsetErrLSB);

}  // namespace NAMESPACE_CORR
