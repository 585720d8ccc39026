// Calibration mask: marks the pixels outside the calibrated valid area in the flag image.
#pragma once

#include <cstdint>

#include "calibration/cali_flags.h"
#include "modules/mask/mod_mask.h"

namespace NAMESPACE_CORR {

struct MaskCorrectInputParas {
    void* pThisGlbBuffer;  // the module's buffer set (MASK_GLB_BUFFERS)
    int32_t iWidth;        // output size
    int32_t iHeight;
    BBOOL bThisWorkStatusChanged;
};
using MASK_INPARAS = MaskCorrectInputParas;

// The whole entry: 1 when the flags were updated (ucIsMask = mask byte is 128), 0 when any
// input is missing or no mask could be built (flags unchanged).
BBOOL MASK_CorrectMaskInvalidPixels(FLAG_PIXEL* pucFlag, const MASK_INPARAS* pstInParas);
// Checks, init-once and (when missing or the geometry changed) the mask build; 1 when a mask of
// this geometry exists.
BBOOL MASK_PreCalculate(const MASK_INPARAS* pstInParas);
// The mask image for this geometry; 1 when built.
BBOOL MASK_CreateMaskImg(const MASK_INPARAS* pstInParas);
BBOOL MASK_UpdateMaskToFlag(FLAG_PIXEL* pucFlag, const MASK_INPARAS* pstInParas);
void MASK_ZeroMaskImg(uint8_t* pucMask, uint32_t uiLen);

}  // namespace NAMESPACE_CORR
