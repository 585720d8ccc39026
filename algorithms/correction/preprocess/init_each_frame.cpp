/*
 * Prepares each frame before the work-mode runner. It resets the modules' frame state, counts the
 * frame and parses the input, then picks the background when there are two. It copies the
 * integration times to the output record and compares this frame's geometry with the last frame's.
 * It reconciles the calibration and embedded maximum frequencies, rebuilds the coordinate maps and
 * module precalculations when needed, and preprocesses the input. Parsing comes first because
 * every later step reads what it writes into v.
 */
#include "preprocess/init_each_frame.h"

#include <cstring>

#include "common/corr_log.h"
#include "common/mod_freqs.h"
#include "preprocess/geometry.h"
#include "modules/module_table.h"
#include "preprocess/frame_input.h"

namespace NAMESPACE_CORR {

namespace {
// Only the ROI start and the low-resolution steps are compared here; output size, binning and
// mirror are compared by the caller.
bool sameWindow(const GLB_WORK_SENSOR_STATUS& a, const GLB_WORK_SENSOR_STATUS& b) {
    return a.usPixelRoiStartX == b.usPixelRoiStartX && a.usPixelRoiStartY == b.usPixelRoiStartY &&
           a.ucPixelLowResoStepX == b.ucPixelLowResoStepX &&
           a.ucPixelLowResoStepY == b.ucPixelLowResoStepY;
}
}  // namespace

bool PRE_InitEachFrame(GLB_BUFFERS* g, GLB_FIXVAR* v, const CORR_INDATAS* in, CORR_OUTDATAS* out,
                       uint32_t* succ, uint32_t* abn, uint8_t log) {
    MOD_ResetFrameState(g);
    // The counter advances even for frames whose parsing fails below.
    ++v->uiArithFrmCnt;

    PRE_ParseInputData(in, v, succ, abn, log);
    if (v->ucBgNum == 2) {
        const int bg = GLB_GetBgId(v);
        // A negative background id is stored as 255.
        v->ucValidBgId = bg < 0 ? 255 : static_cast<uint8_t>(bg);
    }
    // Returning here leaves bHasPreparedFrame unset, so the next frame that parses still counts as
    // the first.
    if (*succ != 0) {
        LOG_Append(kRunLogFile, log, "\nInitEachFrame: Parse input data failure!\n");
        return false;
    }
    const bool firstFrame = !v->bHasPreparedFrame;
    v->bHasPreparedFrame = 1;

    out->ucSetAEIntTimeFlag = 0;
    // Output slots 0 .. kMaxFreqs - 1 take the phase times, slot 4 the gray time and slots 5 and 6
    // the two background times.
    for (int i = 0; i < kMaxFreqs; ++i)
        out->usAEIntTimeUS[i] = v->usPhIntTimeUS[i];
    out->usAEIntTimeUS[4] = v->usGrayIntTimeUS;
    out->usAEIntTimeUS[5] = v->usBgIntTimeUS[0];
    out->usAEIntTimeUS[6] = v->usBgIntTimeUS[1];

    const GLB_WORK_SENSOR_STATUS& w = v->stWorkSensorStatus;
    const GLB_WORK_SENSOR_STATUS& last = v->stWorkSensorStatusLastFrame;
    const bool sameSize =
        v->usOutWidth == v->usOutWidthLastFrame && v->usOutHeight == v->usOutHeightLastFrame;
    const bool sameBinMirror = w.ePixelBinningMode == last.ePixelBinningMode &&
                               w.ePixelMirrorMode == last.ePixelMirrorMode;
    const bool sameWin = sameWindow(w, last);
    // Example: with the same size and modes but a moved ROI start X, both flags become 1; with a
    // changed width, Changed is 1 and OnlyRRXY is 0.
    v->bThisWorkStatusChanged = (sameSize && sameBinMirror && sameWin) ? 0 : 1;
    v->bThisWorkStatusChangedOnlyRRXY = (sameSize && sameBinMirror && !sameWin) ? 1 : 0;

    // Applies only when both maxima are valid (at least 1) and differ, e.g. 100 from calibration
    // against 80 from EBD. Calibration is then dropped for the rest of the run and the abnormal
    // bit is raised.
    if (v->bMaxFreqLoadFromCaliParas && v->iMaxFreqFromCali >= 1 && v->iMaxFreqFromEBD >= 1 &&
        v->iMaxFreqFromCali != v->iMaxFreqFromEBD) {
        v->bMaxFreqLoadFromCaliParas = 0;
        *abn |= CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ;
        LOG_Append(kRunLogFile, log,
                   "\n    CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ:\n"
                   "    ------ iMaxFreqFromCali = %d, iMaxFreqFromEBD = %d\n",
                   v->iMaxFreqFromCali, v->iMaxFreqFromEBD);
    }
    // Set only on the first frame, when the maximum frequency comes from the embedded data and not
    // from calibration; it also forces the precalculation below.
    const bool rebuilt = firstFrame && !v->bMaxFreqLoadFromCaliParas && v->iMaxFreqFromEBD > 0;

    GLB_InitGlbFixVars_ModFreqs(v, v->iMaxFreqFromEBD, rebuilt ? 1 : 0);
    // A failure here is only logged: no flag bit is raised and the frame goes on.
    if (!PRE_GetThisFreqsInCaliId(v)) {
        LOG_Append(kRunLogFile, log,
                   "\nInitEachFrame: ucEBD2CaliFreqID calculate failure!Check iMaxFreqFromEBD!\n");
    }

    bool precalc = rebuilt;
    // After a rebuild, precalculation runs only when `rebuilt` is set or only the window moved. A
    // size, binning or mirror change rebuilds the maps but skips the precalculation.
    if ((!v->bHasSetFixParasAtInit && firstFrame) || v->bThisWorkStatusChanged) {
        CORR_BuildGeometry(g, abn, CORR_ARITH_ABNORMAL_INVALID_COOR_MAP, log, kRunLogFile, false);
        precalc = rebuilt || v->bThisWorkStatusChangedOnlyRRXY;
    }
    // A precalculation failure raises a success bit, so the frame returns false, yet preprocessing
    // below still runs.
    if (precalc && !MOD_PrecalcAll(g, v->iMaxFreqFromEBD)) {
        *succ |= CORR_ARITH_FAIL_MODULE_INIT_PRECALC;
        LOG_Append(kRunLogFile, log, "\n    CORR_ARITH_FAIL_MODULE_INIT_PRECALC:\n");
    }

    PRE_PreprocessData(v);
    if (g->pstGlbOutDatas && g->pstGlbOutDatas->pcOutParasLn) {
        std::memset(g->pstGlbOutDatas->pcOutParasLn, 0, CORR_OUT_PARAS_LINE_BYTES);
    }
    // False when any success bit was raised by parsing or precalculation.
    return *succ == 0;
}

}  // namespace NAMESPACE_CORR
