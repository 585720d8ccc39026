// Cutting one frame into sub-images and embedded-data blocks, the background choice, and the
// in-place input preprocessing (byte swap, background-phase subtraction).
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Sets pusInImgs / pcInEbds for the usecase's sub-images (all 18 cleared first); missing
// buffers raise CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP, _IN_SUBFRAMES or _IN_EBDS. Returns true
// when every needed buffer was present.
bool PRE_GetInImgsAndEbdsBuffer(const CORR_INDATAS* pstInDatas, GLB_FIXVAR* pstGlbFixVars,
                                uint32_t* puiSuccFlag, uint8_t ucEnableLogFile);

// Cuts the frame and, for a QYF7391 with embedded data, decodes the records.
void PRE_ParseInputData(const CORR_INDATAS* pstInDatas, GLB_FIXVAR* pstGlbFixVars,
                        uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// Background image to subtract with two backgrounds: 0, 1 or -1 (none).
int GLB_GetBgId(const GLB_FIXVAR* pstGlbFixVars);

// Byte swap with right shift, then background-phase subtraction (2055 + v - b, clamped to
// 0..65535), in place on the caller's sub-images. Each image is split into row bands, one per
// thread (IF_GetThreadNum); returns that band count when a loop ran, else 0.
int PRE_PreprocessData(GLB_FIXVAR* pstGlbFixVars);

}  // namespace NAMESPACE_CORR
