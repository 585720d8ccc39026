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

// ---- module entry --------------------------------------------------------------------------

// pThisGlbBuffer: the module's buffer set (OFS_GLB_BUFFERS).
struct OffsetCorrectInputParas {
    void* pThisGlbBuffer;
    float* pfOFSTempErrSumOfCaliWidth;  // scratch rows of calibration width (not needed here)
    float* pfOFSTempErrOfCaliWidth;
    uint16_t usWidth;
    uint16_t usHeight;
    float fUnitOfDepth;  // mm per depth unit; 0 is invalid
    uint8_t ucFreqID;    // working slot 0..3: the calibration record
    uint16_t usModFreqMHZ;
    uint8_t ucEBD2CaliFreqID;  // calibration index: the table (255 reads entry 0)
    uint8_t bThisWorkStatusChanged;
    uint8_t bEnableCalcCostTime;
    uint8_t bEnableMonitorPnt;
    int32_t iMonitorPntX;
    int32_t iMonitorPntY;
};
struct OffsetDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_PreCalculate;
    float fCostTimeMS_Correct;
    float fMonitor_GlbOffset_ErrMM;
    float fMonitor_BlkOffset_ErrMM;
    float fMonitor_OFS_ErrMM;
    int32_t iMonitor_OFS_ErrLSB;
};

// The whole entry. With bEnableCombineCorrectOfsFppn the table is built but not subtracted
// here (the FPPN table carries it). Returns OFS_SUCCESS_FLAG bits.
uint32_t OFS_CorrectGlobalOffset(int32_t* piImage, const OffsetCorrectInputParas* pstInParas,
                                 OffsetDebugInfo* pstDebugInfo);
uint32_t OFS_InitEachFrame(const int32_t* piImage, const OffsetCorrectInputParas* pstInParas);
uint32_t OFS_InitOnce(const OffsetCorrectInputParas* pstInParas);
// Builds the calibration index's column table when missing or the work geometry changed.
uint32_t OFS_PreCalculate(const OffsetCorrectInputParas* pstInParas);

}  // namespace NAMESPACE_CORR
