// The per-frequency step of one slot: de-motion-blur, phase differences, then the pixel
// pipeline that writes the slot's int32 depth (depth units of the slot), uint16 amplitude and
// flags in output geometry.
#pragma once

#include <cstdint>

#include "common/dbg_types.h"
#include "common/glb_types.h"

namespace NAMESPACE_CORR {

struct SFreqPipelineInputParas {
    GLB_BUFFERS* pstGlbBuffers;
    const int16_t* psPhaseDiff[2];  // d31, d42 (input geometry)
    uint16_t usInWidth, usInHeight, usOutWidth, usOutHeight;
    BBOOL bSkipInvalidDigitalBinningCols;  // output (x, y) reads input (2x, y)
    uint8_t ucFreqID;
    float fUnitOfDepth;  // millimetres per depth unit of the slot
    DBG_CTIME_RUN* pstCostTimeRun;
    BBOOL bEnableMonitorPnt;
    int32_t iMonitorPnt;
    DBG_MONIPNTINFO* pstMonitorPntInfo;
};
using SP_INPARAS = SFreqPipelineInputParas;

struct SFreqPipelineOutputParas {
    int32_t* piOutDepth;
    uint16_t* pusOutAmp;
    FLAG_PIXEL* pcOutFlag;
};
using SP_OUTPARAS = SFreqPipelineOutputParas;

// Fills both records for slot ucFreqID. A missing difference image raises
// CORR_ARITH_FAIL_INVALID_PHASE_DIFF, a missing output image its pointer bit; each of them with
// CORR_ARITH_FAIL_CALC_DEPTH and the log lines. Returns true when both records are complete.
bool MAINC_SetInOutParasSP(SP_INPARAS* pstInParas, SP_OUTPARAS* pstOutParas,
                           GLB_BUFFERS* pstGlbBuffers, int32_t* piDepth, uint16_t* pusAmp,
                           FLAG_PIXEL* pucFlag, uint8_t ucFreqID, DBG_CTIME_RUN* pstCostTimeRun,
                           BBOOL bEnableMonitorPnt, int32_t iMonitorPnt,
                           DBG_MONIPNTINFO* pstMonitorPntInfo, uint32_t* puiSuccFlag,
                           uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// Gathers the slot's correction terms (CRR_GetSlotDepthTerms, the manual offset) and runs the
// pixel pass. Incomplete records, the distance table missing or not built, or a missing zero
// table / zero image raise CORR_ARITH_FAIL_CALC_DEPTH (respectively CORR_ARITH_FAIL_ALLOCATE);
// the images are then not written.
void SP_RunThisFreqPipeline(SP_INPARAS* pstInParas, SP_OUTPARAS* pstOutParas, uint32_t* puiSuccFlag,
                            uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// The whole per-frequency step of slot ucFreqID; every stage is skipped once the success word
// is nonzero.
void MAINC_RunSFPipeline(GLB_BUFFERS* pstGlbBuffers, int32_t* piDepth, uint16_t* pusAmp,
                         FLAG_PIXEL* pucFlag, uint8_t ucFreqID, BBOOL bEnableMonitorPnt,
                         DBG_MONIPNTINFO* pstMonitorPntInfo, int32_t iMonitorPnt,
                         uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile,
                         DBG_CTIME_RUN* pstCostTimeRun);

}  // namespace NAMESPACE_CORR
