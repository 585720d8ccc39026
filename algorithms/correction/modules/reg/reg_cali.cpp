// Registration block: intrinsics of the ToF and RGB cameras, rotation and translation between
// them and which side the RGB camera sits on.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

void CALI_LoadREG(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_Registration>& t) {
    CALI_READER r = openBlock(c, t, 0, headBytes<CaliParas_Registration>, CALI_BLOCK_REG, false, 0,
                              CALI_LOAD_BITS(REG, 0));
    if (!r.ok())
        return;
    CaliParas_Registration v{};
    // Fields are read in a fixed order: 9, 9, 9 and 3 floats, then one byte for the camera side.
    for (float& f : v.fTofIntrinsicMatrix)
        f = r.f32();
    for (float& f : v.fRgbIntrinsicMatrix)
        f = r.f32();
    for (float& f : v.fRotationMatrix)
        f = r.f32();
    for (float& f : v.fTranslationMatrix)
        f = r.f32();
    v.bIsRgbCameraLeft = r.u8();
    // The reader's state is checked once after all the reads, so a short block fails as a whole.
    if (!r.ok()) {
        flagSlot(t, 0, REG_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    // Any NaN or infinite value rejects the whole record, so only fully finite matrices are
    // stored, with the sensor status attached.
    if (!finiteAll(v.fTofIntrinsicMatrix, 9) || !finiteAll(v.fRgbIntrinsicMatrix, 9) ||
        !finiteAll(v.fRotationMatrix, 9) || !finiteAll(v.fTranslationMatrix, 3)) {
        CALI_Log(c.pstLog, "\nCalibration file load failed of REG: non-finite matrix value\n");
        flagSlot(t, 0, REG_FAIL_INVALID_CALI_VALIDFLAG);
        return;
    }
    v.pstCaliSensorStatus = c.pstSensorStatus;
    storeCopy(c, t, 0, v, REG_FAIL_INVALID_CALI_VALIDFLAG);
}

extern const CALI_LOADER_ROW kCaliRowREG =
    caliRow<&CALI_LOAD_TARGETS::stREG, CALI_LoadREG, headBytes<CaliParas_Registration>>(0);

}  // namespace NAMESPACE_CORR
