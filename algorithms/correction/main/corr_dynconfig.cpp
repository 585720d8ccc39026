// qytcorrSetDynamicConfig: checks a private copy of the dynamic parameters and applies it.
#include <cmath>
#include <cstring>

#include "qyalgo/algo_barrier.h"
#include "common/corr_log.h"
#include "main/glb_buffers.h"
#include "main/corr_internal.h"
#include "modules/dbg/mod_dbg.h"
#include "modules/module_table.h"

namespace NAMESPACE_CORR {

// Checks a caller's handle in a fixed order: null, not a live registered handle, a missing
// fixed-variable, output or dynamic block, then not initialised. Each failure ORs its bits into
// *succ (earlier bits are kept), logs under the given file and returns nullptr. Only a handle
// passing all four checks is returned. succ must not be null.
GLB_BUFFERS* CORR_CheckHandle(void* h, uint32_t* succ, const char* file, uint8_t log) {
    const char* header = "\n    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER:\n";
    if (!h) {
        *succ |= CORR_ARITH_FAIL_INVALID_OUTER_BUFFER;
        LOG_Append(file, log, "%s    ------ Error: the input pGlbBuffer == NULL\n", header);
        return nullptr;
    }
    // A pointer this library did not hand out (or already released) is not read through.
    if (!GLB_IsLiveHandle(h)) {
        *succ |= CORR_ARITH_FAIL_INVALID_OUTER_BUFFER | CORR_ARITH_FAIL_OUTER_BUFFER_CHANGED;
        LOG_Append(file, log, "%s    ------ Error: the input pGlbBuffer has been changed\n",
                   header);
        return nullptr;
    }
    // The cast and the reads below come only after the liveness check.
    auto* g = static_cast<GLB_BUFFERS*>(h);
    // All three blocks are needed by what follows. Only a missing fixed-variable block gets its
    // own message line; the other two log just the header.
    if (!g->pstGlbFixVars || !g->pstGlbOutDatas || !g->pstGlbDynBuffers) {
        *succ |= CORR_ARITH_FAIL_INVALID_OUTER_BUFFER;
        LOG_Append(file, log, "%s%s", header,
                   g->pstGlbFixVars
                       ? ""
                       : "    ------ Error: the input pstGlbBuffers->pstGlbFixVars == NULL\n");
        return nullptr;
    }
    // setFixVars sets bInitSuccFlag during qytcorrInit. A handle whose flag is still 0 is refused
    // with the not-initialised bit rather than the invalid-buffer bit.
    if (!g->pstGlbFixVars->bInitSuccFlag) {
        *succ |= CORR_ARITH_FAIL_NOT_INITIALIZED;
        LOG_Append(file, log, "\n    CORR_ARITH_FAIL_NOT_INITIALIZED:\n%s%s",
                   "    ------ has not been call qytcorrInit()\n",
                   "           or qytcorrInit() run failed\n");
        return nullptr;
    }
    return g;
}

namespace {

// Fallback used when the caller passes no parameter block. memset zeroes every field, so LUMA,
// Mask, manual offset, AE, de-motion-blur, registration and DeALI stay off. The listed switches
// are turned on, and the AE window spans (0,0)-(639,479). These values are applied as they stand,
// without going through checkDynParas.
CORR_DYNPARA defaultDynParas() {
    CORR_DYNPARA d;
    std::memset(&d, 0, sizeof d);
    d.ucEnableCorrBP = d.ucEnableCorrLen = d.ucEnableCorrT = d.ucEnableCorrOFS = 1;
    d.ucEnableCorrFPPN = d.ucEnableCorrWig = d.ucEnableCorrFPN = 1;
    d.ucEnableLenFillInvalidPixels = d.ucEnableLenCutInalidPixels = 1;
    d.ucEnableCorrSingleDepth = 1;
    d.usAERoiXMax = 639;
    d.usAERoiYMax = 479;
    d.usAEOverExposureThres = 240;
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.usPresetMaxDist = 4000;
    d.fFusionErrorExpandMinTsh = 0.0f;
    return d;
}

// Small helper that carries the abnormal word and the log switch through the checks. head() marks
// the set as abnormal and starts a log line. The caller finishes that line with the value and its
// bound, then logs the replacement.
class DynCheck {
public:
    DynCheck(uint32_t* abn, uint8_t log) : abn_(abn), log_(log) {}

