/*
 * Decodes the per-sub-image embedded-data records of a QYF7391 frame into GLB_FIXVAR.
 * PRE_ParseEbdsInfo_7391 copies each present block into a FrameRecords slot through
 * PRE_GetThisEbdStruct_7391. Then, per modulation frequency, it reads the record of that
 * frequency's first phase image with the PRE_Get*FromEbd decoders. The base frequency from
 * PRE_GetMaxFreqFromEbd feeds the modulation-frequency and integration-time decoders. The value
 * the frequency loop leaves in iMaxFreqFromEBD is reused for the gray and background integration
 * times decoded after it.
 */
#include "preprocess/embedded_data.h"

#include <cmath>
#include <cstring>

namespace NAMESPACE_CORR {

void PRE_GetThisEbdStruct_7391(char* pcEbd, uint32_t uiEbdBytes, CORR_EBD_TYPE eIsHasEbd,
                               uint8_t ucEnableDataSwapHighLowBits, uint8_t ucDataRightShiftBits,
                               EMBEDDED_DATA_t* pstRecord) {
    // Starts all-zero, so a null block, or one shorter than the record, leaves the missing record
    // bytes 0.
    uint8_t bytes[kEbdRecordBytes] = {};
    if (pcEbd) {
        if (eIsHasEbd == CORR_ADDINFO_AFTER_IMG) {
            // Each record byte comes from the low 8 bits of one 16-bit sample; an odd trailing
            // byte of the block is ignored.
            const uint32_t samples = uiEbdBytes / 2;
            // The swap writes back into the caller's block and covers every sample, not only the
            // first kEbdRecordBytes, so reading the same block again would swap it a second time.
            if (ucEnableDataSwapHighLowBits == 1) {
                for (uint32_t i = 0; i < samples; ++i) {
                    uint16_t v;
                    // memcpy keeps the 16-bit access valid at any alignment of the block inside
                    // the caller's buffer.
                    std::memcpy(&v, pcEbd + 2 * size_t(i), 2);
                    v = static_cast<uint16_t>((v >> 8) | (v << 8));
                    // Shifts of 16 or more yield 0; e.g. sample 0x3412 swaps to 0x1234 and, with a
                    // shift of 4, becomes 0x0123.
                    v = ucDataRightShiftBits >= 16
                            ? 0
                            : static_cast<uint16_t>(v >> ucDataRightShiftBits);
                    std::memcpy(pcEbd + 2 * size_t(i), &v, 2);
                }
            }
            const uint32_t n = samples < kEbdRecordBytes ? samples : kEbdRecordBytes;
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t v;
                std::memcpy(&v, pcEbd + 2 * size_t(i), 2);
                bytes[i] = static_cast<uint8_t>(v & 0xFF);
            }
        } else {
            // Other layouts hold the record bytes directly; at most kEbdRecordBytes of them are
            // copied.
            const uint32_t n = uiEbdBytes < kEbdRecordBytes ? uiEbdBytes : kEbdRecordBytes;
            std::memcpy(bytes, pcEbd, n);
        }
    }
    // The whole record is always written, so pstRecord keeps no bytes from an earlier call.
    std::memcpy(pstRecord, bytes, kEbdRecordBytes);
}

int32_t PRE_GetMaxFreqFromEbd(const EMBEDDED_DATA_t& r) {
    // Joins the low 4 bits of byte 34 (times 128) with byte 35 halved; e.g. bytes 0x03 and 0x20
    // give 3*128+16 = 400, and with pll_prediv 0 and pll_fbdiv 6 the result is 400/10/1*6*2 = 480
    // MHz.
    const int clockCode = (r.SPI_RX_BUFFER[34] & 0x0F) * 128 + r.SPI_RX_BUFFER[35] / 2;
    const float f = static_cast<float>(clockCode) / 10.0f /
                    static_cast<float>(r.anaConfig.pll_prediv + 1) *
                    static_cast<float>(r.anaConfig.pll_fbdiv) * 2.0f;
    const int32_t mhz = static_cast<int32_t>(std::lround(f));
    // A record giving 0 MHz, such as an all-zero one, falls back to 960.
    return mhz == 0 ? 960 : mhz;
}

float PRE_GetModFreqFromEbd(const EMBEDDED_DATA_t& r, int32_t iMaxFreq) {
    if (r.PhaseCtrl1.seq_work_mode != 0)
        return 0.0f;
    const float F = static_cast<float>(iMaxFreq);
    // Selectors other than 3 divide by (2 << s) + 2: s = 0 gives F/4, s = 1 gives F/6, s = 2 gives
    // F/10; e.g. 960 MHz with s = 1 gives 160 MHz.
    const unsigned s = r.SeqCtrl2.seq_mode_freq_sel;
    if (s != 3)
        return F / static_cast<float>((2u << s) + 2u);
    // Selector 3 uses the 4-bit divider: 960 MHz with seq_mod_freq 3 gives 960*0.25/3 = 80 MHz; a
    // zero divider yields 0 instead of a division by zero.
    if (r.SeqCtrl2.seq_mod_freq == 0)
        return 0.0f;
    return F * 0.25f / static_cast<float>(r.SeqCtrl2.seq_mod_freq);
}

