// The runners' glue to the correction modules: which module runs on which image when it is
// switched on, and the abnormal bits and log lines of their failures.
#pragma once

#include <cstdint>

#include "common/glb_types.h"
#include "common/crr_module_result.h"

namespace NAMESPACE_CORR {

// Image labels of the failure log lines.
enum CRR_IMAGE_LABEL : int32_t {
    CRR_LABEL_DEPTH = 0,
    CRR_LABEL_AMP = 1,
    CRR_LABEL_GRAY = 2,
    CRR_LABEL_BG = 3,
};

// Bad pixels (when switched on) on one image; a failure raises
// CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL. Returns what the module did.
CRR_MODULE_RESULT CRR_RunCorrectBP(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusImage,
                                   CRR_BP_IMAGE_CLASS eClass, CRR_IMAGE_LABEL eLabel,
                                   uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);
// Lens correction (when switched on) of one image; CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL.
CRR_MODULE_RESULT CRR_RunCorrectLens(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusImage,
                                     CRR_IMAGE_LABEL eLabel, uint32_t* puiAbnormalFlag,
                                     uint8_t ucEnableLogFile);
// The calibration mask into the flags (when switched on).
CRR_MODULE_RESULT CRR_RunCorrectMASK(GLB_BUFFERS* pstGlbBuffers, FLAG_PIXEL* pucFlag,
                                     uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// int32 depth to the uint16 output depth over iLen pixels, clamped to 0..65535 (parallel).
void CRR_ConvertFusionDepth_INT2US(const int32_t* piDepth, uint16_t* pusDepth, int iLen);
// Bad pixels then lens on the output depth.
void CRR_CorrectDepthAfterFusion_BPLens(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusDepth,
                                        uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);
// Second wiggling correction of the fused depth, when wiggling is on, the base slot is 0..3 and
// has its calibration and fusion succeeded.
void CRR_CorrectDepthAfterFusion_SecWig(GLB_BUFFERS* pstGlbBuffers, int32_t* piDepthFusion,
                                        const int32_t* piExpandCnt, BBOOL bFusionSucc,
                                        uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);
// Bad pixels then lens on the amplitude.
void CRR_CorrectAmplitude(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusAmp, uint32_t* puiAbnormalFlag,
                          uint8_t ucEnableLogFile);
// The mask into the flags, then lens correction of the flags (lens on).
void CRR_CorrectFlag(GLB_BUFFERS* pstGlbBuffers, FLAG_PIXEL* pucFlag, uint32_t* puiAbnormalFlag,
                     uint8_t ucEnableLogFile);
// Gray corrections: FPN, LUMA, bad pixels, lens (each when switched on). With pusBg (not
// entirely zero) and FPN not having corrected the gray, background subtraction counts as the
// correction and the gray value mode becomes NORMAL. True when the gray counts as corrected.
bool CRR_CorrectGray(GLB_BUFFERS* pstGlbBuffers, uint16_t* pusGray, const uint16_t* pusBg,
                     uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);
// Background subtraction over iLen pixels: 2048DOWN gray = max(bg - gray, 0), otherwise
// gray = max(gray - bg, 0).
void CRR_CorrectGray_SubBg(uint16_t* pusGray, const uint16_t* pusBg, int iLen,
                           CORR_PIXEL_GRAYBG_MODE eMode);

}  // namespace NAMESPACE_CORR
