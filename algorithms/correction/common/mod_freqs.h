// Realised modulation frequencies, the depth unit that follows from them, and the calibration
// frequency index of each slot.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// With bIsCalcModFreqsRealMHZ and a QYF7391, rebuilds the table of realisable frequencies from
// the base frequency iMaxFreq (MHz; ignored unless > 0): F * 0.5 / N for N = 3..32. Then every
// slot realises as the nearest table entry (ties: the higher frequency), the slots are sorted
// ascending, the fusion base is the highest, and the unit of depth of every slot is recomputed.
void GLB_InitGlbFixVars_ModFreqs(GLB_FIXVAR* pstGlbFixVars, int32_t iMaxFreq,
                                 BBOOL bIsCalcModFreqsRealMHZ);

// Millimetres per depth unit (30000 units per period) of a realised frequency in MHz; 0 when
// the frequency is 0.
float GLB_CalcUnitOfDepthMM(float fModFreqRealMHZ);

// Remembers the nominal frequencies (rounded up) as the calibration frequencies.
void PRE_SaveThisFreqsInCali(GLB_FIXVAR* pstGlbFixVars);
// Calibration frequency index of each slot; unmatched slots get their own number. Returns
// false when any slot was unmatched.
bool PRE_GetThisFreqsInCaliId(GLB_FIXVAR* pstGlbFixVars);

}  // namespace NAMESPACE_CORR
