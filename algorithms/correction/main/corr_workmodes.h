// The work-mode runners: gray, background, gray-and-background, single- and multi-frequency
// depth. Each runs on a frame the per-frame preparation has accepted.
#pragma once

#include <cstdint>

#include "common/dbg_types.h"
#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// ucIsHasInitOimg: 0 as the frame's runner (prepares the output descriptors itself), 1 when a
// depth runner calls it after preparing them.
void MAINC_RunGrayWorkMode(GLB_BUFFERS* pstGlbBuffers, uint8_t ucIsHasInitOimg,
                           CORR_OUTDATAS* pstOutDatas, uint32_t* puiSuccFlag,
                           uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile,
                           DBG_CTIME_RUN* pstCostTimeRun);
void MAINC_RunBgWorkMode(GLB_BUFFERS* pstGlbBuffers, uint8_t ucIsHasInitOimg,
                         CORR_OUTDATAS* pstOutDatas, uint32_t* puiSuccFlag,
                         uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile,
                         DBG_CTIME_RUN* pstCostTimeRun);
void MAINC_RunGrayBgWorkMode(GLB_BUFFERS* pstGlbBuffers, uint8_t ucIsHasInitOimg,
                             CORR_OUTDATAS* pstOutDatas, uint32_t* puiSuccFlag,
                             uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile,
                             DBG_CTIME_RUN* pstCostTimeRun);
void MAINC_RunSingleFreqWorkMode(GLB_BUFFERS* pstGlbBuffers, CORR_OUTDATAS* pstOutDatas,
                                 uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                                 uint8_t ucEnableLogFile, DBG_CTIME_RUN* pstCostTimeRun);
// iFreqsNum 2..4, else CORR_ARITH_FAIL_MULTI_FREQS_INVALID_INPUT_FREQS_NUM.
void MAINC_RunMultiFreqsWorkMode(GLB_BUFFERS* pstGlbBuffers, int iFreqsNum,
                                 CORR_OUTDATAS* pstOutDatas, uint32_t* puiSuccFlag,
                                 uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile,
                                 DBG_CTIME_RUN* pstCostTimeRun);

}  // namespace NAMESPACE_CORR
