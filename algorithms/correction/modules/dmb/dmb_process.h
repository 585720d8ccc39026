// De-motion-blur of one frequency slot's four phase images: pixels whose two phase-pair sums
// disagree (the scene moved between the phase exposures) are marked in flag bit 0 and get
// phases 0 and 1 rebuilt from phases 2 and 3 and a per-pixel reference sum that follows the
// scene through the unmarked pixels.
#pragma once

#include <cstdint>

#include "common/glb_types.h"
#include "modules/dmb/mod_dmb.h"

namespace NAMESPACE_CORR {

enum DMB_SUCCESS_FLAG : uint32_t {
    DMB_SUCCESS = 0,
    DMB_FAIL_INVALID_INPUT_IMG = 1,
    DMB_FAIL_INVALID_INPARA = 2,
    DMB_FAIL_INVALID_THIS_GLB_BUFFER = 4,
    DMB_FAIL_INVALID_GLB_VARS_POINTER = 8,
    DMB_FAIL_INVALID_IN_IMG = 16,
    DMB_FAIL_INVALID_INSIZE = 32,
    DMB_FAIL_INVALID_ALLOCAT_BUFFER = 64,
    DMB_FAIL_INVALID_DE_MOTION_BLUR_BUFFER = 128,
    DMB_FAIL_INVALID_INIT_ONCE = 256,
    DMB_FAIL_INVALID_CALC_PHASE_MEAN = 512,
    DMB_FAIL_INVALID_MOTION_BLUR_MARKS = 1024,
    DMB_FAIL_INVALID_DE_MOTION_BLUR = 2048,
    DMB_FAIL_INVALID_PHASE_OFFSET_FLAG = 4096,
};

// Motion mark in each pixel's flag byte.
constexpr uint8_t kDmbMotionMark = 0x01;

struct DMB_Input_Output_Paras {
    void* pThisGlbBuffer;        // the DMB block
    uint16_t* pusPhases[4];      // the slot's phase images 0..3, input size, repaired in place
    FLAG_PIXEL* pstFlag;         // input-sized flag image receiving the marks in bit 0
    const uint16_t* pusBg;       // the frame's first background image, or null
    uint16_t usWidth, usHeight;  // input size
    uint8_t ucFreqID, ucModFreqsNum, ucDepthPhaseNum;
    BBOOL bThisWorkStatusChanged;
    BBOOL bEnableCalcCostTime, bEnableMonitorPnt;
    int32_t iMonitorPnt;  // input pixel index
    // Outputs: cost in milliseconds (with bEnableCalcCostTime), the monitored pixel's phases
    // before and after the repair (with bEnableMonitorPnt), and the abnormal word of the run
    // (DMB_FAIL_INVALID_PHASE_OFFSET_FLAG when the offset image could not be built: retried on
    // the next frame).
    float fCostTimeMS_InitOnce, fCostTimeMS_CalcOffsetMean, fCostTimeMS_MotionBlurMarks,
        fCostTimeMS_BlurAreaCorrection;
    uint16_t usMonitor_Phase0, usMonitor_Phase1, usMonitor_Phase2, usMonitor_Phase3;
    uint16_t usMonitor_Phase0_MotionBlued, usMonitor_Phase1_MotionBlued,
        usMonitor_Phase2_MotionBlued, usMonitor_Phase3_MotionBlued;
    uint32_t uiAbnormalFlag;
};
using DMB_INOUTPARAS = DMB_Input_Output_Paras;

// Fills the record for slot ucFreqID from the handle: the slot's phase images, the first
// background image, the input size and the flag image to mark. pucFlag (the slot's working
// flags, output size) is used when the output has the input's size; otherwise (horizontal
// software binning) the marks go into the module's own input-sized plane and the output flags
// carry none.
void MAINC_SetInOutParasDMB(DMB_INOUTPARAS* pstInOutParas, GLB_BUFFERS* pstGlbBuffers,
                            uint8_t ucFreqID, FLAG_PIXEL* pucFlag, uint8_t bEnableCalcCostTime,
                            uint8_t bEnableMonitorPnt, int32_t iMonitorPnt);

// The module: 0 on success (also when switched off or not four phases), else DMB_SUCCESS_FLAG
// bits. A failing step leaves the phase images as they were from that step on.
uint32_t DMB_DeMotionBlurProcess(DMB_INOUTPARAS* pstInOutParas, uint8_t ucEnableLogFile);

// The steps. DMB_InitOnce builds the offset image while init-once is set; the offset build
// returns 1 on success (an empty image included), 0 when a buffer or phase image is missing.
uint32_t DMB_InitOnce(DMB_INOUTPARAS* pstInOutParas);
int32_t DMB_CalcPhaseOffsetMean(DMB_INOUTPARAS* pstInOutParas, int32_t iWidth, int32_t iHeight);
uint32_t DMB_MotionBlurMarks(DMB_INOUTPARAS* pstInOutParas);
// The motion test and reference update of pixels [i0, i1): phases q, offsets o (updated where
// no motion), flag bytes (bit kDmbMotionMark), thresholds hi = 1 + t and lo = 1 - t. With
// bLanes four pixels at a time in vector lanes, the same values as one by one.
void DMB_MarkRange(const uint16_t* const q[4], int16_t* o, uint8_t* flag, int32_t i0, int32_t i1,
                   float hi, float lo, bool bLanes);
uint32_t DMB_BlurAreaCorrection(DMB_INOUTPARAS* pstInOutParas);

}  // namespace NAMESPACE_CORR
