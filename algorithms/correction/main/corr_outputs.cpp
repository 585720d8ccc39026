/*
 * Binds the caller's output image descriptors to buffers at initialisation, picks the working
 * buffers for processing, and afterwards fills the depth descriptor's metadata and converts its
 * format. MAINC_InitOutputImages runs MAINC_SetOutImageBuffer on every descriptor the caller
 * supplies. That call compares the buffer type the caller set with the one fixed at
 * initialisation. Images the work mode requires raise success-word failures; all other problems
 * raise abnormal-word bits. MAINC_GetWorkImages then takes each working image from the caller's
 * buffer, else the handle's inner buffer, else a dynamic temporary. MAINC_UpdateOutDepth records
 * unit, frequencies and lens parameters and may rewrite depth as Z values or packed DEPTH16 words,
 * which MAINC_GetOutDepthMMBuffer reads back.
 */
#include "main/corr_outputs.h"

#include <cmath>
#include <cstring>

#include "common/corr_log.h"
#include "modules/len/len_correct.h"
#include "modules/len/mod_len.h"

namespace NAMESPACE_CORR {

namespace {

// Maps an image name to its buffer in the handle's inner output record. A null record or any name
// not listed gives null, which callers treat as not allocated.
char* innerImage(GLB_OUTDATAS* o, OUT_IMAGE_NAME eName) {
    if (!o)
        return nullptr;
    switch (eName) {
        case OIMG_NAME_POINTCLOUD:
            return o->pcOutPointCloud;
        case OIMG_NAME_DEPTH:
            return reinterpret_cast<char*>(o->pusOutDepth);
        case OIMG_NAME_AMP:
            return reinterpret_cast<char*>(o->pusOutAmp);
        case OIMG_NAME_GRAY:
            return reinterpret_cast<char*>(o->pusOutGray);
        case OIMG_NAME_BG:
            return reinterpret_cast<char*>(o->pusOutBg);
        case OIMG_NAME_FLAG:
            return reinterpret_cast<char*>(o->pucOutFlag);
        case OIMG_NAME_CONFIDENCE:
            return reinterpret_cast<char*>(o->pucOutConfidence);
        default:
            return nullptr;  // the registered colour image has none through this path
    }
}

// Sizes the zero fill in MAINC_SetOutImageBuffer. The strides 12 and 16 match those
// MAINC_Depth_XYR_To_XYZ uses for the two point cloud types. An unknown type gives 0, so nothing
// is cleared.
size_t bytesPerPixel(OUT_IMAGE_DATA_TYPE t) {
    switch (t) {
        case OIMG_DTYPE_UINT8:
        case OIMG_DTYPE_FLAG:
            return 1;
        case OIMG_DTYPE_UINT16:
        case OIMG_DTYPE_DEPTH16:
            return 2;
        case OIMG_DTYPE_FLOAT32:
            return 4;
        case OIMG_DTYPE_PC32F:
            return 12;
        case OIMG_DTYPE_DEPTH_POINT_CLOUD:
            return 16;
        default:
            return 0;
    }
}

// Abnormal bits go only to the abnormal word and never touch the success word. Each is logged with
// its name and message.
void abnormal(uint32_t* abn, uint32_t bit, const char* name, const char* gbk, uint8_t log) {
    *abn |= bit;
    LOG_Append(kRunLogFile, log, "       ------ %s %s\n", name, gbk);
}

// Called only for images marked hard, so the failure lands in the success word.
void hardFail(uint32_t* succ, uint8_t log) {
    *succ |= CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER;
    LOG_Append(kRunLogFile, log, "       ------ CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER\n");
}

void setNull(CORR_OIMG* d, uint8_t log) {
    d->eBufferType = OIMG_BUFFER_NULL;
    LOG_Append(kRunLogFile, log,
               "       Has modified: 'eBufferType' set as OIMG_BUFFER_NULL (0)\n");
}

}  // namespace

// Reconciles descriptor d with the type F fixed at init and returns 1 only when d ends holding a
// buffer it can write. Example: d is USER with a buffer while F is INNER; this raises the mismatch
// bit but still returns 1.
BBOOL MAINC_SetOutImageBuffer(CORR_OIMG* d, OUT_IMAGE_BUFFER_TYPE F, OUT_IMAGE_NAME eName,
                              OUT_IMAGE_DATA_TYPE eDataType, GLB_OUTDATAS* o, uint16_t w,
                              uint16_t h, BBOOL hard, uint32_t* succ, uint32_t* abn, uint8_t log) {
    if (!d)
        return 0;
    // D is compared as an int so that values outside the enum reach the final branch.
    const int32_t D = static_cast<int32_t>(d->eBufferType);
    char* inner = innerImage(o, eName);
    bool usable = false;
    if (D == static_cast<int32_t>(F)) {
        if (F == OIMG_BUFFER_USER) {
            if (d->pcBuffer)
                usable = true;
            else if (hard)
                hardFail(succ, log);
            else
                abnormal(abn, CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE,
                         "CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE", kGbkUserNoBuffer,
                         log);
        } else if (F == OIMG_BUFFER_INNER) {
            // With inner type, the caller's pointer is always replaced by the handle's buffer,
            // even when the caller set one.
            d->pcBuffer = inner;
            if (inner) {
                usable = true;
            } else {
                setNull(d, log);
                if (hard)
                    hardFail(succ, log);
                else
                    abnormal(abn, CORR_ARITH_ABNORMAL_BUFFER_TYPE_INNER_BUT_NO_ALLOCATE,
                             "CORR_ARITH_ABNORMAL_BUFFER_TYPE_INNER_BUT_NO_ALLOCATE",
                             kGbkInnerNoBuffer, log);
            }
        } else if (d->pcBuffer) {
            // A null type with a pointer keeps the pointer and only logs it. The result is not
            // usable.
            LOG_Append(kRunLogFile, log,
                       "       The given buffer is not used (eBufferType == OIMG_BUFFER_NULL)\n");
        }
    } else {
        // A mismatch is always reported first. The branches below then decide whether the caller's
        // own setting can still be honoured.
        abnormal(abn, CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET,
                 "CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET", kGbkDiffBufferType, log);
        if (D == OIMG_BUFFER_USER) {
            if (d->pcBuffer) {
                usable = true;
            } else {
                abnormal(abn, CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE,
                         "CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE", kGbkUserNoBuffer,
                         log);
                // A user image without a buffer falls back to the inner buffer only when init
                // fixed it as inner.
                if (F == OIMG_BUFFER_INNER) {
                    d->eBufferType = OIMG_BUFFER_INNER;
                    d->pcBuffer = inner;
                    LOG_Append(kRunLogFile, log,
                               "       Has modified: 'eBufferType' set as OIMG_BUFFER_INNER (2), "
                               "'pcBuffer' use inner buffer\n");
                    if (inner) {
                        usable = true;
                    } else {
                        setNull(d, log);
                        if (hard)
                            hardFail(succ, log);
                        else
                            abnormal(abn, CORR_ARITH_ABNORMAL_INVALID_INNER_IMG_BUFFER,
                                     "CORR_ARITH_ABNORMAL_INVALID_INNER_IMG_BUFFER",
                                     kGbkInvalidInner, log);
                    }
                } else if (hard) {
                    hardFail(succ, log);
                }
            }
        } else if (D == OIMG_BUFFER_INNER) {
            // The caller asks for inner but init did not fix it as inner. Unless the image is
            // hard, the descriptor is left unchanged.
            LOG_Append(
                kRunLogFile, log,
                "       Abnormal: in CORR_OUTDATAS:     (eBufferType == OIMG_BUFFER_INNER)\n"
                "                 but in CORR_FIXPARA:  (eBufferType != OIMG_BUFFER_INNER),\n"
                "                 so this buffer has not been allocated inside algorithm!\n");
            if (hard) {
                setNull(d, log);
                hardFail(succ, log);
            } else {
                abnormal(abn, CORR_ARITH_ABNORMAL_BUFFER_TYPE_INIT_NOT_INNER,
                         "CORR_ARITH_ABNORMAL_BUFFER_TYPE_INIT_NOT_INNER", kGbkInitNotInner, log);
            }
        } else if (D == OIMG_BUFFER_NULL) {
            abnormal(abn, CORR_ARITH_ABNORMAL_BUFFER_TYPE_NULL_BUT_NO_INFIXPARA,
                     "CORR_ARITH_ABNORMAL_BUFFER_TYPE_NULL_BUT_NO_INFIXPARA", kGbkNullNotInFix,
                     log);
        } else {
            // Unknown type values are reset to null so later checks see a valid enum value.
            setNull(d, log);
            abnormal(abn, CORR_ARITH_ABNORMAL_BUFFER_TYPE_NULL_SET_UNKNOWN,
                     "CORR_ARITH_ABNORMAL_BUFFER_TYPE_NULL_SET_UNKNOWN", kGbkUnknownType, log);
        }
    }
    // Name, type and size are recorded on every path, failures included.
    d->eName = eName;
    d->eDataType = eDataType;
    d->usWidth = w;
    d->usHeight = h;
    // Runs whenever a pointer is present, not only when the result is 1. Example: 640x480 with
    // OIMG_DTYPE_DEPTH16 clears 614400 bytes.
    if (d->pcBuffer)
        std::memset(d->pcBuffer, 0, size_t(w) * h * bytesPerPixel(eDataType));
    return usable ? 1 : 0;
}

// The handle is checked before out, so a missing inner record is reported even when out is also
// null.
void MAINC_InitOutputImages(GLB_BUFFERS* g, CORR_OUTDATAS* out, uint32_t* succ, uint32_t* abn,
                            uint8_t log) {
    if (!g || !g->pstGlbOutDatas) {
        *succ |= CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER;
        LOG_Append(kRunLogFile, log,
                   "\n    CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER:\n"
                   "    ------ Error: the inner output images buffer 'GLB_OUTDATAS* "
                   "pstOutDatasGlbBuffers' = NULL\n");
        return;
    }
    if (!out) {
        *succ |= CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER;
        return;
    }
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    GLB_OUTDATAS* o = g->pstGlbOutDatas;
    const ARITH_WORK_MODE m = v->eArithWorkMode;
    // Depth is hard for work modes ordered at or after WORK_MODE_SFREQ. Gray and background are
    // hard only in the modes named on their lines. Point cloud, amplitude, confidence and flag are
    // never hard, so their problems only set abnormal bits.
    const BBOOL depthHard = m >= WORK_MODE_SFREQ ? 1 : 0;
    const BBOOL grayHard = m == WORK_MODE_GRAY || m == WORK_MODE_GRAY_BG ? 1 : 0;
    const BBOOL bgHard = m == WORK_MODE_BG || m == WORK_MODE_GRAY_BG ? 1 : 0;
    const uint16_t W = v->usOutWidth, H = v->usOutHeight;
    auto check = [&](CORR_OIMG* d, const char* field, OUT_IMAGE_BUFFER_TYPE F, OUT_IMAGE_NAME n,
                     OUT_IMAGE_DATA_TYPE t, BBOOL hard) {
        // Descriptors the caller leaves null are skipped with no flag.
        if (!d)
            return;
        LOG_Append(kRunLogFile, log, "\nChecking output image's setting of CORR_OIMG* %s ...\n",
                   field);
        MAINC_SetOutImageBuffer(d, F, n, t, o, W, H, hard, succ, abn, log);
    };
    check(out->pstOutPointCloud, "pstOutPointCloud", v->eOutBufferType_PointCloud,
          OIMG_NAME_POINTCLOUD,
          v->eOutPointCloudType == PC_TYPE_DEPTH_POINT_CLOUD ? OIMG_DTYPE_DEPTH_POINT_CLOUD
                                                             : OIMG_DTYPE_PC32F,
          0);
    check(out->pstOutDepth, "pstOutDepth", v->eOutBufferType_Depth, OIMG_NAME_DEPTH,
          v->eOutDepthType == DEPTH_TYPE_DEPTH16 ? OIMG_DTYPE_DEPTH16 : OIMG_DTYPE_UINT16,
          depthHard);
    check(out->pstOutAmp, "pstOutAmp", v->eOutBufferType_Amp, OIMG_NAME_AMP, OIMG_DTYPE_UINT16, 0);
    check(out->pstOutGray, "pstOutGray", v->eOutBufferType_Gray, OIMG_NAME_GRAY, OIMG_DTYPE_UINT16,
          grayHard);
    // Bounded by both ucBgNum and kMaxBgs, so a count above kMaxBgs cannot index past pstOutBg.
    // Every background shares one fixed buffer type.
    for (int b = 0; b < v->ucBgNum && b < kMaxBgs; ++b)
        check(out->pstOutBg[b], "pstOutBg", v->eOutBufferType_Bg, OIMG_NAME_BG, OIMG_DTYPE_UINT16,
              bgHard);
    check(out->pstOutConfidence, "pstOutConfidence", v->eOutBufferType_Confidence,
          OIMG_NAME_CONFIDENCE, OIMG_DTYPE_UINT8, 0);
    check(out->pstOutFlag, "pstOutFlag", v->eOutBufferType_Flag, OIMG_NAME_FLAG, OIMG_DTYPE_UINT8,
          0);
}

// Requires g, its fixed, output and dynamic records, and out to be non-null; none is checked.
// Resetting w leaves null every image not chosen below.
void MAINC_GetWorkImages(GLB_BUFFERS* g, CORR_OUTDATAS* out, BBOOL bClearFlag, MAINC_WORK_IMAGES* w,
                         uint32_t* succ, uint32_t* abn, uint8_t log) {
    *w = MAINC_WORK_IMAGES{};
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    GLB_OUTDATAS* o = g->pstGlbOutDatas;
    GLB_DYN_BUFFERS* dyn = g->pstGlbDynBuffers;
    const size_t N = size_t(v->usOutWidth) * v->usOutHeight;
    // Depth has no fallback: an unusable caller depth image is a failure.
    if (MAINC_IsOutImageUsable(out->pstOutDepth)) {
        w->pusDepth = reinterpret_cast<uint16_t*>(out->pstOutDepth->pcBuffer);
    } else {
        *succ |= CORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER;
        LOG_Append(kRunLogFile, log, "\nCORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER: %sbuffer%s\n",
                   kGbkInvalidOutDepth, kGbkPointer);
    }
    // Order of preference: the caller's usable buffer, then the inner buffer when init fixed the
    // type as inner, then the temporary.
    auto pick = [&](CORR_OIMG* d, OUT_IMAGE_BUFFER_TYPE F, char* inner, char* temp) -> char* {
        if (MAINC_IsOutImageUsable(d))
            return d->pcBuffer;
        if (F == OIMG_BUFFER_INNER && inner)
            return inner;
        return temp;
    };
    w->pusAmp = reinterpret_cast<uint16_t*>(pick(out->pstOutAmp, v->eOutBufferType_Amp,
                                                 reinterpret_cast<char*>(o->pusOutAmp),
                                                 reinterpret_cast<char*>(dyn->pusAmpTemp)));
    w->pucFlag = reinterpret_cast<FLAG_PIXEL*>(pick(out->pstOutFlag, v->eOutBufferType_Flag,
                                                    reinterpret_cast<char*>(o->pucOutFlag),
                                                    reinterpret_cast<char*>(dyn->pucFlagTemp)));
    // Clears N bytes, one per pixel, on whichever buffer was picked.
    if (w->pucFlag && bClearFlag)
        std::memset(w->pucFlag, 0, N);
    w->pucConfidence =
        reinterpret_cast<uint8_t*>(pick(out->pstOutConfidence, v->eOutBufferType_Confidence,
                                        reinterpret_cast<char*>(o->pucOutConfidence),
                                        reinterpret_cast<char*>(dyn->pucConfidenceTemp)));
    // Confidence must end non-null. Amplitude and flag may end null without any flag.
    if (!w->pucConfidence) {
        *succ |= CORR_ARITH_FAIL_ALLOCATE;
        LOG_Append(kRunLogFile, log,
                   "\n    CORR_ARITH_FAIL_ALLOCATE: temporary confidence image allocate failed\n");
    }
    CORR_OIMG* pc = out->pstOutPointCloud;
    // When the caller's point cloud is usable but calculation is disabled, its type is set to null
    // and the abnormal bit is raised.
    if (MAINC_IsOutImageUsable(pc)) {
        if (v->ucEnableCalcPointCloud) {
            w->pcPointCloud = pc->pcBuffer;
        } else {
            pc->eBufferType = OIMG_BUFFER_NULL;
            *abn |= CORR_ARITH_ABNORMAL_CALC_POINTCLOUD;
        }
    } else if (v->ucEnableCalcPointCloud) {
        // Otherwise the inner buffer is used, then the temporary. The abnormal bit is raised only
        // when neither exists and init fixed a non-null type.
        w->pcPointCloud = o->pcOutPointCloud ? o->pcOutPointCloud : dyn->pcPointCloudTemp;
        if (!w->pcPointCloud && v->eOutBufferType_PointCloud != OIMG_BUFFER_NULL)
            *abn |= CORR_ARITH_ABNORMAL_CALC_POINTCLOUD;
    }
}

// Packs in place. The low 13 bits hold raw times unit, clamped to 8191. The top 3 bits hold a
// confidence code, or 0 without confidence.
void MAINC_Depth_US16_To_DEPTH16(uint16_t* img, const uint8_t* conf, float unit, int iLen,
                                 BBOOL bConf) {
    if (!img || iLen <= 0)
        return;
    for (int i = 0; i < iLen; ++i) {
        const float d = static_cast<float>(img[i]) * unit;
        const uint16_t mm =
            d > 8191.0f ? 8191 : static_cast<uint16_t>(static_cast<int32_t>(d) & 0x1FFF);
        uint16_t code = 0;
        if (bConf && conf)
            code = conf[i] >= 224 ? 0 : static_cast<uint16_t>((conf[i] >> 5) + 1);
        img[i] = static_cast<uint16_t>(mm | (code << 13));
    }
}

// Reads the float at byte offset 8 of each point, with a stride of 16 or 12 bytes. Returns false
// without writing when any argument is invalid.
bool MAINC_Depth_XYR_To_XYZ(uint16_t* img, const char* pc, POINTCLOUD_DATA_TYPE eType, int iLen,
                            float unit) {
    if (!img || !pc || iLen <= 0 || !std::isfinite(unit) || unit <= 0.0f)
        return false;
    const size_t stride = eType == PC_TYPE_DEPTH_POINT_CLOUD ? 16 : 12;
    for (int i = 0; i < iLen; ++i) {
        float z;
        std::memcpy(&z, pc + size_t(i) * stride + 8, sizeof z);
        // Example: z 1234.7 with unit 0.5 gives 2469.4, stored as 2469.
        const float q = z / unit;
        // A point without a valid Z gives depth 0 (no depth), not an undefined conversion.
        img[i] = !std::isfinite(q) || q < 0.0f ? 0
                 : q >= 65535.0f               ? 65535
                                               : static_cast<uint16_t>(q);
    }
    return true;
}

// Does nothing when g or the depth descriptor is null.
void MAINC_UpdateOutDepth(GLB_BUFFERS* g, CORR_OUTDATAS* out, const char* pc, BBOOL bPcSucc,
                          const uint8_t* conf, BBOOL bConfSucc) {
    CORR_OIMG* d = out ? out->pstOutDepth : nullptr;
    if (!g || !d)
        return;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const int N = int(v->usOutWidth) * v->usOutHeight;
    uint16_t* img = MAINC_IsOutImageUsable(d) ? reinterpret_cast<uint16_t*>(d->pcBuffer) : nullptr;
    CORR_DEPTH_INFO& info = d->stInfo.stDepthInfo;
    // Starts as XYR and switches to XYZ only when requested and the conversion actually ran, so
    // the reported type matches the contents.
    info.eOutDepthValueType = DEPTH_VALUE_XYR;
    if (v->eOutDepthValueType == DEPTH_VALUE_XYZ && bPcSucc && pc && img &&
        MAINC_Depth_XYR_To_XYZ(img, pc, v->eOutPointCloudType, N, v->fUnitOfOutDepth))
        info.eOutDepthValueType = DEPTH_VALUE_XYZ;
    // Frequency slots beyond ucModFreqsNum are set to 0.
    info.fUnitOfDepth = v->fUnitOfOutDepth;
    for (int i = 0; i < kMaxFreqs; ++i)
        info.fModFreqMHZ[i] = i < v->ucModFreqsNum ? v->fModFreqsRealMHZ[i] : 0.0f;
    // Lens parameters: the lens calibration's when the module holds one, else the defaults.
    float lens[4], zoom = 1.0f;
    if (LEN_GetOutLensParas(g->pGlbBuffer_LEN, lens, &zoom)) {
        for (int i = 0; i < 4; ++i)
            info.fLensParas[i] = lens[i];
        info.fLensParas[4] = zoom;
    } else {
        MAINC_SetDefaultLensParas(v, info.fLensParas);
    }
    // Runs after the XYZ step, so it scales the final values. The unit then becomes 1 because the
    // values are already scaled. Without bConfSucc the top bits stay 0.
    if (d->eDataType == OIMG_DTYPE_DEPTH16 && img && conf) {
        MAINC_Depth_US16_To_DEPTH16(img, conf, v->fUnitOfOutDepth, N, bConfSucc);
        info.fUnitOfDepth = 1.0f;
    }
}

// Example: step 2 with 2x2 binning gives fx = fy = 528/2*0.5 = 132. A step of 0 counts as 1. cx
// and cy are half the output size, e.g. 320 and 240 for 640x480. Zoom is 1.
void MAINC_SetDefaultLensParas(const GLB_FIXVAR* v, float pfLens[5]) {
    const GLB_WORK_SENSOR_STATUS& w = v->stWorkSensorStatus;
    float fx = w.ucPixelLowResoStepX ? 528.0f / w.ucPixelLowResoStepX : 528.0f;
    float fy = w.ucPixelLowResoStepY ? 528.0f / w.ucPixelLowResoStepY : 528.0f;
    const CORR_PIXEL_BINNING_MODE bin = w.ePixelBinningMode;
    // Binning 2x1 halves only fy and 1x2 only fx. Modes not listed leave both unchanged.
    if (bin == CORR_PIXEL_BINNING_2x1 || bin == CORR_PIXEL_BINNING_2x2)
        fy *= 0.5f;
    if (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2)
        fx *= 0.5f;
    if (bin == CORR_PIXEL_BINNING_4x4) {
        fx *= 0.25f;
        fy *= 0.25f;
    }
    pfLens[0] = fx;
    pfLens[1] = fy;
    pfLens[2] = v->usOutWidth * 0.5f;
    pfLens[3] = v->usOutHeight * 0.5f;
    pfLens[4] = 1.0f;
}

// Scales a confidence byte to 0..1, so 255 reads as 1.0.
void MAINC_UpdataOutConfidence(CORR_OUTDATAS* out) {
    if (out && out->pstOutConfidence)
        out->pstOutConfidence->stInfo.fConfidenceInt2Float = 1.0f / 255.0f;
}

// Copies depth into dst as whole values. Returns false without writing for an unusable descriptor,
// null dst, zero pixels, more than 307200 pixels or more than iCapacity.
bool MAINC_GetOutDepthMMBuffer(const CORR_OIMG* d, uint16_t* dst, int iCapacity) {
    if (!MAINC_IsOutImageUsable(d) || !dst)
        return false;
    const long N = long(d->usWidth) * d->usHeight;
    if (N < 1 || N > 307200 || N > iCapacity)
        return false;
    const uint16_t* src = reinterpret_cast<const uint16_t*>(d->pcBuffer);
    // Masks off the 3 confidence bits, so 33268 reads back as 500.
    if (d->eDataType == OIMG_DTYPE_DEPTH16) {
        for (long i = 0; i < N; ++i)
            dst[i] = src[i] & 0x1FFF;
        return true;
    }
    // Other types give raw times unit, rounded half up and clamped to 0..65535. Example: raw 3
    // with unit 0.5 gives floor(1.5+0.5) = 2.
    const double unit = d->stInfo.stDepthInfo.fUnitOfDepth;
    for (long i = 0; i < N; ++i) {
        const double mm = std::floor(src[i] * unit + 0.5);
        dst[i] = static_cast<uint16_t>(mm <= 0.0 ? 0.0 : mm >= 65535.0 ? 65535.0 : mm);
    }
    return true;
}

}  // namespace NAMESPACE_CORR
