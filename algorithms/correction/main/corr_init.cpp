// qytcorrInit: checks the fixed parameters, allocates the handle and everything it owns, and
// prepares the modules.
#include <cmath>
#include <cstdlib>
#include <exception>
#include <cstring>

#include "qyalgo/algo_barrier.h"
#include "calibration/cali_inspect.h"
#include "calibration/cali_load.h"
#include "common/corr_log.h"
#include "main/glb_buffers.h"
#include "common/mod_freqs.h"
#include "common/usecase.h"
#include "main/corr_internal.h"
#include "main/fixpara_check.h"
#include "modules/mod_cali.h"
#include "modules/dbg/mod_dbg.h"
#include "modules/pdp/mod_pdp.h"
#include "modules/module_table.h"
#include "preprocess/geometry.h"
#include "qyaToolkitExec.h"
#include "qyalgo/algo_buffers.h"

namespace NAMESPACE_CORR {

// Shared closing step of qytcorrInit and qytcorrSetDynamicConfig: a fixed header line, then the
// per-buffer byte counts.
void CORR_LogBufferBytes(const char* pcFile, uint8_t log, const GLB_BUFFERS* g) {
    LOG_Append(pcFile, log, "\nGlobal buffers has already allocated successfully! \n");
    NAMESPACE_ALGO::ALGO_LogBufferBytes(pcFile, log, g);
}

namespace {

// Only the 7391 type has a name; every other value logs as unknown.
const char* sensorTypeName(SENSOR_TYPE t) {
    return t == SENSOR_TYPE_7391 ? "SENSOR_TYPE_7391" : "SENSOR_TYPE_UNKNOWN";
}

// Returns at once when logging is off or there are no parameters, so the block is never formatted
// for nothing.
void dumpFixParas(const CORR_FIXPARA* p, uint8_t log) {
    if (!p || !LOG_IsOn(log))
        return;
    // 33 bytes, zero-filled: copying 32 ID bytes always leaves a terminator for %s, even when the
    // ID fills all 32.
    char id[33] = {};
    std::memcpy(id, p->cSensorID, 32);
    LOG_Append(kInitLogFile, log,
               "Fixed parameters:\n"
               "    cSensorID                   = %s\n"
               "    eUsecaseID                  = %d\n"
               "    usInImgWidth x usInImgHeight = %d x %d\n"
               "    eIsHasEbd, uiEbdBytes       = %d, %u\n"
               "    ucEnableFixFrmPara          = %d\n"
               "    ePixelBinningMode           = %d\n"
               "    ucDepthPhaseNum             = %d\n"
               "    ePixelGrayBgMode, zero      = %d, %d\n"
               "    eHDRMode                    = %d\n"
               "    swap bytes, right shift     = %d, %d\n"
               "    usOutImgWidth x usOutImgHeight = %d x %d\n"
               "    out buffer types (PC, depth, amp, gray, bg, confidence, flag, RGB) = "
               "%d %d %d %d %d %d %d %d\n"
               "    eOutDepthValueType, eOutDepthType, eOutPointCloudType = %d, %d, %d\n"
               "    pcInCaliParas               = %s\n",
               id, static_cast<int>(p->eUsecaseID), p->usInImgWidth, p->usInImgHeight,
               static_cast<int>(p->eIsHasEbd), p->uiEbdBytes, p->ucEnableFixFrmPara,
               static_cast<int>(p->ePixelBinningMode), p->ucDepthPhaseNum,
               static_cast<int>(p->ePixelGrayBgMode), p->usPixelGrayBgZeroValue,
               static_cast<int>(p->eHDRMode), p->ucEnableDataSwapHighLowBits,
               p->ucDataRightShiftBits, p->usOutImgWidth, p->usOutImgHeight,
               static_cast<int>(p->eOutBufferType_PointCloud),
               static_cast<int>(p->eOutBufferType_Depth), static_cast<int>(p->eOutBufferType_Amp),
               static_cast<int>(p->eOutBufferType_Gray), static_cast<int>(p->eOutBufferType_Bg),
               static_cast<int>(p->eOutBufferType_Confidence),
               static_cast<int>(p->eOutBufferType_Flag), static_cast<int>(p->eOutBufferType_RegRgb),
               static_cast<int>(p->eOutDepthValueType), static_cast<int>(p->eOutDepthType),
               static_cast<int>(p->eOutPointCloudType), p->pcInCaliParas ? "given" : "NULL");
}

// Step 3 of the one-time set-up: the fixed variables from the checked parameters.
void setFixVars(GLB_FIXVAR* v, const CORR_FIXPARA* p, uint32_t* succ, uint8_t log) {
    // CORR_CheckHandle reads this flag. It is set here, before any allocation; handles whose
    // set-up fails later are released rather than returned.
    v->bInitSuccFlag = 1;
    std::memcpy(v->cSensorID, p->cSensorID, sizeof v->cSensorID);
    // Forces termination, so the prefix test below and later %s logging stay inside the array.
    v->cSensorID[sizeof v->cSensorID - 1] = '\0';
    // Sensor type comes from a 7-character prefix match: any ID starting "QYF7391" is the 7391,
    // whatever follows.
    v->eSensorType =
        std::strncmp(v->cSensorID, "QYF7391", 7) == 0 ? SENSOR_TYPE_7391 : SENSOR_TYPE_UNKNOWN;
    v->eUsecaseID = p->eUsecaseID;
    v->uiFrameID = 0;
    LOG_Append(kInitLogFile, log, "\nSensorID:     %s\n", v->cSensorID);
    LOG_Append(kInitLogFile, log, "SensorType:   %s (%d)\nUsecaseID:    %d\n",
               sensorTypeName(v->eSensorType), static_cast<int>(v->eSensorType),
               static_cast<int>(v->eUsecaseID));

    v->ucDepthPhaseNum = p->ucDepthPhaseNum;
    // The use-case table can overwrite the phase count just copied, and it fills the sub-frame,
    // frequency, background and gray layout. A negative gray id means the use case has no gray
    // image.
    GLB_GetThisUsecaseFrameMode(static_cast<uint8_t>(p->eUsecaseID), &v->ucInSubFrmsNum,
                                &v->ucModFreqsNum, &v->ucDepthPhaseNum, &v->ucIsHasBgPhase,
                                &v->ucBgNum, v->cIn1stPhaseId, v->cIn1stBgPhaseId, v->cInBgId,
                                &v->cInGrayId);
    v->ucIsHasGray = v->cInGrayId >= 0 ? 1 : 0;

    v->usInWidth = p->usInImgWidth;
    v->usInHeight = p->usInImgHeight;
    v->usOutWidth = p->usOutImgWidth;
    v->usOutHeight = p->usOutImgHeight;
    v->eIsHasEbd = p->eIsHasEbd;
    v->uiEbdBytes = p->uiEbdBytes;
    GLB_WORK_SENSOR_STATUS& w = v->stWorkSensorStatus;
    w = GLB_WORK_SENSOR_STATUS{};
    // The raw resolution is fixed at 640x480, whatever the input size.
    w.usPixelRawResoWidth = 640;
    w.usPixelRawResoHeight = 480;
    w.ePixelBinningMode = p->ePixelBinningMode;
    // Frame parameters are taken only when the switch is exactly 1 and the pointer is given.
    // Otherwise the modulation frequencies keep the zeros from calloc, the steps are 1 and
    // mirroring and phase mode are off.
    if (p->ucEnableFixFrmPara == 1 && p->pstFixFrmPara) {
        const CORR_FRMPARA_FIX* f = p->pstFixFrmPara;
        for (int i = 0; i < kMaxFreqs; ++i)
            v->fModFreqsMHZ[i] = f->fModFreqMHZ[i];
        w.usPixelRoiStartX = f->usPixelRoiStartX;
        w.usPixelRoiStartY = f->usPixelRoiStartY;
        w.ucPixelLowResoStepX = f->ucPixelLowResoStepX;
        w.ucPixelLowResoStepY = f->ucPixelLowResoStepY;
        w.ePixelMirrorMode = f->ePixelMirrorMode;
        w.ePixelPhaseMode = f->ePixelPhaseMode;
    } else {
        w.ucPixelLowResoStepX = 1;
        w.ucPixelLowResoStepY = 1;
        w.ePixelMirrorMode = CORR_PIXEL_MIRROR_OFF;
        w.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_OFF;
    }
    const bool binY = p->ePixelBinningMode == CORR_PIXEL_BINNING_2x1 ||
                      p->ePixelBinningMode == CORR_PIXEL_BINNING_2x2 ||
                      p->ePixelBinningMode == CORR_PIXEL_BINNING_4x4;
    // A step of 0 is replaced: X becomes 32; Y becomes 16 under 2x1, 2x2 or 4x4 binning and 32
    // otherwise.
    if (w.ucPixelLowResoStepX == 0)
        w.ucPixelLowResoStepX = 32;
    if (w.ucPixelLowResoStepY == 0)
        w.ucPixelLowResoStepY = binY ? 16 : 32;
    // This decides later whether the modules are prepared at initialisation
    // (CORR_PrepareModulesAtInit).
    v->bHasSetFixParasAtInit = p->ucEnableFixFrmPara == 1 ? 1 : 0;

    v->ePixelGrayBgMode = p->ePixelGrayBgMode;
    v->usPixelGrayBgZeroValue = p->usPixelGrayBgZeroValue;
    v->eHDRMode = p->eHDRMode;
    v->ucEnableDataSwapHighLowBits = p->ucEnableDataSwapHighLowBits;
    v->ucDataRightShiftBits = p->ucDataRightShiftBits;
    v->ucEnableSubBgPhase = 0;
    v->bEnableManualOffsetCorr = 0;
    for (int16_t& s : v->sManualOffsetCorretionMM)
        s = 0;
    v->eOutBufferType_PointCloud = p->eOutBufferType_PointCloud;
    v->eOutBufferType_Depth = p->eOutBufferType_Depth;
    v->eOutBufferType_Amp = p->eOutBufferType_Amp;
    v->eOutBufferType_Gray = p->eOutBufferType_Gray;
    v->eOutBufferType_Bg = p->eOutBufferType_Bg;
    v->eOutBufferType_Confidence = p->eOutBufferType_Confidence;
    v->eOutBufferType_Flag = p->eOutBufferType_Flag;
    v->eOutBufferType_RegRgb = p->eOutBufferType_RegRgb;
    v->eOutDepthValueType = p->eOutDepthValueType;
    v->eOutDepthType = p->eOutDepthType;
    v->eOutPointCloudType = p->eOutPointCloudType;

    // Derived from the frequency, gray and background counts. An unknown mode sets a failure bit,
    // and the body then releases everything before handing out any handle.
    v->eArithWorkMode = GLB_SetArithWorkMode(v->ucModFreqsNum, v->ucIsHasGray, v->ucBgNum);
    if (v->eArithWorkMode == WORK_MODE_UNKNOWN) {
        *succ |= CORR_INTI_FAIL_INVALID_WORKMODE;
        LOG_Append(kInitLogFile, log, "\n    CORR_INTI_FAIL_INVALID_WORKMODE: %s\n",
                   kGbkUnknownWorkMode);
        LOG_Append(kInitLogFile, log, "    ------ ArithWorkMode: WORK_MODE_UNKNOWN (%d)\n",
                   static_cast<int>(WORK_MODE_UNKNOWN));
    }
    // Point clouds are computed when a point-cloud output is requested, or when depth output is
    // requested in XYZ form.
    v->ucEnableCalcPointCloud =
        (v->eOutBufferType_PointCloud != OIMG_BUFFER_NULL ||
         (v->eOutBufferType_Depth != OIMG_BUFFER_NULL && v->eOutDepthValueType == DEPTH_VALUE_XYZ))
            ? 1
            : 0;
    v->bLoadCaliParasSuccFlag = 0;
    v->bWBDetectSuccFlag = 0;
    v->rsWBRegionRect = RECT16S{};
    // The "last frame" copies equal the current values, so the first frame sees no change in size
    // or sensor status.
    v->usOutWidthLastFrame = v->usOutWidth;
    v->usOutHeightLastFrame = v->usOutHeight;
    v->stWorkSensorStatusLastFrame = w;
    v->bThisWorkStatusChanged = 0;
}

// Step 7: calibration. The loaders write into the module blocks; without a blob, with an
// unknown version or a rejected header every calibration-driven module is marked as having no
// calibration data. False when a record of the blob could not be allocated: the modules would
// run without calibration data they were given.
bool loadCali(GLB_BUFFERS* g, const CORR_FIXPARA* p, uint8_t log) {
    // Records the blob's version. bLoadCaliParasSuccFlag starts at 0, and only the loader can set
    // it.
    GLB_FIXVAR* v = g->pstGlbFixVars;
    v->eCaliParasVersion = GLB_GetCaliParasVersion(p->pcInCaliParas);
    v->bLoadCaliParasSuccFlag = 0;
    CALI_LOAD_TARGETS t;
    MOD_CaliTargets(g, &t);
    // The loader counts records it could not allocate through this pointer; that count alone
    // decides the return value.
    uint32_t outOfMemory = 0;
    t.puiRecordsOutOfMemory = &outOfMemory;
    const CALI_LOG lg{kInitLogFile, log, nullptr};
    CALI_COMMON_PARAS common{};
    // An unknown version skips the loader entirely, which leaves the success flag at 0 and takes
    // the no-calibration path below.
    if (v->eCaliParasVersion != CALI_PARAS_UNKNOWN) {
        CALI_LoadCaliParas(p->pcInCaliParas, p->pcInCaliParasFPPN, p->pcInCaliParasFPN, &t, v, &lg,
                           &common);
    }
    // Linked on both paths, loaded or not.
    MOD_LinkFPPNCaliImage(g);
    if (v->bLoadCaliParasSuccFlag) {
        CALI_LogLoadSummary(&lg, &common, &t);
        return outOfMemory == 0;
    }
    MOD_MarkNoCaliData(g);
    LOG_Append(kInitLogFile, log, "\nCalibration parameters not loaded (version %d)\n",
               static_cast<int>(v->eCaliParasVersion));
    // A missing or rejected blob is not a failure here: only allocation shortfalls make the result
    // false.
    return outOfMemory == 0;
}

}  // namespace

// Builds the coordinate geometry first, then runs every module's precalculation. It uses the
// calibration maximum frequency when that frequency came from the calibration parameters, and 0
// otherwise. Both problems are recorded only in the abnormal word.
void CORR_PrepareModulesAtInit(GLB_BUFFERS* g, uint32_t* abn, uint8_t log) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    // A geometry problem is flagged as CORR_INIT_ABNORMAL_INVALID_COOR_MAP in abn.
    CORR_BuildGeometry(g, abn, CORR_INIT_ABNORMAL_INVALID_COOR_MAP, log, kInitLogFile, true);
    const int32_t maxFreq = v->bMaxFreqLoadFromCaliParas ? v->iMaxFreqFromCali : 0;
    // Soft at initialisation on purpose: the handle is still usable, because every frame
    // repeats the precalculation when the base frequency or the window changes (and reports a
    // failure there as CORR_ARITH_FAIL_MODULE_INIT_PRECALC in the success word). Failing init
    // for it would cost the caller a handle that the next good frame sets up anyway.
    if (!MOD_PrecalcAll(g, maxFreq))
        *abn |= CORR_INIT_FAIL_MODULE_INIT_PRECALC;
}

}  // namespace NAMESPACE_CORR

