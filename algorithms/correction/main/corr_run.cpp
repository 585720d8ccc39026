// qytcorrRunCorrection, qytcorrRelease and qytcorrGetVersion.
#include <cstdio>
#include <cstring>

#include "qyalgo/algo_barrier.h"
#include "common/corr_log.h"
#include "main/glb_buffers.h"
#include "main/corr_internal.h"
#include "main/corr_outputs.h"
#include "main/corr_runners.h"
#include "preprocess/init_each_frame.h"
#include "modules/reg/reg_process.h"

using namespace NAMESPACE_CORR;

namespace {

// The closing log line of every failed run, used both by the early returns and at the end of a
// run.
const char kRunFailure[] = "\n\nTof correction algorithm run failure!\n";

// The registered-RGB descriptor's buffer (named and sized as the output); null when it has
// none: a caller buffer, or the library-owned image when both it and the fixed type say INNER.
uint8_t* regRgbBuffer(GLB_BUFFERS* g, CORR_OIMG* d) {
    // Three outcomes: INNER on both sides points the descriptor at the library's image on every
    // frame; USER keeps the caller's pcBuffer; any other combination returns null and leaves the
    // descriptor untouched.
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    if (d->eBufferType == OIMG_BUFFER_INNER && v->eOutBufferType_RegRgb == OIMG_BUFFER_INNER)
        d->pcBuffer = reinterpret_cast<char*>(g->pstGlbOutDatas->pucOutRegRgb);
    else if (d->eBufferType != OIMG_BUFFER_USER)
        return nullptr;
    // Also reached for a USER descriptor whose pcBuffer is null, which is then named and sized but
    // still yields null.
    d->eName = OIMG_NAME_REG_RGB;
    d->eDataType = OIMG_DTYPE_RGB;
    d->usWidth = v->usOutWidth;
    d->usHeight = v->usOutHeight;
    return reinterpret_cast<uint8_t*>(d->pcBuffer);
}

// Closing step 3: the colour image registered to this frame's depth. The depth in millimetres
// goes into the module's own buffer (only for a successful depth frame with the module's
// calibration); without it registration samples the colour image.
void registerColour(GLB_BUFFERS* g, const CORR_INDATAS* in, CORR_OUTDATAS* out, uint32_t succ) {
    // Without a colour input or a descriptor nothing runs, and ucRegRgbSuccFlag keeps the 0 set by
    // closeFrame.
    if (!in->pucInYuvImg || !out->pstOutRegRgb)
        return;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    // The registration block can be null; then no depth is passed.
    REG_GLB_BUFFERS* b = MOD_Block<REG_GLB_BUFFERS>(g->pGlbBuffer_REG);
    const REG_GLBVAR* rv = b ? b->pstGlbVars : nullptr;
    const uint16_t* mm = nullptr;
    // Depth is used only if calibration loaded, a depth descriptor exists, the frame has at least
    // one modulation frequency and this frame's success word is 0; a false
    // MAINC_GetOutDepthMMBuffer writes nothing, so mm stays null.
    if (b && rv && rv->bCaliParaLoadSucc && out->pstOutDepth && v->ucModFreqsNum > 0 && succ == 0 &&
        MAINC_GetOutDepthMMBuffer(out->pstOutDepth, b->pusDepthMM, int(b->uiDepthMMLen)))
        mm = b->pusDepthMM;
    REG_INPARAS rin;
    CRR_SetRegistrationInParasREG(g, in->pucInYuvImg, mm, &rin);
    REG_OUTPARAS rout{regRgbBuffer(g, out->pstOutRegRgb)};
    // The success flag is raised only on REG_SUCCESS; any other result leaves it 0.
    if (REG_RunRegistration(&rin, &rout) == REG_SUCCESS)
        out->ucRegRgbSuccFlag = 1;
}

// Closing stage: registration result, output parameter line, previous-frame geometry.
void closeFrame(GLB_BUFFERS* g, const CORR_INDATAS* in, CORR_OUTDATAS* out, uint32_t succ) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    // Cleared first so that a success from an earlier frame never survives a skipped or failed
    // registration.
    out->ucRegRgbSuccFlag = 0;
    registerColour(g, in, out, succ);
    // Without a library line buffer the caller's pcOutParasLn and its length are left as they
    // were.
    if (char* line = g->pstGlbOutDatas->pcOutParasLn) {
        // The line carries the first two characters of its header text; the rest stays zero.
        std::memset(line, 0, CORR_OUT_PARAS_LINE_BYTES);
        std::memcpy(line, "CORROPL_V0100", 2);
        out->pcOutParasLn = line;
        out->usOutParasLnBytes = CORR_OUT_PARAS_LINE_BYTES;
    }
    // Recorded on every frame that reached the runner, failed or not, after registration has used
    // the current geometry.
    v->usOutWidthLastFrame = v->usOutWidth;
    v->usOutHeightLastFrame = v->usOutHeight;
    v->stWorkSensorStatusLastFrame = v->stWorkSensorStatus;
}

