// Luma block (3.1 layout only): the gray gain of every block of pixels.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

namespace {

// One float a block of ucBlockXpixel x ucBlockYpixel pixels.
size_t lumaBytes(const CaliParas_GrayLuma* p) {
    const GLB_CALI_SENSOR_STATUS* s = p->pstCaliSensorStatus;
    const size_t n =
        (s && p->ucBlockXpixel && p->ucBlockYpixel)
            ? size_t(s->usCaliWidth / p->ucBlockXpixel) * (s->usCaliHeight / p->ucBlockYpixel)
            : 0;
    return recordHead(sizeof(CaliParas_GrayLuma)) + n * 4;
}

}  // namespace

void CALI_LoadLUMA(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_GrayLuma>& t) {
    CALI_READER r =
        openBlock(c, t, 0, lumaBytes, CALI_BLOCK_LUMA, false, 0, CALI_LOAD_BITS(LUMA, 0));
    if (!r.ok())
        return;
    if (const uint32_t g =
            geometryBits(c.pstSensorStatus, LUMA_FAIL_INVALID_CALI_RESO,
                         LUMA_FAIL_INVALID_CALI_RAW_RESO, LUMA_FAIL_INVALID_CALI_START_RAW_XY)) {
        flagSlot(t, 0, g);
        return;
    }
    const uint8_t type = r.u8();
    const uint8_t bx = r.u8();
    const uint8_t by = r.u8();
    if (!r.ok()) {
        flagSlot(t, 0, LUMA_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    if (type > 3) {
        flagSlot(t, 0, LUMA_FAIL_INVALID_CALI_FILETYPE);
        return;
    }
    const size_t n = (bx && by) ? size_t(W(c) / bx) * (H(c) / by) : 0;
    if (type != LUMA_CALI_ERR_TYPE_BLOCK || n == 0) {
        flagSlot(t, 0, LUMA_FAIL_INVALID_LUMA_PARAS);
        return;
    }
    const uint8_t* src = nullptr;
    auto* p = newArrayRecord(c, r, t, 0, n * 4, LUMA_FAIL_INVALID_CALI_FIRSTBYTEID,
                             LUMA_FAIL_INVALID_LUMA_PARAS, &src);
    if (!p)
        return;
    p->ucCaliFileType = type;
    p->ucBlockXpixel = bx;
    p->ucBlockYpixel = by;
    p->fLumaFitParas = arraysOf<float>(p);
    bool finite = true;
    for (size_t i = 0; i < n; ++i) {
        p->fLumaFitParas[i] = CALI_LoadF32(src + 4 * i);
        finite = finite && std::isfinite(p->fLumaFitParas[i]);
    }
    if (!finite)
        CALI_Log(c.pstLog, "\nCalibration file load failed of LUMA: non-finite fLumaFitParas\n");
    keepRecord(c, t, 0, p, finite, recordHead(sizeof(CaliParas_GrayLuma)) + n * 4,
               LUMA_FAIL_INVALID_LUMA_PARAS);
}

extern const CALI_LOADER_ROW kCaliRowLUMA =
    caliRow<&CALI_LOAD_TARGETS::stLUMA, CALI_LoadLUMA, lumaBytes>(CALI_ROW_V31);

}  // namespace NAMESPACE_CORR
