// Check of the fixed parameters given to qytcorrInit: success bits refuse the initialisation,
// abnormal bits replace the value in the caller's record with its default.
#pragma once

#include <cstdint>

#include "qytcorr/qytcorr.h"

namespace NAMESPACE_CORR {

// Runs every check (a null record stops at once), OR-ing the bits into the two words and
// writing the entries to the init log.
void MAINC_CheckFixParas(CORR_FIXPARA* pstFixParas, uint32_t* puiSuccFlag,
                         uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
