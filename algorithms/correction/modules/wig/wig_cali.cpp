// Wiggling block (one per calibrated frequency): the distance error as a look-up table over
// distance or as a fit, millimetres.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

namespace {

// The table is counted only when the record has one.
size_t wigBytes(const CaliParas_Wiggling_V3* p) {
    // Record size is the fixed head plus 2 bytes per int16 table entry, so a 100-entry table adds
    // 200 bytes.
    return recordHead(sizeof(CaliParas_Wiggling_V3)) +
           (p->psLUT_ErrMM ? size_t(p->usLUTLen) * 2 : 0);
}

}  // namespace

// Reads a wiggling record for slot s and calibration index ci. The type byte selects one of two
// forms: a table of error samples over distance, or a fit with up to 100 parameters.
void CALI_LoadWIG(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_Wiggling_V3>& t, int s,
                  int ci) {
    CALI_READER r = openBlock(c, t, s, wigBytes, CALI_BLOCK_WIG, true, ci,
                              CALI_LOAD_BITS(WIG, WIG_FAIL_INVALID_CALI_FREQ));
    if (!r.ok())
        return;
    const bool v31 = isV31(c);
    CaliParas_Wiggling_V3 v{};
    v.ucCaliFileType = r.u8();
    // In the isV31 layout the precision comes from the common header.
    v.fErrPrecisionMM = v31 ? c.pstCommon->fErrPrecisionMM : r.f32();
    const uint8_t* lut = nullptr;
    uint32_t bad = 0;
    if (v.ucCaliFileType == WIG_CALI_FILE_LUT) {
        v.usLUTLen = r.u16();
        v.ucDistIntZoomMultiple = r.u8();
        v.ucErrIntZoomMultiple = r.u8();
        v.usLUT_StartDistMM = r.u16();
        v.ucLUT_StepDistMM = r.u8();
        // Field checks run only when all header reads succeeded. The table bytes are only located
        // as a span here and are copied after the record is allocated.
        if (r.ok()) {
            if (v.usLUTLen == 0)
                bad = WIG_FAIL_INVALID_CALI_LUT_LEN;
            else if (v.ucDistIntZoomMultiple == 0 || v.ucErrIntZoomMultiple == 0)
                bad = WIG_FAIL_INVALID_CALI_LUT_DISTZOOM;  // zero error zoom divides by 0
            else if (v.ucLUT_StepDistMM == 0)
                bad = WIG_FAIL_INVALID_CALI_STEPDIST;
            else
                lut = r.span(uint64_t(v.usLUTLen) * 2);
        }
    } else if (v.ucCaliFileType == WIG_CALI_FILE_FIT) {
        v.ucFitMode = r.u8();
        v.ucFitParasLen = r.u8();
        if (r.ok()) {
            if (v.ucFitMode != 1 && v.ucFitMode != 2) {
                bad = WIG_FAIL_INVALID_CALI_FITMODE;
            } else if (v.ucFitParasLen < 1 || v.ucFitParasLen > 100) {
                bad = WIG_FAIL_INVALID_CALI_FITPARA_LEN;
            } else {
                // Reads ucFitParasLen floats, which the check above limits to 1..100.
                for (int i = 0; i < v.ucFitParasLen; ++i)
                    v.fWigFitParas[i] = r.f32();
                if (r.ok() && !finiteAll(v.fWigFitParas, v.ucFitParasLen)) {
                    CALI_Log(c.pstLog,
                             "\nCalibration file load failed of WIG[%d]: non-finite "
                             "fWigFitParas\n",
                             s);
                    bad = WIG_FAIL_INVALID_CALI_FITMODE;
                }
            }
        }
    } else if (r.ok()) {
        // An unknown type is flagged only when the type byte itself was read; otherwise the read
        // failure below is reported instead.
        bad = WIG_FAIL_INVALID_CALI_FILETYPE;
    }
    // Any short read, including a table span past the end of the block, is flagged as FIRSTBYTEID
    // and overrides any field bit set earlier.
    if (!r.ok()) {
        flagSlot(t, s, WIG_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    // A near-zero precision is rejected only outside the isV31 layout; in that layout only a
    // non-finite common value fails.
    if (!bad &&
        (!std::isfinite(v.fErrPrecisionMM) || (!v31 && std::fabs(v.fErrPrecisionMM) < 1e-6f))) {
        if (!std::isfinite(v.fErrPrecisionMM))
            CALI_Log(c.pstLog,
                     "\nCalibration file load failed of WIG[%d]: non-finite "
                     "fErrPrecisionMM\n",
                     s);
        bad = WIG_FAIL_INVALID_CALI_ERRPRECISION;
    }
    if (bad) {
        flagSlot(t, s, bad);
        return;
    }
    // The extra bytes match wigBytes: 2 per entry, and only for the table form.
    const size_t extra = lut ? size_t(v.usLUTLen) * 2 : 0;
    auto* p = newRecord(c, t, s, extra, WIG_FAIL_INVALID_CALI_LUT_ERR_POINTER);
    if (!p)
        return;
    *p = v;
    p->pstCaliSensorStatus = c.pstSensorStatus;
    p->usCaliModFreqMHZ = c.pstCommon->usCaliModFreqMHZ[ci];
    // The table sits in the same allocation after the record, and each entry is decoded from the
    // span with CALI_LoadI16.
    if (lut) {
        p->psLUT_ErrMM = arraysOf<int16_t>(p);
        for (uint32_t i = 0; i < v.usLUTLen; ++i)
            p->psLUT_ErrMM[i] = CALI_LoadI16(lut + 2 * i);
    }
    storeSlot(t, s, p);
}

extern const CALI_LOADER_ROW kCaliRowWIG =
    caliRow<&CALI_LOAD_TARGETS::stWIG, CALI_LoadWIG, wigBytes>(CALI_ROW_PER_FREQ |
                                                               CALI_ROW_WITH_PREV);

}  // namespace NAMESPACE_CORR
