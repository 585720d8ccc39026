// Lens block: nine intrinsic parameters, the zoom coefficient and (3.1 layout, or a longer
// 3.0 block) the skew.
#include "calibration/cali_block.h"

#include <cstring>

namespace NAMESPACE_CORR {

// Reads the block into a local record and checks it. A failing block returns with a failure bit
// set before storeCopy, so nothing is stored for the slot.
void CALI_LoadLEN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_LenV3>& t) {
    int k = 0;
    CALI_READER r = openBlock(c, t, 0, headBytes<CaliParas_LenV3>, CALI_BLOCK_LEN, false, 0,
                              CALI_LOAD_BITS(LEN, 0), &k);
    if (!r.ok())
        return;
    const uint32_t off = r.pos();
    CaliParas_LenV3 v{};
    for (float& f : v.fLenParas)
        f = r.f32();
    v.fZoomCoef = r.f32();
    bool readSkew = true;
    if (!isV31(c)) {
        // Version 3 blocks carry the skew only when longer than 43 bytes.
        const CALI_COMMON_PARAS* h = c.pstCommon;
        uint32_t blockLen = 0;
        // The block length is the gap to the next module's first byte. The last module, or a next
        // start that is not past this position, gives 0 and no skew. Nine parameters and the zoom
        // take 40 bytes, so 44 bytes or more leaves room for the skew.
        if (k + 1 < h->ucParasModulesNum && h->uiParasFirstByteId[k + 1] > off)
            blockLen = h->uiParasFirstByteId[k + 1] - off;
        readSkew = blockLen > 43;
    }
    v.fSkew = readSkew ? r.f32() : 0.0f;
    // r.ok() is tested once after all the reads, so any read that failed among them rejects the
    // block.
    if (!r.ok()) {
        flagSlot(t, 0, LEN_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    if (!finiteAll(v.fLenParas, 9) || !std::isfinite(v.fZoomCoef) || !std::isfinite(v.fSkew)) {
        CALI_Log(c.pstLog,
                 "\nCalibration file load failed of LEN: non-finite fLenParas, "
                 "fZoomCoef or fSkew\n");
        flagSlot(t, 0, LEN_FAIL_INVALID_CALIPARA);
        return;
    }
    // fx, fy, cx and cy must not be within 1e-6 of zero; fx and fy are divisors when the map is
    // built.
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(v.fLenParas[i]) < 1e-6f) {
            flagSlot(t, 0, LEN_FAIL_INVALID_CALIPARA);
            return;
        }
    }
    // The centre is shifted down by one. The output parameters start as a copy of these adjusted
    // values.
    v.fLenParas[2] -= 1.0f;
    v.fLenParas[3] -= 1.0f;
    std::memcpy(v.fLenParasOut, v.fLenParas, sizeof v.fLenParas);
    v.fZoomCoefOut = v.fZoomCoef;
    v.pstCaliSensorStatus = c.pstSensorStatus;
    storeCopy(c, t, 0, v, LEN_FAIL_INVALID_CALIPARA);
}

extern const CALI_LOADER_ROW kCaliRowLEN =
    caliRow<&CALI_LOAD_TARGETS::stLEN, CALI_LoadLEN, headBytes<CaliParas_LenV3>>(0);

}  // namespace NAMESPACE_CORR
