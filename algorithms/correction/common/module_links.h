// What one correction module reads from another. Each module folder includes only this header
// (never another module's), and the module that owns the data defines the function; the buffer
// set is passed as the handle's slot pointer (void*, may be null).
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Bad pixels (module bp), for the auto-exposure mean image: repairs the W x H image in place
// when the bad-pixel module is present and switched on, every calibrated bad pixel (image
// kind 3); does nothing otherwise. Returns the module's success word (0 when it did not run).
uint32_t BP_RepairImageWhenOn(void* pGlbBuffer_BP, uint16_t* pusImage, uint16_t usWidth,
                              uint16_t usHeight, const GLB_WORK_SENSOR_STATUS& stSensorStatus,
                              BBOOL bThisWorkStatusChanged);

// Offset (module ofs), for the FPPN error image: the offset error table of calibration index
// iCaliIndex (kOfsTableLen entries, depth units) when offset and FPPN are combined and that
// table is built; null otherwise.
const int32_t* OFS_CombinedOffsetErr(const void* pGlbBuffer_OFS, int iCaliIndex);

// Phase FPPN (module phasefppn), for the phase-difference step: reference phase image of
// two-phase frames, input pixels: the module's table once built (the calibration's phase, or
// 2048 where it has none), null while there is none or the module is switched off (the step
// then uses 2048). The table is built at initialisation and again whenever the work geometry
// changes (module precalculation).
const uint16_t* PhaseFPPN_GetRefImage(void* pGlbBuffer_PhaseFPPN, uint8_t ucFreqID);

}  // namespace NAMESPACE_CORR