using namespace NAMESPACE_CORR;

// Sequence: logs and result words, the fixed-parameter check, allocation of the handle and its
// fixed variables, setFixVars, the fixed group, module variables, calibration, frequency-derived
// values, the dynamic group, optional module preparation, then registration. The function returns
// nullptr or the handle.
static void* qytcorrInitBody(CORR_FIXPARA* pstFixParas, uint32_t* puiInitSuccFlag,
                             uint32_t* puiInitAbnormalFlag, uint8_t ucEnableLogFile,
                             uint8_t ucEnableCostTimeLogFile) {
    const uint8_t log = ucEnableLogFile;
    LOG_Create(kInitLogFile, log, "\nTof correction algorithm is initializing ...\n\n");
    // Without both words no outcome can be reported, so no handle is created.
    if (!puiInitSuccFlag || !puiInitAbnormalFlag) {
        if (!puiInitSuccFlag) {
            LOG_Append(kInitLogFile, log,
                       "\nError: the input 'unsigned int* puiSuccFlag' is NULL!\n");
        }
        if (!puiInitAbnormalFlag) {
            LOG_Append(kInitLogFile, log,
                       "\nError: the input 'unsigned int* puiAbnormalFlag' is NULL!\n");
        }
        LOG_Append(kInitLogFile, log, "\n\nInitialization failure!\n");
        return nullptr;
    }
    uint32_t* succ = puiInitSuccFlag;
    uint32_t* abn = puiInitAbnormalFlag;
    *succ = 0;
    *abn = 0;
    // Only exactly 1 enables cost times. The run-time cost log is also reset here, so it starts
    // fresh with each initialisation.
    if (ucEnableCostTimeLogFile == 1) {
        LOG_Create(kInitCostTimeLogFile, 1, "\nCalculating cost time of qytcorrInit() ...\n\n");
        LOG_Create(kRunCostTimeLogFile, 1, "\nThis file has been reset in qytcorrInit() !\n");
    }
    dumpFixParas(pstFixParas, log);
    // Abnormal findings are only logged. Any failure bit stops before anything is allocated.
    MAINC_CheckFixParas(pstFixParas, succ, abn, log);
    if (*abn != 0) {
        LOG_Append(kInitLogFile, log, "\n\nInitialization exception! %s\n", kGbkInitException);
    }
    if (*succ != 0) {
        LOG_Append(kInitLogFile, log, "\n\nInitialization failure!\n");
        return nullptr;
    }

    // calloc zeroes the handle, so every member not set below starts zeroed.
    auto* g = static_cast<GLB_BUFFERS*>(std::calloc(1, sizeof(GLB_BUFFERS)));
    if (!g) {
        *succ |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s%s",
                   "    ------ CORR_GLBBUFFER* pstOuterGlbBuffers malloc failed\n",
                   "\n\nInitialization failure!\n");
        return nullptr;
    }
    // The handle records its own address. uiFixBufferBytes grows by each block allocated for it.
    g->pGlbBufferAddress = g;
    g->uiFixBufferBytes = sizeof(GLB_BUFFERS);

    // One-time set-up.
    LOG_Append(kInitLogFile, log, "\nCurrent platform support SIMD, SIMD_UINT16_STEP is %d \n", 8);
    LOG_Append(kInitLogFile, log, "\nCurrent thread count is %d \n", IF_GetThreadNum());
    g->pstGlbFixVars = static_cast<GLB_FIXVAR*>(std::calloc(1, sizeof(GLB_FIXVAR)));
    if (!g->pstGlbFixVars) {
        *succ |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s%s",
                   "    ------ pstGlbBuffers->pstGlbFixVars allocated failed\n",
                   "\n\nInitialization failure!\n");
        // The releasing guard does not exist yet, so this path frees the handle itself.
        std::free(g);
        return nullptr;
    }
    g->uiFixBufferBytes += sizeof(GLB_FIXVAR);
    // From here on the handle owns what it holds: should anything below throw, it goes back
    // whole (the entry point turns the exception into a failure word and hands out nothing).
    struct ReleaseIfThrown {
        // Guard that fires only during stack unwinding. It compares the count of in-flight
        // exceptions at construction with the count at destruction. Normal returns, including
        // those that release the handle explicitly, leave it inactive. When it fires, the handle
        // is unregistered and all of it is released.
        GLB_BUFFERS* g;
        int pending = std::uncaught_exceptions();
        ~ReleaseIfThrown() {
            if (std::uncaught_exceptions() > pending) {
                GLB_UnregisterHandle(g);
                GLB_ReleaseAll(g);
            }
        }
    } releaseIfThrown{g};
    GLB_FIXVAR* v = g->pstGlbFixVars;
    setFixVars(v, pstFixParas, succ, log);
    // On success the fixed group's bytes are presumably added to the handle; on failure it has
    // already logged.
    const bool fixOk = GLB_AllocateFixGroup(g, log);  // logs its own failure
    if (!fixOk)
        *succ |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
    // Either bit set by now (unknown work mode or fixed-group allocation) ends initialisation. The
    // failure text is logged here only if the fixed group did not already log it.
    if (*succ != 0) {
        // The work mode is unknown or a fixed buffer is missing: nothing is handed out.
        GLB_ReleaseAll(g);
        if (fixOk)
            LOG_Append(kInitLogFile, log, "\n\nInitialization failure!\n");
        return nullptr;
    }
    // Module variables are initialised before calibration, because the loaders write into the
    // module blocks.
    MOD_InitVarsAll(g);
    // The diagnostics block remembers whether cost times are written.
    if (DBG_GLBVAR* dbg = MOD_Vars<DBG_GLB_BUFFERS>(g->pGlbBuffer_DBG))
        dbg->bEnableCalcCostTime = ucEnableCostTimeLogFile == 1;
    // A calibration allocation shortfall is recorded, but initialisation continues. The handle is
    // still registered and returned, with this bit in *succ.
    if (!loadCali(g, pstFixParas, log)) {
        *succ |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s",
                   "    ------ a calibration record could not be allocated\n");
    }
    // With a positive maximum frequency from calibration, the frequency-derived fixed variables
    // are initialised from it. Otherwise the per-frequency depth units are zeroed.
    if (v->bMaxFreqLoadFromCaliParas && v->iMaxFreqFromCali > 0) {
        GLB_InitGlbFixVars_ModFreqs(v, v->iMaxFreqFromCali, 1);
    } else {
        for (float& u : v->fThisUnitOfDepthMM)
            u = 0.0f;
    }
    v->uiArithFrmCnt = 0;
    v->fUnitOfOutDepth = 0.0f;
    // Gray and background outputs start in the input's gray/background mode.
    v->eOutGrayValueMode = v->ePixelGrayBgMode;
    v->eOutBgValueMode = v->ePixelGrayBgMode;
    v->usOutWidthLastFrame = v->usOutWidth;
    v->usOutHeightLastFrame = v->usOutHeight;
    v->stWorkSensorStatusLastFrame = v->stWorkSensorStatus;
    PRE_SaveThisFreqsInCali(v);
    // A failed calibration frequency lookup is only logged; it sets no bit.
    if (!PRE_GetThisFreqsInCaliId(v)) {
        LOG_Append(
            kInitLogFile, log,
            "\nInitEachFrame: ucEBD2CaliFreqID calculate failure! Check iMaxFreqFromCali!\n");
    }
    // Failures here go into *succ. Module preparation then runs only when frame parameters were
    // fixed at initialisation and the dynamic buffers exist.
    GLB_AllocateDynGroup(g, succ, log, ucEnableCostTimeLogFile);
    if (v->bHasSetFixParasAtInit && g->pstGlbDynBuffers)
        CORR_PrepareModulesAtInit(g, abn, log);
    // Registration comes last, so CORR_CheckHandle accepts the handle only once set-up is
    // complete. If registration fails, the unregistered handle is released and nothing is
    // returned.
    if (!GLB_RegisterHandle(g)) {
        // Out of memory: a handle the other calls would refuse is not handed out.
        *succ |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s%s",
                   "    ------ the handle could not be registered\n",
                   "\n\nInitialization failure!\n");
        GLB_ReleaseAll(g);
        return nullptr;
    }
    CORR_LogBufferBytes(kInitLogFile, log, g);
    // The handle is returned even when *succ carries bits from calibration or the dynamic group,
    // so the caller must check the word.
    LOG_Append(kInitLogFile, log,
               *succ != 0 ? "\n\nInitialization failure!\n" : "\n\nInitialization successfully!\n");
    return g;
}

