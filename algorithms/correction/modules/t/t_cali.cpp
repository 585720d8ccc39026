// Temperature block (one per calibrated frequency): sensor and driver types and reference
// temperatures, the error precision and the fit of the error over temperature.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

// Reads one temperature record for slot s from calibration index ci. The checks run in a fixed
// order, so only the first problem found is flagged, and every early return leaves the slot
// without a stored record.
void CALI_LoadT(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_TemperatureV3>& t, int s,
                int ci) {
    CALI_READER r = openBlock(c, t, s, headBytes<CaliParas_TemperatureV3>, CALI_BLOCK_T, true, ci,
                              CALI_LOAD_BITS(T, T_FAIL_INVALID_CALI_FREQ));
    if (!r.ok())
        return;
    CaliParas_TemperatureV3 v{};
    // In the isV31 layout each type takes its own byte, and the precision comes from the common
    // header, not from the block.
    if (isV31(c)) {
        v.eTSensorType = r.u8();
        v.eTDriverType = r.u8();
        v.fTSensor = r.f32();
        v.fTDriver = r.f32();
        v.fErrPrecisionMM = c.pstCommon->fErrPrecisionMM;
    } else {
        // One byte packs both types, with bit 0 for the sensor and bit 1 for the driver, so each
        // type is 0 or 1 here; the four bytes after the temperatures are skipped.
        const uint8_t types = r.u8();
        v.eTSensorType = types & 1;
        v.eTDriverType = (types >> 1) & 1;
        v.fTSensor = r.f32();
        v.fTDriver = r.f32();
        r.skip(4);
        v.fErrPrecisionMM = r.f32();
    }
    v.ucFitMode = r.u8();
    for (float& f : v.fTempFitParas)
        f = r.f32();
    // The reader's state is checked once after all reads, and a short block sets the FIRSTBYTEID
    // bit instead of a field bit.
    if (!r.ok()) {
        flagSlot(t, s, T_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    uint32_t bad = 0;
    if (v.eTSensorType > 1 || v.eTDriverType > 3)
        bad = T_FAIL_INVALID_CALI_TEMPTYPE;
    else if (!std::isfinite(v.fErrPrecisionMM) || std::fabs(v.fErrPrecisionMM) < 1e-6f)
        bad = T_FAIL_INVALID_CALI_ERRPRECISION;
    else if (v.ucFitMode >= 4 || !finiteAll(v.fTempFitParas, 10))
        bad = T_FAIL_INVALID_CALI_FITMODE;
    else if (!std::isfinite(v.fTSensor) || !std::isfinite(v.fTDriver))
        bad = T_FAIL_INVALID_CALI_VALIDFLAG;
    // A bad type or an out-of-range fit mode is not logged; only the non-finite cases log a
    // message that names the field.
    if (bad) {
        if (bad != T_FAIL_INVALID_CALI_TEMPTYPE &&
            !(bad == T_FAIL_INVALID_CALI_FITMODE && v.ucFitMode >= 4))
            CALI_Log(c.pstLog, "\nCalibration file load failed of T[%d]: non-finite %s\n", s,
                     bad == T_FAIL_INVALID_CALI_ERRPRECISION ? "fErrPrecisionMM"
                     : bad == T_FAIL_INVALID_CALI_FITMODE    ? "fTempFitParas"
                                                             : "fTSensor or fTDriver");
        flagSlot(t, s, bad);
        return;
    }
    // These context fields are filled only after validation; storeCopy is given VALIDFLAG as its
    // failure bit.
    v.pstCaliSensorStatus = c.pstSensorStatus;
    v.usCaliModFreqMHZ = c.pstCommon->usCaliModFreqMHZ[ci];
    storeCopy(c, t, s, v, T_FAIL_INVALID_CALI_VALIDFLAG);
}

extern const CALI_LOADER_ROW kCaliRowT =
    caliRow<&CALI_LOAD_TARGETS::stT, CALI_LoadT, headBytes<CaliParas_TemperatureV3>>(
        CALI_ROW_PER_FREQ);

}  // namespace NAMESPACE_CORR