    // A switch above 1 becomes its default.
    void flag(uint8_t* field, const char* name, uint8_t def) {
        // A switch that is 0 or 1 passes untouched. A value of 2, for example, logs " (2) (> 1)"
        // and is replaced by def.
        if (*field <= 1)
            return;
        head(name);
        LOG_Append(kDynLogFile, log_, " (%d) (> %d)\n", *field, 1);
        *field = def;
        LOG_Append(kDynLogFile, log_, "    ------ %s has been set to default value: %s\n", name,
                   def ? "TRUE (1)" : "FALSE (0)");
    }
    // Only the abnormal word is touched: a corrected parameter does not make the call fail.
    void head(const char* name) {
        *abn_ |= CORR_ARITH_ABNORMAL_INVALID_DYNPARA;
        LOG_Append(kDynLogFile, log_, "\n    CORR_ARITH_ABNORMAL_INVALID_DYNPARA: %s-%s",
                   kGbkInvalidDynPara, name);
    }
    // Logs the replacement only; the caller assigns the value itself.
    void setTo(const char* name, int value) {
        LOG_Append(kDynLogFile, log_, "    ------ %s has been set to default value: %d\n", name,
                   value);
    }
    uint8_t log() const { return log_; }

private:
    uint32_t* abn_;
    uint8_t log_;
};

// Corrects each out-of-range field on its own and keeps every other value. Abnormal bits
// accumulate across fields, and the order of the checks is the order of the log lines. The AE
// window, the manual offsets and usPresetMaxDist are not checked here.
void checkDynParas(CORR_DYNPARA* d, uint32_t* abn, uint8_t log) {
    DynCheck c(abn, log);
    c.flag(&d->ucEnableCorrBP, "ucEnableCorrBP", 1);
    c.flag(&d->ucEnableCorrLen, "ucEnableCorrLen", 1);
    c.flag(&d->ucEnableCorrT, "ucEnableCorrT", 1);
    c.flag(&d->ucEnableCorrOFS, "ucEnableCorrOFS", 1);
    c.flag(&d->ucEnableCorrFPPN, "ucEnableCorrFPPN", 1);
    c.flag(&d->ucEnableCorrWig, "ucEnableCorrWig", 1);
    c.flag(&d->ucEnableCorrFPN, "ucEnableCorrFPN", 1);
    c.flag(&d->ucEnableCorrLUMA, "ucEnableCorrLUMA", 0);
    c.flag(&d->ucEnableCorrMask, "ucEnableCorrMask", 0);
    c.flag(&d->ucEnableLenFillInvalidPixels, "ucEnableLenFillInvalidPixels", 1);
    c.flag(&d->ucEnableLenCutInalidPixels, "ucEnableLenCutInalidPixels", 1);
    c.flag(&d->ucEnableCorrOffset, "ucEnableCorrOffset", 0);
    c.flag(&d->ucEnableCorrSingleDepth, "ucEnableCorrSingleDepth", 1);
    c.flag(&d->ucEnableAE, "ucEnableAE", 0);
    // Upper bound only. For example, 3000 becomes 240, while 0 is accepted.
    if (d->usAEOverExposureThres > 2055) {
        c.head("usAEOverExposureThres");
        LOG_Append(kDynLogFile, log, " (%d) (> %d)\n", d->usAEOverExposureThres, 2055);
        d->usAEOverExposureThres = 240;
        c.setTo("usAEOverExposureThres", 240);
    }
    // The accepted range is 10..4095 inclusive, so 9 or 5000 becomes 200.
    if (d->usAEOptAmpThres < 10 || d->usAEOptAmpThres > 4095) {
        c.head("usAEOptAmpThres");
        LOG_Append(kDynLogFile, log, " (%d) (<%d || >%d)\n", d->usAEOptAmpThres, 10, 4095);
        d->usAEOptAmpThres = 200;
        c.setTo("usAEOptAmpThres", 200);
    }
    // The accepted range is 10..2055 inclusive; anything outside it becomes 100.
    if (d->usAEContrast < 10 || d->usAEContrast > 2055) {
        c.head("usAEContrast");
        LOG_Append(kDynLogFile, log, " (%d) (<%d || %d)\n", d->usAEContrast, 10, 2055);
        d->usAEContrast = 100;
        c.setTo("usAEContrast", 100);
    }
    c.flag(&d->ucEnableDeMotionBlur, "ucEnableDeMotionBlur", 0);
    // Checked inline rather than through flag(), because its log label "ucEnableREG" differs from
    // the field name. Any value above 1 becomes 0.
    if (d->ucEnableRegistration > 1) {
        c.head("ucEnableREG");
        LOG_Append(kDynLogFile, log, " (%d) (> %d)\n", d->ucEnableRegistration, 1);
        d->ucEnableRegistration = 0;
        LOG_Append(kDynLogFile, log,
                   "    ------ ucEnableRegistration has been set to default value: FALSE (0)\n");
    }
    c.flag(&d->ucEnableDeALI, "ucEnableDeALI", 0);
    // The accepted range is [1e-6, 0.501 + 1e-6]. Zero, negatives and values such as 0.6 fail the
    // negated test, and so does NaN, because every comparison with NaN is false. All of these
    // become 0.3.
    const float t = d->fFusionErrorExpandMinTsh;
    // NaN is out of range as well.
    if (!(t >= 1e-6f && t <= 0.501f + 1e-6f)) {
        c.head("fFusionErrorExpandMinTsh");
        LOG_Append(kDynLogFile, log, " (%.2f) (> %.3f)\n", static_cast<double>(t), 0.501);
        d->fFusionErrorExpandMinTsh = 0.3f;
        LOG_Append(kDynLogFile, log,
                   "    ------ fFusionErrorExpandMinTsh has been set to default value: %.1f\n",
                   0.3);
    }
}

// Logs the values after defaults and corrections, which are exactly the values applyDynParas
// receives.
void dumpDynParas(const CORR_DYNPARA* d, uint8_t log) {
    LOG_Append(kDynLogFile, log,
               "Dynamic parameters:\n"
               "    BP %d, Len %d (fill %d, cut %d), T %d, OFS %d, FPPN %d, Wig %d, FPN %d, LUMA "
               "%d, Mask %d\n"
               "    manual offset %d (%d, %d, %d, %d) mm\n"
               "    single-frequency de-aliasing %d, DeALI %d, de-motion-blur %d, registration %d\n"
               "    AE %d window (%d, %d)-(%d, %d) over-exposure %d target %d contrast %d\n"
               "    preset max distance %d mm, fusion threshold %.3f\n",
               d->ucEnableCorrBP, d->ucEnableCorrLen, d->ucEnableLenFillInvalidPixels,
               d->ucEnableLenCutInalidPixels, d->ucEnableCorrT, d->ucEnableCorrOFS,
               d->ucEnableCorrFPPN, d->ucEnableCorrWig, d->ucEnableCorrFPN, d->ucEnableCorrLUMA,
               d->ucEnableCorrMask, d->ucEnableCorrOffset, d->sOffsetCorretion[0],
               d->sOffsetCorretion[1], d->sOffsetCorretion[2], d->sOffsetCorretion[3],
               d->ucEnableCorrSingleDepth, d->ucEnableDeALI, d->ucEnableDeMotionBlur,
               d->ucEnableRegistration, d->ucEnableAE, d->usAERoiXMin, d->usAERoiYMin,
               d->usAERoiXMax, d->usAERoiYMax, d->usAEOverExposureThres, d->usAEOptAmpThres,
               d->usAEContrast, d->usPresetMaxDist,
               static_cast<double>(d->fFusionErrorExpandMinTsh));
}

// MOD_ApplyDynParas hands the block to the modules. The manual offset switch, the per-frequency
// offsets and DeALI (stored as ucEnableSubBgPhase) are then copied into the fixed variables even
// when the modules report a failure. That failure only adds CORR_ARITH_FAIL_ALLOCATE to *succ.
void applyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d, uint32_t* succ, uint8_t log) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    const bool ok = MOD_ApplyDynParas(g, d);
    v->bEnableManualOffsetCorr = d->ucEnableCorrOffset;
    for (int i = 0; i < kMaxFreqs; ++i)
        v->sManualOffsetCorretionMM[i] = d->sOffsetCorretion[i];
    v->ucEnableSubBgPhase = d->ucEnableDeALI;
    if (!ok) {
        *succ |= CORR_ARITH_FAIL_ALLOCATE;
        LOG_Append(kDynLogFile, log, "\n    CORR_ARITH_FAIL_ALLOCATE:\n%s",
                   "    ------ a module image buffer could not be allocated\n");
    }
}

}  // namespace

}  // namespace NAMESPACE_CORR

