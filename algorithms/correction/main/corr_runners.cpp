#include "main/corr_runners.h"

namespace NAMESPACE_CORR {

// A runner fills its own entry (and includes its header here).
const CORR_WORK_MODE_RUNNER kWorkModeRunners[kArithWorkModesNum] = {
    nullptr,  // WORK_MODE_UNKNOWN
    nullptr,  // WORK_MODE_GRAY
    nullptr,  // WORK_MODE_BG
    nullptr,  // WORK_MODE_GRAY_BG
    nullptr,  // WORK_MODE_SFREQ
    nullptr,  // WORK_MODE_DFREQ
    nullptr,  // WORK_MODE_TFREQ
    nullptr,  // WORK_MODE_FFREQ
};

CORR_WORK_MODE_RUNNER CORR_GetWorkModeRunner(ARITH_WORK_MODE eMode) {
    const int i = static_cast<int>(eMode);
    return i >= 0 && i < kArithWorkModesNum ? kWorkModeRunners[i] : nullptr;
}

}  // namespace NAMESPACE_CORR