// Build date as YYMMDD.
void buildDate(char out[7]) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* date = __DATE__;  // "Mmm dd yyyy", day with a leading blank below 10
    // Stays 1 when no month name matches.
    int month = 1;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(date, months[i], 3) == 0)
            month = i + 1;
    }
    // In "Mmm dd yyyy" positions 9 and 10 hold the last two year digits.
    out[0] = date[9];
    out[1] = date[10];
    out[2] = static_cast<char>('0' + month / 10);
    out[3] = static_cast<char>('0' + month % 10);
    // A blank tens digit of the day becomes '0': a day " 7" gives "07", and "Oct" gives month 10,
    // "10".
    out[4] = date[4] == ' ' ? '0' : date[4];
    out[5] = date[5];
    out[6] = '\0';
}

}  // namespace

// Order: check the flag words, the handle and the data pointers, prepare the frame, run the mode's
// runner, then close the frame.
static void qytcorrRunCorrectionBody(void* pGlbBuffer, CORR_INDATAS* pstInDatas,
                                     CORR_OUTDATAS* pstOutDatas, uint32_t* puiSuccFlag,
                                     uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile) {
    const uint8_t log = ucEnableLogFile;
    LOG_Create(kRunLogFile, log, "\nTof correction algorithm is running ...\n\n");
    // Without either word no failure can be reported; only the log tells why.
    if (!puiSuccFlag || !puiAbnormalFlag) {
        if (!puiSuccFlag)
            LOG_Append(kRunLogFile, log,
                       "\nError: the input 'unsigned int* puiSuccFlag' is NULL!\n");
        if (!puiAbnormalFlag)
            LOG_Append(kRunLogFile, log,
                       "\nError: the input 'unsigned int* puiAbnormalFlag' is NULL!\n");
        LOG_Append(kRunLogFile, log, "%s", kRunFailure);
        return;
    }
    // Both words are zeroed before any check, so they carry only this call's results.
    uint32_t* succ = puiSuccFlag;
    uint32_t* abn = puiAbnormalFlag;
    *succ = 0;
    *abn = 0;
    // CORR_CheckHandle raises its own bit in the success word and returns null for an unusable
    // handle.
    GLB_BUFFERS* g = CORR_CheckHandle(pGlbBuffer, succ, kRunLogFile, log);
    if (!g) {
        LOG_Append(kRunLogFile, log, "%s", kRunFailure);
        return;
    }
    // Both data pointers are checked before returning, so one call can raise both bits.
    if (!pstInDatas) {
        *succ |= CORR_ARITH_FAIL_INVALID_INDATAS_POINTER;
        LOG_Append(kRunLogFile, log, "\n    CORR_ARITH_FAIL_INVALID_INDATAS_POINTER:\n%s",
                   "    ------ qytcorrRunCorrection() -> CORR_INDATAS* pstInDatas: = NULL\n");
    }
    if (!pstOutDatas) {
        *succ |= CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER;
        LOG_Append(kRunLogFile, log, "\n    CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER:\n%s",
                   "    ------ Error: the inner output images buffer 'CORR_OUTDATAS* pstOutDatas' "
                   "= NULL\n");
    }
    if (*succ != 0) {
        LOG_Append(kRunLogFile, log, "%s", kRunFailure);
        return;
    }
    GLB_FIXVAR* v = g->pstGlbFixVars;
    // A failed preparation ends the call before closeFrame, so the registration flag and
    // previous-frame geometry keep their earlier values.
    if (!PRE_InitEachFrame(g, v, pstInDatas, pstOutDatas, succ, abn, log)) {
        LOG_Append(kRunLogFile, log, "\nInitialization of each frame failure!\n");
        LOG_Append(kRunLogFile, log, "%s", kRunFailure);
        return;
    }
    // Every work mode initialisation accepts has its runner.
    if (CORR_WORK_MODE_RUNNER run = CORR_GetWorkModeRunner(v->eArithWorkMode))
        run(g, pstOutDatas, succ, abn, log);
    // Runs even after runner failures; the success word decides whether registration may use this
    // frame's depth.
    closeFrame(g, pstInDatas, pstOutDatas, *succ);
    LOG_Append(kRunLogFile, log, "%s",
               *succ != 0 ? kRunFailure : "\n\nTof correction algorithm run successfully!\n");
}