uint16_t PRE_GetIntTimeFromEbd(const EMBEDDED_DATA_t& r, int32_t iMaxFreq) {
    // A non-positive base frequency would divide by zero or give a negative time, so it returns 0.
    if (iMaxFreq <= 0)
        return 0;
    const unsigned count = r.seq_int_duty[0] | (r.seq_int_duty[1] << 8);
    // Reduces to count*40/F, rounded to nearest by the +0.5 and the truncating cast; e.g. count
    // 24000 at 960 MHz gives 1000.5, stored as 1000.
    const float us =
        static_cast<float>(count) * (40.0f / static_cast<float>(iMaxFreq) * 1000.0f) / 1000.0f +
        0.5f;
    // A small base frequency can give more than 16 bits; saturate instead of wrapping.
    if (!(us < 65535.0f))
        return 65535;
    return static_cast<uint16_t>(us);
}

float PRE_GetDriverTemperature(const EMBEDDED_DATA_t& r, T_DRIVER_TYPE eTDriverType) {
    // Bytes 32 and 33 of the driver read-back form the word V, byte 32 as the high byte.
    const uint8_t b84 = r.SPI_RX_BUFFER[32];
    const uint8_t b85 = r.SPI_RX_BUFFER[33];
    const unsigned V = b84 * 256u + b85;
    switch (eTDriverType) {
        case T_DRIVER_JUYOUOPN7011:
            // This driver's reading is byte 32 taken as whole degrees.
            return static_cast<float>(b84);
        case T_DRIVER_ICHAUSTMP122:
            if ((b84 & 0x80) == 0) {
                // Positive reading: the bits above bit 6 are whole degrees and bit 6 adds half a
                // degree; e.g. bytes 0x19, 0x40 give V = 6464, so 50 + 0.5 = 50.5.
                return static_cast<float>(V >> 7) + 0.5f * static_cast<float>((V >> 6) & 1);
            }
            // Negative reading: the word is two's complement in steps of half a degree.
            return static_cast<float>(static_cast<int16_t>(V) >> 6) * 0.5f;
        default:
            // Other drivers: a linear map of the low 10 bits of V.
            return std::fma(static_cast<float>(V & 0x3FF), 0.18520000576972961f,
                            -29.815000534057617f);
    }
}

namespace {
// Each block is read once per frame: reading a swapped add-info block twice would swap it back.
struct FrameRecords {
    // Slots are indexed by sub-image; rec[k] holds meaningful data only where has[k] is true.
    EMBEDDED_DATA_t rec[kMaxSubImages];
    bool has[kMaxSubImages] = {};
    const EMBEDDED_DATA_t* get(int idx) const {
        // Bounds-checks idx, so negative or out-of-range ids return null as well as slots without
        // a record.
        return idx >= 0 && idx < kMaxSubImages && has[idx] ? &rec[idx] : nullptr;
    }
};

// Prefers the base frequency already stored for the frame and decodes the record's own only when
// the stored one is not positive.
uint16_t intTime(const GLB_FIXVAR* v, const EMBEDDED_DATA_t& r) {
    // Frames without a phase image still carry the base frequency in their own records.
    return PRE_GetIntTimeFromEbd(
        r, v->iMaxFreqFromEBD > 0 ? v->iMaxFreqFromEBD : PRE_GetMaxFreqFromEbd(r));
}

bool isAllZero(const EMBEDDED_DATA_t& r) {
    // Compares raw bytes, so every field, dummy bit fields included, must be zero.
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    for (size_t k = 0; k < sizeof r; ++k) {
        if (p[k] != 0)
            return false;
    }
    return true;
}

// Temperatures of slot i: mean over its phase images that carry a record.
void averageTemperatures(GLB_FIXVAR* v, const FrameRecords& fr, int i, int first) {
    float sensorSum = 0.0f, driverSum = 0.0f;
    int n = 0;
    // The phase images of slot i are the ucDepthPhaseNum consecutive sub-images starting at first.
    for (int j = 0; j < v->ucDepthPhaseNum; ++j) {
        const EMBEDDED_DATA_t* rj = fr.get(first + j);
        if (!rj)
            continue;
        sensorSum += static_cast<float>(rj->TsensorData.tsensor_data);
        driverSum += PRE_GetDriverTemperature(*rj, v->eTDriverType);
        ++n;
    }
    v->fTSensorDEG[i] = sensorSum / static_cast<float>(n);
    v->fTDriverDEG[i] = driverSum / static_cast<float>(n);
}
}  // namespace