using namespace NAMESPACE_CORR;

// Sequence: start the log, require both result words, zero them, validate the handle, take a
// private copy of the parameters (or defaults), check and log it, apply it, then log buffer sizes
// and the outcome.
static void qytcorrSetDynamicConfigBody(void* pGlbBuffer, CORR_DYNPARA* pstDynParas,
                                        uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                                        uint8_t ucEnableLogFile) {
    const uint8_t log = ucEnableLogFile;
    const char* failure = "\n\nDynamic parameters set failure!\n";
    LOG_Create(kDynLogFile, log,
               "\nTof correction algorithm is setting dynamic parameters ...\n\n");
    // Without both words there is nowhere to report results, so nothing is applied.
    if (!puiSuccFlag || !puiAbnormalFlag) {
        if (!puiSuccFlag)
            LOG_Append(kDynLogFile, log,
                       "\nError: the input 'unsigned int* puiSuccFlag' is NULL!\n");
        if (!puiAbnormalFlag)
            LOG_Append(kDynLogFile, log,
                       "\nError: the input 'unsigned int* puiAbnormalFlag' is NULL!\n");
        LOG_Append(kDynLogFile, log, "%s", failure);
        return;
    }
    *puiSuccFlag = 0;
    *puiAbnormalFlag = 0;
    // The words are zeroed just before this call, so their bits describe only this call.
    GLB_BUFFERS* g = CORR_CheckHandle(pGlbBuffer, puiSuccFlag, kDynLogFile, log);
    if (!g) {
        LOG_Append(kDynLogFile, log, "%s", failure);
        return;
    }
    // bEnableCalcCostTime is set at initialisation; the cost-time log is reset only when it is on.
    // If the diagnostics block is missing, an error is appended to the cost-time log regardless of
    // the log switch.
    if (DBG_GLBVAR* dbg = MOD_Vars<DBG_GLB_BUFFERS>(g->pGlbBuffer_DBG)) {
        if (dbg->bEnableCalcCostTime) {
            LOG_Create(kDynCostTimeLogFile, 1,
                       "\nCalculating cost time of qytcorrSetDynamicConfig() ...\n\n");
        }
    } else {
        LOG_Append(kDynCostTimeLogFile, 1, "\nError: pstDBGGlbVarsDyn == NULL!\n");
    }
    // Checks and corrections work on this copy, so the caller's structure is never modified.
    CORR_DYNPARA d;
    // A null pointer is only abnormal: the defaults are applied and the call can still succeed.
    if (!pstDynParas) {
        d = defaultDynParas();
        *puiAbnormalFlag |= CORR_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER;
        LOG_Append(kDynLogFile, log, "\n    CORR_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER:\n%s%s",
                   "    ------ qytcorrSetDynamicConfig() -> CORR_DYNPARA* pstDynParas: = NULL\n",
                   "\n\nDynamic parameters has set to default value!\n");
    } else {
        std::memcpy(&d, pstDynParas, sizeof d);
        checkDynParas(&d, puiAbnormalFlag, log);
    }
    dumpDynParas(&d, log);
    // Abnormal values have already been replaced, so the set is still applied; the exception is
    // only logged.
    if (*puiAbnormalFlag != 0) {
        LOG_Append(kDynLogFile, log, "\n\nDynamic parameters set exception! %s\n",
                   kGbkDynException);
    }
    applyDynParas(g, &d, puiSuccFlag, log);
    CORR_LogBufferBytes(kDynLogFile, log, g);
    // The final verdict depends on *puiSuccFlag alone; abnormal bits do not count as failure.
    LOG_Append(kDynLogFile, log, "%s",
               *puiSuccFlag != 0 ? failure : "\n\nDynamic parameters set successfully!\n");
}

// The entry point proper: nothing thrown inside reaches the C caller. Any exception (in practice
// an allocation inside a container) is reported as an allocation failure.
extern "C" void qytcorrSetDynamicConfig(void* pGlbBuffer, CORR_DYNPARA* pstDynParas,
                                        uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                                        uint8_t ucEnableLogFile) {
    // The barrier's last callback receives each line it reports and appends it to the
    // dynamic-config log. ok is false only when the body did not return normally.
    const bool ok = NAMESPACE_ALGO::ALGO_Barrier(
        "qytcorrSetDynamicConfig", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] {
            qytcorrSetDynamicConfigBody(pGlbBuffer, pstDynParas, puiSuccFlag, puiAbnormalFlag,
                                        ucEnableLogFile);
        },
        [&](const char* line) { LOG_Append(kDynLogFile, ucEnableLogFile, "\n%s\n", line); });
    // Bits the body set before the exception are kept; the allocation bit is added to them. With a
    // null success pointer there is nowhere to report.
    if (!ok && puiSuccFlag)
        *puiSuccFlag |= CORR_ARITH_FAIL_ALLOCATE;
}
