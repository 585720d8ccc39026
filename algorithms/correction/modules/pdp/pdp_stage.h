// The phase-difference stage of one frequency slot: its input record, filled from the handle,
// and the stage itself (differences, then the edge-aware mean when switched on).
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

enum PDP_SUCCESS_FLAG : uint32_t {
    PDP_SUCCESS = 0,
    PDP_FAIL_INVALID_INPUT_IMG = 1,
    PDP_FAIL_INVALID_INPARA = 2,
    PDP_FAIL_INVALID_THIS_GLB_BUFFER = 4,
    PDP_FAIL_INVALID_GLB_VARS_POINTER = 8,
    PDP_FAIL_INVALID_IN_PHASE_IMG = 16,
    PDP_FAIL_INVALID_INSIZE = 32,
    PDP_FAIL_INVALID_ALLOCAT_BUFFER = 64,
    PDP_FAIL_INVALID_PHASE_DIFF_BUFFER = 128,
    PDP_FAIL_INVALID_INIT_ONCE = 256,
    PDP_FAIL_INVALID_CALC_PHASE_DIFF = 512,
    PDP_FAIL_INVALID_PHASE_DIFF_FILTER = 1024,
};
enum PDP_ABNORMAL_FLAG : uint32_t {
    PDP_NORMAL = 0,
    PDP_ABNORMALS_INVALID_PHASE_EDGE_FLAG = 4,
};

struct PDPInputOutputParas {
    void* pThisGlbBuffer;          // the PDP block
    void* pGlbBuffer_PhaseFPPN;    // the phase-FPPN block (two-phase frames)
    const uint16_t* pusPhases[4];  // input geometry; may start at odd addresses
    int16_t* psPhaseDiff[2];       // d31, d42
    uint16_t usWidth, usHeight;    // input size
    uint8_t ucFreqID, ucModFreqsNum, ucDepthPhaseNum;
    BBOOL bThisWorkStatusChanged;
    CORR_PIXEL_PHASE_MODE ePixelPhaseMode;     // work geometry
    CORR_PIXEL_BINNING_MODE eCaliBinningMode;  // calibration geometry
    BBOOL bEnableCalcCostTime, bEnableMonitorPnt;
    int32_t iMonitorPnt;
    // Diagnostics (cost in milliseconds, the monitored pixel's samples).
    float fCostTimeMS_InitOnce, fCostTimeMS_CalcPhaseDiff, fCostTimeMS_PhaseDiffFilter;
    uint16_t usMonitor_Phase0, usMonitor_Phase1, usMonitor_Phase2, usMonitor_Phase3;
    int16_t sMonitor_PhaseDiff31, sMonitor_PhaseDiff42;
    int16_t sMonitor_PhaseDiff31_Filter, sMonitor_PhaseDiff42_Filter;
    uint32_t uiAbnormalFlag;  // PDP_ABNORMAL_FLAG of the last run (not passed on)
};
using PDP_INOUTPARAS = PDPInputOutputParas;

// Fills the record for slot ucFreqID from the handle. A missing or negative phase image raises
// CORR_ARITH_FAIL_INVALID_PHASE_POINTER, a missing difference image, a zero input area or a
// frame without frequencies CORR_ARITH_FAIL_INVALID_PHASE_DIFF (with their log lines). Returns
// true when the record is complete.
bool MAINC_SetInOutParasPDP(PDP_INOUTPARAS* pstInOutParas, GLB_BUFFERS* pstGlbBuffers,
                            uint8_t ucFreqID, uint8_t bEnableCalcCostTime,
                            uint8_t bEnableMonitorPnt, int32_t iMonitorPnt, uint32_t* puiSuccFlag,
                            uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// The stage: one-time edge flags, differences over the input, then the edge-aware mean of both
// images (one thread each) when switched on and the flags exist. Returns PDP_SUCCESS_FLAG bits.
uint32_t PDP_PhaseDiffProcess(PDP_INOUTPARAS* pstInOutParas, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