void PRE_ParseEbdsInfo_7391(GLB_FIXVAR* v) {
    // Nothing is decoded for other sensors, frames without embedded data or a zero block size; the
    // earlier values in v then stay.
    if (v->eSensorType != SENSOR_TYPE_7391 || v->eIsHasEbd == CORR_NO_EBD || v->uiEbdBytes == 0) {
        return;
    }
    FrameRecords fr;
    // Every present block is read, including those not used below, so each add-info block is
    // swapped once per call.
    for (int k = 0; k < kMaxSubImages; ++k) {
        if (!v->pcInEbds[k])
            continue;
        PRE_GetThisEbdStruct_7391(v->pcInEbds[k], v->uiEbdBytes, v->eIsHasEbd,
                                  v->ucEnableDataSwapHighLowBits, v->ucDataRightShiftBits,
                                  &fr.rec[k]);
        fr.has[k] = true;
    }
    // With fixed frame parameters the frequencies, window, steps, mirror and phase mode stay
    // the fixed values every frame; the records still give the base frequency, integration
    // times, temperatures and frame number. An all-zero record then supplies nothing (it would
    // decode as 240 MHz, steps 32 and -29.8 degrees: silently wrong depth).
    const bool fixed = v->bHasSetFixParasAtInit != 0;
    if (fixed) {
        for (int k = 0; k < kMaxSubImages; ++k) {
            if (fr.has[k] && isAllZero(fr.rec[k]))
                fr.has[k] = false;
        }
    }
    // ucModFreqsNum is clamped to kMaxFreqs to stay inside the per-frequency arrays.
    const int freqs = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    for (int i = 0; i < freqs; ++i) {
        const int first = v->cIn1stPhaseId[i];
        const EMBEDDED_DATA_t* pr = fr.get(first);
        // A frequency whose first phase has no record keeps its earlier values.
        if (!pr)
            continue;
        const EMBEDDED_DATA_t& r = *pr;
        // iMaxFreqFromEBD and uiFrameID are overwritten for each frequency, so the last frequency
        // with a record wins; the gray and background times below use this value.
        v->iMaxFreqFromEBD = PRE_GetMaxFreqFromEbd(r);
        v->usPhIntTimeUS[i] = PRE_GetIntTimeFromEbd(r, v->iMaxFreqFromEBD);
        v->uiFrameID = r.depth_map_cnt;
        averageTemperatures(v, fr, i, first);
        if (fixed)
            continue;
        v->fModFreqsMHZ[i] = PRE_GetModFreqFromEbd(r, v->iMaxFreqFromEBD);

        GLB_WORK_SENSOR_STATUS& w = v->stWorkSensorStatus;
        w.usPixelRoiStartX = r.x_start;
        w.usPixelRoiStartY = r.y_start;
        // A zero step reads as 32; 2x1, 2x2 and 4x4 binning then halve the row step, e.g. y_step 8
        // becomes 4 and 0 becomes 16.
        w.ucPixelLowResoStepX = r.x_step == 0 ? 32 : r.x_step;
        w.ucPixelLowResoStepY = r.y_step == 0 ? 32 : r.y_step;
        const CORR_PIXEL_BINNING_MODE bin = w.ePixelBinningMode;
        if (bin == CORR_PIXEL_BINNING_2x1 || bin == CORR_PIXEL_BINNING_2x2 ||
            bin == CORR_PIXEL_BINNING_4x4) {
            w.ucPixelLowResoStepY = r.y_step == 0 ? 16 : static_cast<uint8_t>(r.y_step / 2);
        }
        // Mirror mode is v_mirror + 2*h_mirror, so the enum values 0..3 follow that bit order.
        w.ePixelMirrorMode = static_cast<CORR_PIXEL_MIRROR_MODE>(r.MirrorConfig.v_mirror +
                                                                 2 * r.MirrorConfig.h_mirror);
        // out_mode 0..3 gives 16, 8, 4 and 2 phases; 4..7 shift to 1 or 0 and select OFF.
        switch (16 >> r.MIXDRV_OUTMODE.out_mode) {
            case 16:
                w.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_16;
                break;
            case 8:
                w.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_8;
                break;
            case 4:
                w.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_4;
                break;
            case 2:
                w.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_2;
                break;
            default:
                w.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_OFF;
                break;
        }
    }
    // Runs after the frequency loop so intTime sees this frame's base frequency; gray and
    // background times are decoded even with fixed parameters.
    if (const EMBEDDED_DATA_t* r = fr.get(v->cInGrayId))
        v->usGrayIntTimeUS = intTime(v, *r);
    for (int b = 0; b < kMaxBgs; ++b) {
        if (const EMBEDDED_DATA_t* r = fr.get(v->cInBgId[b]))
            v->usBgIntTimeUS[b] = intTime(v, *r);
    }
}

}  // namespace NAMESPACE_CORR
