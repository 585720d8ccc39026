// Output side of the work-mode runners: reconciling the caller's output descriptors with the
// buffer types fixed at initialisation, choosing the working images, and the output updates
// (depth value type and units, DEPTH16, Z from the point cloud, confidence scale).
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Reconciles one descriptor with the fixed buffer type eFix (table in docs/correction.md),
// names it, sizes it and clears its buffer. bEnableArithFailFlag: problems go to the success
// word (hard) instead of the abnormal word. Returns 1 when the descriptor is usable (typed, with
// a buffer).
BBOOL MAINC_SetOutImageBuffer(CORR_OIMG* pstOutImg, OUT_IMAGE_BUFFER_TYPE eFixParasBufferTypeSet,
                              OUT_IMAGE_NAME eName, OUT_IMAGE_DATA_TYPE eDataType,
                              GLB_OUTDATAS* pstOutDatasGlbBuffers, uint16_t usOutWidth,
                              uint16_t usOutHeight, BBOOL bEnableArithFailFlag,
                              uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                              uint8_t ucEnableLogFile);

// Every descriptor of the output record, in the order point cloud, depth, amplitude, gray,
// backgrounds, confidence, flag.
void MAINC_InitOutputImages(GLB_BUFFERS* pstGlbBuffers, CORR_OUTDATAS* pstOutDatas,
                            uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                            uint8_t ucEnableLogFile);

// Whether a descriptor is typed and has a buffer.
inline bool MAINC_IsOutImageUsable(const CORR_OIMG* d) {
    return d && d->eBufferType != OIMG_BUFFER_NULL && d->pcBuffer;
}

// The images a depth runner works on (output geometry).
struct MAINC_WORK_IMAGES {
    uint16_t* pusDepth;      // the depth descriptor's buffer, or null (no output depth)
    uint16_t* pusAmp;        // never null after a successful choice
    FLAG_PIXEL* pucFlag;     // cleared on request
    uint8_t* pucConfidence;  // null: CORR_ARITH_FAIL_ALLOCATE was raised
    char* pcPointCloud;      // null: no point cloud is computed
};
void MAINC_GetWorkImages(GLB_BUFFERS* pstGlbBuffers, CORR_OUTDATAS* pstOutDatas, BBOOL bClearFlag,
                         MAINC_WORK_IMAGES* pstWork, uint32_t* puiSuccFlag,
                         uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// DEPTH16 in place: 13-bit millimetres (8191 above) and the 3-bit confidence code (0 at 224 and
// above, (c >> 5) + 1 below; 0 without a computed confidence).
void MAINC_Depth_US16_To_DEPTH16(uint16_t* pusImage, const uint8_t* pucConfidence,
                                 float fUnitOfDepthMM, int iLen, BBOOL bCalcConfidenceSucc);
// Depth replaced by Z of the point cloud: min(z / unit, 65535) truncated; 0 where z is not
// finite or negative. False (image unchanged) without images or with a unit that is not a
// positive finite number.
bool MAINC_Depth_XYR_To_XYZ(uint16_t* pusImage, const char* pcPointCloud,
                            POINTCLOUD_DATA_TYPE ePointCloudType, int iLen, float fUnitOfDepthMM);
// Depth descriptor after the frame: value type, units, frequencies, lens parameters, DEPTH16.
void MAINC_UpdateOutDepth(GLB_BUFFERS* pstGlbBuffers, CORR_OUTDATAS* pstOutDatas,
                          const char* pcPointCloud, BBOOL bCalcPointCloudSucc,
                          const uint8_t* pucConfidence, BBOOL bCalcConfidenceSucc);
// Lens parameters without lens calibration: focal lengths 528 / step (528 for a step of 0), Y
// halved for binning 2x1 and 2x2, X for 1x2 and 2x2, both quartered for 4x4; centre at half the
// output size; zoom 1.
void MAINC_SetDefaultLensParas(const GLB_FIXVAR* pstGlbFixVars, float pfLensParas[5]);
void MAINC_UpdataOutConfidence(CORR_OUTDATAS* pstOutDatas);
// The output depth in millimetres into pusOutDepthMM (iCapacity pixels): UINT16 values
// floor(v * fUnitOfDepth + 0.5) saturated to 0..65535, DEPTH16 values their 13-bit depth. False
// (nothing written) for a descriptor without buffer, 0 or more than 307200 pixels, or too small a
// target.
bool MAINC_GetOutDepthMMBuffer(const CORR_OIMG* pstCurrOutDepth, uint16_t* pusOutDepthMM,
                               int iCapacity);

}  // namespace NAMESPACE_CORR
