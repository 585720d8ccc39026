/*
 * Validates the fixed parameters a caller passes to initialisation, one field at a time, in a
 * fixed order. Each failed check ORs a bit into one of two words and writes a log entry: a header
 * naming the bit, then the field path and the offending value. Bits in the success word mark
 * values the initialisation cannot use, and the record is left as it is. Bits in the abnormal word
 * mark values that have a usable default, and most of those fields are overwritten in the caller's
 * record. Checks never stop at the first failure, so one call reports every bad field.
 */
#include "main/fixpara_check.h"

#include <cstring>

#include "common/corr_log.h"
#include "common/usecase.h"

namespace NAMESPACE_CORR {

namespace {

// Every field entry starts with this path; entries for fields of the per-frame fixed record add
// kFrmPrefix after it.
const char kFieldPrefix[] = "    ------ qytcorrInit() -> CORR_FIXPARA* pstFixParas -> ";
const char kFrmPrefix[] = "CORR_FRMPARA_FIX* pstFixFrmPara -> ";

// Carries the log switch so the helpers can write entries without taking it as a separate
// argument.
class CheckLog {
public:
    explicit CheckLog(uint8_t log) : log_(log) {}
    // Header line and the start of the field line.
    void entry(const char* flag, bool frameField = false) const {
        // The flag name goes on its own indented line after a blank one. The line left open is
        // finished by the caller's next LOG_Append, which adds the field's name and value.
        LOG_Append(kInitLogFile, log_, "\n    %s:\n%s%s", flag, kFieldPrefix,
                   frameField ? kFrmPrefix : "");
    }
    // Public so checkBufferType can pass it straight to LOG_Append for the rest of the entry.
    uint8_t log_;
};

// Compares only the first seven characters, so any ID that begins with them matches whatever
// follows. strncmp stops at a terminator, so a shorter ID fails.
bool sensorIs7391(const char* id) {
    return std::strncmp(id, "QYF7391", 7) == 0;
}

// Shared check for the output-buffer-type fields. Values 0 to 2 pass untouched. Any other value
// sets the given abnormal bit and resets the field in the caller's record to OIMG_BUFFER_INNER.
void checkBufferType(OUT_IMAGE_BUFFER_TYPE* field, const char* name, const char* flagName,
                     uint32_t bit, uint32_t* abn, const CheckLog& log) {
    // The cast turns a negative enum value into a large unsigned one, so it is refused along with
    // values above 2.
    if (static_cast<uint32_t>(*field) <= 2)
        return;
    *abn |= bit;
    *field = OIMG_BUFFER_INNER;
    // The entry is written after the reset, and its message names the default rather than the old
    // value.
    log.entry(flagName);
    LOG_Append(kInitLogFile, log.log_,
               "%s: invalid\n           %s's valid range is [0, 2]\n"
               "           %s has been set to default value: OIMG_BUFFER_INNER (2)\n",
               name, name, name);
}

}  // namespace

// p is written to in the abnormal cases. succ and abn are only ORed into and never cleared, so
// bits already in them are kept.
void MAINC_CheckFixParas(CORR_FIXPARA* p, uint32_t* succ, uint32_t* abn, uint8_t logSwitch) {
    const CheckLog log(logSwitch);
    // A null record sets its bit and returns before any field is read.
    if (!p) {
        *succ |= CORR_INIT_FAIL_INVALID_FIXPARA_POINTER;
        LOG_Append(kInitLogFile, logSwitch, "\n    CORR_INIT_FAIL_INVALID_FIXPARA_POINTER:\n%s",
                   "      ------ qytcorrInit() -> CORR_FIXPARA* pstFixParas: = NULL\n");
        return;
    }
    // The text need not be terminated within its 32 bytes.
    const bool is7391 = p->cSensorID[0] != '\0' && sensorIs7391(p->cSensorID);
    // An empty or unmatched ID fails here. is7391 then stays false, which also fails every
    // modulation frequency checked below.
    if (!is7391) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_SENSORID;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_SENSORID");
        LOG_Append(kInitLogFile, logSwitch, "cSensorID: invalid\n");
    }
    // Use cases 1 to 32 inclusive are accepted.
    if (p->eUsecaseID < 1 || p->eUsecaseID > 32) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_USECASEID;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_USECASEID");
        LOG_Append(kInitLogFile, logSwitch,
                   "eUsecaseID: = %d\n           eUsecaseID's valid range is [%d, %d]\n",
                   static_cast<int>(p->eUsecaseID), 1, 32);
    }
    // Input width must be 1 to 640. The output-width check below still compares against this value
    // even when it has failed here.
    if (p->usInImgWidth == 0 || p->usInImgWidth > 640) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_IN_IMG_WIDTH;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_IN_IMG_WIDTH");
        LOG_Append(kInitLogFile, logSwitch,
                   "usInImgWidth: = %d\n           usInImgWidth's valid range is [1, %d]\n",
                   p->usInImgWidth, 640);
    }
    if (p->usInImgHeight == 0 || p->usInImgHeight > 480) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_IN_IMG_HEIGHT;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_IN_IMG_HEIGHT");
        LOG_Append(kInitLogFile, logSwitch,
                   "usInImgHeight: = %d\n           usInImgHeight's valid range is [1, %d]\n",
                   p->usInImgHeight, 480);
    }
    // Values 0 to 4 are accepted. ebd is reused below by the byte-count check and the fixed-frame
    // check.
    const uint32_t ebd = static_cast<uint32_t>(p->eIsHasEbd);
    if (ebd > 4) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_IS_HAS_EBD;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_IS_HAS_EBD");
        LOG_Append(kInitLogFile, logSwitch, "eIsHasEbd: invalid\n");
    }
    // Embedded data inline with the images (before or after each) must be present, and an even
    // number of bytes: an odd count would put every later sub-image at an odd address, where
    // its 16-bit samples cannot be read.
    const bool inlineEbd = ebd == 1 || ebd == 2 || ebd == 4;
    // For example, ebd 2 with uiEbdBytes 0 or 7 fails. ebd 0 and ebd 3 skip this check.
    if (inlineEbd && (p->uiEbdBytes == 0 || p->uiEbdBytes % 2 != 0)) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_EBD_BYTES;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_EBD_BYTES");
        LOG_Append(kInitLogFile, logSwitch, "uiEbdBytes: = %d\n           but (ucIsHasEbd == %d)\n",
                   static_cast<int>(p->uiEbdBytes), static_cast<int>(ebd));
    }
    // Enabling fixed per-frame parameters needs the record they come from. A null record fails
    // here, and the block below, which reads it, is skipped.
    if (p->ucEnableFixFrmPara == 1 && !p->pstFixFrmPara) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_FIX_FRM_PARA;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_FIX_FRM_PARA");
        LOG_Append(kInitLogFile, logSwitch,
                   "pstFixFrmPara: = NULL\n           but ucEnableFixFrmPara == TRUE\n");
    }
    if (p->ucEnableFixFrmPara == 1 && p->pstFixFrmPara) {
        CORR_FRMPARA_FIX* f = p->pstFixFrmPara;
        // An out-of-range use case, already reported above, is looked up as 0 instead. The result
        // bounds how many fModFreqMHZ entries are read.
        const int freqs = GLB_GetThisUsecaseModFreqsNum(
            static_cast<uint8_t>(static_cast<uint32_t>(p->eUsecaseID) <= 32 ? p->eUsecaseID : 0));
        for (int i = 0; i < freqs; ++i) {
            // Each frequency the use case uses must lie in [1e-6, 321] MHz, and only a matched
            // sensor ID can pass. With an unmatched ID, every index fails and gets its own entry.
            const float mhz = f->fModFreqMHZ[i];
            // NaN is refused too: it would pass both comparisons.
            if (is7391 && mhz >= 1e-6f && mhz <= 321.0f)
                continue;
            *succ |= CORR_INIT_FAIL_INVALID_PARA_MOD_FREQ;
            // true makes the entry path continue into the per-frame record.
            log.entry("CORR_INIT_FAIL_INVALID_PARA_MOD_FREQ", true);
            LOG_Append(kInitLogFile, logSwitch, "fModFreqMHZ[%d]: = %f\n", i,
                       static_cast<double>(mhz));
            // The range line is added only for the matched sensor, because only that sensor has a
            // range checked above.
            if (is7391) {
                LOG_Append(kInitLogFile, logSwitch,
                           "           QYF7391 valid range: %d/%d MHz ~ %d/%d MHz)\n", 960, 32, 960,
                           3);
            }
        }
        // The ROI start must lie inside 640 x 480: X at most 639, Y at most 479. Both failures
        // share one bit, so only the log tells which coordinate was out.
        if (f->usPixelRoiStartX > 639) {
            *succ |= CORR_INIT_FAIL_INVALID_PARA_PIXEL_ROI_START_XY;
            log.entry("CORR_INIT_FAIL_INVALID_PARA_PIXEL_ROI_START_XY", true);
            LOG_Append(
                kInitLogFile, logSwitch,
                "usPixelRoiStartX: = %d\n           usPixelRoiStartX's valid range is [0, %d]\n",
                f->usPixelRoiStartX, 639);
        }
        if (f->usPixelRoiStartY > 479) {
            *succ |= CORR_INIT_FAIL_INVALID_PARA_PIXEL_ROI_START_XY;
            log.entry("CORR_INIT_FAIL_INVALID_PARA_PIXEL_ROI_START_XY", true);
            LOG_Append(
                kInitLogFile, logSwitch,
                "usPixelRoiStartY: = %d\n           usPixelRoiStartY's valid range is [0, %d]\n",
                f->usPixelRoiStartY, 479);
        }
        // Mirror modes 0 to 3 and phase modes 0 to 4 are accepted. The casts make negative values
        // fail as well.
        if (static_cast<uint32_t>(f->ePixelMirrorMode) > 3) {
            *succ |= CORR_INIT_FAIL_INVALID_PARA_PIXEL_MIRROR_MODE;
            log.entry("CORR_INIT_FAIL_INVALID_PARA_PIXEL_MIRROR_MODE", true);
            LOG_Append(kInitLogFile, logSwitch, "ePixelMirrorMode: invalid\n");
        }
        if (static_cast<uint32_t>(f->ePixelPhaseMode) > 4) {
            *succ |= CORR_INIT_FAIL_INVALID_PARA_PIXEL_PHASE_MODE;
            log.entry("CORR_INIT_FAIL_INVALID_PARA_PIXEL_PHASE_MODE", true);
            LOG_Append(kInitLogFile, logSwitch, "ePixelPhaseMode: invalid\n");
        }
    }
    // Frame parameters must come from somewhere. Without the fixed record, embedded data must be
    // declared (ebd non-zero) and have a non-zero byte count. For example, ucEnableFixFrmPara 0
    // with ebd 3 and uiEbdBytes 0 fails here, even though the byte check above skipped ebd 3.
    if (p->ucEnableFixFrmPara != 1 && (ebd == 0 || p->uiEbdBytes == 0)) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_ENABLE_FIX_FRM_PARA;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_ENABLE_FIX_FRM_PARA");
        LOG_Append(kInitLogFile, logSwitch,
                   "ucEnableFixFrmPara: = FALSE\n           but No Valid EBD: uiEbdBytes = %d, "
                   "ucIsHasEbd = %d\n",
                   static_cast<int>(p->uiEbdBytes), static_cast<int>(ebd));
    }
    if (static_cast<uint32_t>(p->ePixelBinningMode) > 4) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_PIXEL_BINNING_MODE;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_PIXEL_BINNING_MODE");
        LOG_Append(kInitLogFile, logSwitch, "ePixelBinningMode: invalid\n");
    }
    // Only 2 or 4 phases are accepted.
    if (p->ucDepthPhaseNum != 2 && p->ucDepthPhaseNum != 4) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_DEPTH_PHASE_NUM;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_DEPTH_PHASE_NUM");
        LOG_Append(kInitLogFile, logSwitch, "ucDepthPhaseNum: invalid\n");
    }
    if (static_cast<uint32_t>(p->ePixelGrayBgMode) > 2) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_PIXEL_GRAYBG_MODE;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_PIXEL_GRAYBG_MODE");
        LOG_Append(kInitLogFile, logSwitch, "ePixelGrayBgMode: invalid\n");
    }
    // Shares the gray-background mode bit; 4096 itself is allowed.
    if (p->usPixelGrayBgZeroValue > 4096) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_PIXEL_GRAYBG_MODE;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_PIXEL_GRAYBG_MODE");
        LOG_Append(kInitLogFile, logSwitch,
                   "usPixelGrayBgZeroValue: = %d\n           usPixelGrayBgZeroValue's valid range "
                   "is [0, 4096]\n",
                   p->usPixelGrayBgZeroValue);
    }
    if (static_cast<uint32_t>(p->eHDRMode) > 3) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_HDR_MODE;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_HDR_MODE");
        LOG_Append(kInitLogFile, logSwitch, "eHDRMode: invalid\n");
    }
    // From here, most invalid values are replaced in the caller's record instead of refusing
    // initialisation. This one keeps only 0 or 1.
    if (p->ucEnableDataSwapHighLowBits > 1) {
        *abn |= CORR_INIT_ABNORMAL_INVALID_PARA_ENABLE_DATA_SWAP_BITS;
        log.entry("CORR_INIT_ABNORMAL_INVALID_PARA_ENABLE_DATA_SWAP_BITS");
        LOG_Append(
            kInitLogFile, logSwitch,
            "ucEnableDataSwapHighLowBits: = %d\n"
            "           ucEnableDataSwapHighLowBits's valid range is [0, 1]\n"
            "           ucEnableDataSwapHighLowBits has been set to default value: FALSE (0)\n",
            p->ucEnableDataSwapHighLowBits);
        // Reset after the entry, so the log shows the value that was given.
        p->ucEnableDataSwapHighLowBits = 0;
    }
    // Shifts of 0 to 16 are kept; larger ones become 0.
    if (p->ucDataRightShiftBits > 16) {
        *abn |= CORR_INIT_ABNORMAL_INVALID_PARA_DATA_RIGHT_SHIFT_BITS;
        log.entry("CORR_INIT_ABNORMAL_INVALID_PARA_DATA_RIGHT_SHIFT_BITS");
        LOG_Append(kInitLogFile, logSwitch,
                   "ucDataRightShiftBits: = %d\n"
                   "           ucDataRightShiftBits's valid range is [0, 16]\n"
                   "           ucDataRightShiftBits has been set to default value: 0\n",
                   p->ucDataRightShiftBits);
        p->ucDataRightShiftBits = 0;
    }
    // The output width must equal the input width or its half under integer division. Input 640
    // allows 640 or 320; input 7 allows 7 or 3.
    if (p->usOutImgWidth != p->usInImgWidth && p->usOutImgWidth != p->usInImgWidth / 2) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH");
        LOG_Append(
            kInitLogFile, logSwitch,
            "usOutImgWidth: = %d\n           usOutImgWidth's valid range is: %d(when no digital "
            "binning) or %d(when digital binning)\n",
            p->usOutImgWidth, p->usInImgWidth, p->usInImgWidth / 2);
    } else if (p->usOutImgWidth == 0) {
        // Half of a one-pixel-wide input is no image at all.
        *succ |= CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH");
        LOG_Append(
            kInitLogFile, logSwitch,
            "usOutImgWidth: = %d\n           usOutImgWidth's valid range is: %d(when no digital "
            "binning) or %d(when digital binning)\n",
            p->usOutImgWidth, p->usInImgWidth, p->usInImgWidth / 2);
    }
    // Height has no binned form: it must equal the input height. A zero input height is refused
    // again here through the output height.
    if (p->usOutImgHeight != p->usInImgHeight || p->usOutImgHeight == 0) {
        *succ |= CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_HEIGHT;
        log.entry("CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_HEIGHT");
        LOG_Append(kInitLogFile, logSwitch,
                   "usOutImgHeight: = %d\n           usOutImgHeight's valid range is: %d\n",
                   p->usOutImgHeight, p->usInImgHeight);
    }
    // Each output buffer type is checked the same way with its own abnormal bit, and any invalid
    // one falls back to a library-owned buffer.
    checkBufferType(&p->eOutBufferType_PointCloud, "eOutBufferType_PointCloud",
                    "CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_PC",
                    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_PC, abn, log);
    checkBufferType(&p->eOutBufferType_Depth, "eOutBufferType_Depth",
                    "CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_DEPTH",
                    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_DEPTH, abn, log);
    checkBufferType(&p->eOutBufferType_Amp, "eOutBufferType_Amp",
                    "CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_AMP",
                    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_AMP, abn, log);
    checkBufferType(&p->eOutBufferType_Gray, "eOutBufferType_Gray",
                    "CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_GRAY",
                    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_GRAY, abn, log);
    checkBufferType(&p->eOutBufferType_Bg, "eOutBufferType_Bg",
                    "CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_BG",
                    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_BG, abn, log);
    checkBufferType(&p->eOutBufferType_Confidence, "eOutBufferType_Confidence",
                    "CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_CONFI",
                    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_CONFI, abn, log);
    checkBufferType(&p->eOutBufferType_Flag, "eOutBufferType_Flag",
                    "CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_FLAG",
                    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_FLAG, abn, log);
    // Here the default is written before the entry, so the message prints the new value.
    if (static_cast<uint32_t>(p->eOutDepthValueType) > 1) {
        *abn |= CORR_INIT_ABNORMAL_INVALID_PARA_OUT_DEPTH_VALUE_TYPE;
        p->eOutDepthValueType = DEPTH_VALUE_XYZ;
        log.entry("CORR_INIT_ABNORMAL_INVALID_PARA_OUT_DEPTH_VALUE_TYPE");
        LOG_Append(kInitLogFile, logSwitch,
                   "eOutDepthValueType: invalid\n           eOutDepthValueType's valid range is: \n"
                   "                DEPTH_VALUE_XYR (0)\n                DEPTH_VALUE_XYZ (1)\n"
                   "           eOutDepthValueType has been set to default value: %d\n",
                   static_cast<int>(p->eOutDepthValueType));
    }
    if (static_cast<uint32_t>(p->eOutDepthType) > 1) {
        *abn |= CORR_INIT_ABNORMAL_INVALID_PARA_OUT_DEPTH_TYPE;
        p->eOutDepthType = DEPTH_TYPE_UINT16;
        log.entry("CORR_INIT_ABNORMAL_INVALID_PARA_OUT_DEPTH_TYPE");
        LOG_Append(
            kInitLogFile, logSwitch,
            "eOutDepthType: invalid\n           eOutDepthType's valid range is: \n"
            "                DEPTH_TYPE_UINT16  (0)\n                DEPTH_TYPE_DEPTH16 (1)\n"
            "           eOutDepthType has been set to default value: %d\n",
            static_cast<int>(p->eOutDepthType));
    }
    // Point-cloud types 0 and 1 are kept; any other value becomes PC_TYPE_PC32F.
    if (static_cast<uint32_t>(p->eOutPointCloudType) > 1) {
        *abn |= CORR_INIT_ABNORMAL_INVALID_PARA_OUT_POINT_CLOUE_TYPE;
        p->eOutPointCloudType = PC_TYPE_PC32F;
        log.entry("CORR_INIT_ABNORMAL_INVALID_PARA_OUT_POINT_CLOUE_TYPE");
        LOG_Append(kInitLogFile, logSwitch,
                   "eOutPointCloudType: invalid\n           eOutPointCloudType's valid range is: \n"
                   "                PC_TYPE_PC32F             (0)\n"
                   "                PC_TYPE_DEPTH_POINT_CLOUD (1)\n"
                   "           eOutPointCloudType has been set to default value: %d\n",
                   static_cast<int>(p->eOutPointCloudType));
    }
    // A null calibration pointer only sets the abnormal bit. The initialisation is not refused by
    // this check, and nothing is substituted.
    if (!p->pcInCaliParas) {
        *abn |= CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER;
        log.entry("CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER");
        LOG_Append(kInitLogFile, logSwitch, "pcInCaliParas: = NULL\n");
    }
}

}  // namespace NAMESPACE_CORR