// The entry point proper: nothing thrown inside reaches the C caller. Any exception (in practice
// an allocation inside a container) is reported as an allocation failure and no handle is
// handed out.
extern "C" void* qytcorrInit(CORR_FIXPARA* pstFixParas, uint32_t* puiInitSuccFlag,
                             uint32_t* puiInitAbnormalFlag, uint8_t ucEnableLogFile,
                             uint8_t ucEnableCostTimeLogFile) {
    // Distinguishes a normal return from the barrier's nullptr on an exception. The body's own
    // nullptr returns therefore do not add the allocation bit.
    bool returned = false;
    void* handle = NAMESPACE_ALGO::ALGO_Barrier<void*>(
        "qytcorrInit", nullptr,
        [&] {
            void* h = qytcorrInitBody(pstFixParas, puiInitSuccFlag, puiInitAbnormalFlag,
                                      ucEnableLogFile, ucEnableCostTimeLogFile);
            returned = true;
            return h;
        },
        [&](const char* line) { LOG_Append(kInitLogFile, ucEnableLogFile, "\n%s\n", line); });
    // Only an exception adds this bit, and only when the success pointer was given; bits set
    // before the throw are kept.
    if (!returned && puiInitSuccFlag)
        *puiInitSuccFlag |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
    return handle;
}