static void qytcorrReleaseBody(void** pGlbBuffer, uint8_t ucEnableLogFile) {
    const uint8_t log = ucEnableLogFile;
    LOG_Create(kReleaseLogFile, log, "\nTof correction algorithm is releasing ...\n\n");
    // A null pointer or null handle is only logged; nothing is freed.
    if (!pGlbBuffer || !*pGlbBuffer) {
        LOG_Append(kReleaseLogFile, log, "\n    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER:\n%s%s",
                   "    ------ Error: the input pGlbBuffer == NULL\n",
                   "\n\nTof correction algorithm release failure!\n");
        return;
    }
    // Only handles this library handed out are freed; anything else is left alone.
    if (!GLB_IsRegisteredHandle(*pGlbBuffer)) {
        LOG_Append(kReleaseLogFile, log, "\n    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER:\n%s%s",
                   "    ------ Error: the input pGlbBuffer has been changed\n",
                   "\n\nTof correction algorithm release failure!\n");
        return;
    }
    // Unregistered before freeing and then nulled in the caller's variable, so a second release
    // takes the null path above.
    GLB_UnregisterHandle(*pGlbBuffer);
    GLB_ReleaseAll(static_cast<GLB_BUFFERS*>(*pGlbBuffer));
    *pGlbBuffer = nullptr;
    LOG_Append(kReleaseLogFile, log, "\nThe global buffers has been successfully freed!\n");
}

static void qytcorrGetVersionBody(char* pcDllVersion) {
    char date[7];
    buildDate(date);
    // At most 40 bytes including the terminator are written, so the caller's buffer must hold 40.
    if (pcDllVersion) {
        std::snprintf(pcDllVersion, 40, "zuzeda_TofCorrection_V2.0.7.2_%s", date);
        return;
    }
    // Without a buffer the text goes to kVersionFile; if the file cannot be opened nothing
    // happens.
    if (FILE* f = std::fopen(kVersionFile, "wb")) {
        std::fprintf(f, "\nCurrent dll_TofCorrection.dll/lib/so/a Version is:\n");
        std::fprintf(f, "\nqyalib_TofCorrection_V2.0.7.2_%s\n", date);
        std::fclose(f);
    }
}

// The entry points proper: nothing thrown inside a call reaches the C caller. Any exception
// (in practice an allocation inside a container) is reported as the call's allocation failure.

extern "C" void qytcorrRunCorrection(void* pGlbBuffer, CORR_INDATAS* pstInDatas,
                                     CORR_OUTDATAS* pstOutDatas, uint32_t* puiSuccFlag,
                                     uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile) {
    // ALGO_Barrier returns false when the body threw; each line it reports goes to the run log.
    const bool ok = NAMESPACE_ALGO::ALGO_Barrier(
        "qytcorrRunCorrection", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] {
            qytcorrRunCorrectionBody(pGlbBuffer, pstInDatas, pstOutDatas, puiSuccFlag,
                                     puiAbnormalFlag, ucEnableLogFile);
        },
        [&](const char* line) { LOG_Append(kRunLogFile, ucEnableLogFile, "\n%s\n", line); });
    // The allocation bit is added to whatever the body already raised, and only when a success
    // word was given.
    if (!ok && puiSuccFlag)
        *puiSuccFlag |= CORR_ARITH_FAIL_ALLOCATE;
}

extern "C" void qytcorrRelease(void** pGlbBuffer, uint8_t ucEnableLogFile) {
    // Release has no flag word, so a caught exception shows only in the release log.
    NAMESPACE_ALGO::ALGO_Barrier(
        "qytcorrRelease", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] { qytcorrReleaseBody(pGlbBuffer, ucEnableLogFile); },
        [&](const char* line) { LOG_Append(kReleaseLogFile, ucEnableLogFile, "\n%s\n", line); });
}

extern "C" void qytcorrGetVersion(char* pcDllVersion) {
    // The empty handler drops the report: a failure here leaves no trace.
    NAMESPACE_ALGO::ALGO_Barrier(
        "qytcorrGetVersion", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] { qytcorrGetVersionBody(pcDllVersion); }, [](const char*) {});
}
