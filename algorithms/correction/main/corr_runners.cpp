/*
 * A fixed table maps each ARITH_WORK_MODE to a runner with the common CORR_WORK_MODE_RUNNER
 * signature, and the runner forwards the frame to the work-mode functions. The gray, background
 * and single-frequency runners pass init 0, meaning the call is the frame's own runner, and no
 * timing record. The multi-frequency entries are instances of one template that first checks the
 * frame's frequency count. CORR_GetWorkModeRunner bounds-checks the mode before indexing.
 */
#include "main/corr_runners.h"

#include "common/corr_log.h"
#include "main/corr_workmodes.h"

namespace NAMESPACE_CORR {

namespace {

void runGray(GLB_BUFFERS* g, CORR_OUTDATAS* o, uint32_t* s, uint32_t* a, uint8_t log) {
    // init 0 makes MAINC_RunGrayWorkMode prepare the output images itself and report a missing
    // output as a failure rather than an abnormality.
    MAINC_RunGrayWorkMode(g, 0, o, s, a, log, nullptr);
}
void runBg(GLB_BUFFERS* g, CORR_OUTDATAS* o, uint32_t* s, uint32_t* a, uint8_t log) {
    MAINC_RunBgWorkMode(g, 0, o, s, a, log, nullptr);
}
void runGrayBg(GLB_BUFFERS* g, CORR_OUTDATAS* o, uint32_t* s, uint32_t* a, uint8_t log) {
    MAINC_RunGrayBgWorkMode(g, 0, o, s, a, log, nullptr);
}
void runSingle(GLB_BUFFERS* g, CORR_OUTDATAS* o, uint32_t* s, uint32_t* a, uint8_t log) {
    MAINC_RunSingleFreqWorkMode(g, o, s, a, log, nullptr);
}
// Multi-frequency modes need at least F frequencies in the frame; otherwise no runner runs.
template <int F>
void runMulti(GLB_BUFFERS* g, CORR_OUTDATAS* o, uint32_t* s, uint32_t* a, uint8_t log) {
    // Example: WORK_MODE_TFREQ on a frame with 2 frequencies raises the bit, logs "2 < 3" and
    // writes no image.
    if (g->pstGlbFixVars->ucModFreqsNum < F) {
        *s |= CORR_ARITH_FAIL_MULTI_FREQS_INVALID_INPUT_FREQS_NUM;
        LOG_Append(kRunLogFile, log,
                   "\n    CORR_ARITH_FAIL_MULTI_FREQS_INVALID_INPUT_FREQS_NUM: %d < %d\n",
                   g->pstGlbFixVars->ucModFreqsNum, F);
        return;
    }
    MAINC_RunMultiFreqsWorkMode(g, F, o, s, a, log, nullptr);
}

}  // namespace

const CORR_WORK_MODE_RUNNER kWorkModeRunners[kArithWorkModesNum] = {
    nullptr,      // WORK_MODE_UNKNOWN: initialisation refuses it
    runGray,      // WORK_MODE_GRAY
    runBg,        // WORK_MODE_BG
    runGrayBg,    // WORK_MODE_GRAY_BG
    runSingle,    // WORK_MODE_SFREQ
    runMulti<2>,  // WORK_MODE_DFREQ
    runMulti<3>,  // WORK_MODE_TFREQ
    runMulti<4>,  // WORK_MODE_FFREQ
};

CORR_WORK_MODE_RUNNER CORR_GetWorkModeRunner(ARITH_WORK_MODE eMode) {
    const int i = static_cast<int>(eMode);
    // A negative or too large mode gives null, the same as WORK_MODE_UNKNOWN, so the caller runs
    // nothing.
    return i >= 0 && i < kArithWorkModesNum ? kWorkModeRunners[i] : nullptr;
}

}  // namespace NAMESPACE_CORR
