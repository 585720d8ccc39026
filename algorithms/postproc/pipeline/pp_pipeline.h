// The frame pipeline of qytppRunPostProcess: image selection, depth post-processing, gray
// post-processing and gray mapping, in this order.
#pragma once

#include <cstdint>

#include "common/pp_step.h"
#include "common/pp_types.h"
#include "modules/gm/gm_step.h"  // PP_RunGrayMapping, the last step

namespace NAMESPACE_PP {

// The depth as the gray step may use it as a guide.
struct PP_DEPTH_RESULT {
    const uint16_t* pusDepth;  // null when the depth step did not run
    int iWidth;
    int iHeight;
};

// The image if it may be used: buffer present, non-zero size, no larger than the init size,
// of an allowed input type (types 0-terminated list, -1 entries ignored) and with at least
// uiMinPixels pixels. An image with buffer and size that fails the other tests raises
// PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT and is not used.
PP_IMG* PP_SelectImage(const PP_RUN_CTX& c, PP_IMG* pstImg, size_t uiMinPixels,
                       OUT_IMAGE_DATA_TYPE eType1, OUT_IMAGE_DATA_TYPE eType2);

PP_DEPTH_RESULT PP_RunDepth(const PP_RUN_CTX& c, PP_DATAS* pstDatas);
PP_IMG* PP_RunGray(const PP_RUN_CTX& c, PP_DATAS* pstDatas, const PP_DEPTH_RESULT& depth);

}  // namespace NAMESPACE_PP
