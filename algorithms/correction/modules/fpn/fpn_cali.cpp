// Gray FPN block: the fixed-pattern error of the gray image, one value a column or a pixel.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

namespace {

// Record size is a header for the struct plus two bytes per error. The count is the status pixel
// count for the image type, and the calibration width for the column type (0 without a status).
size_t fpnBytes(const CaliParas_GrayFPN* p) {
    const size_t n = p->ucCaliFileType == FPN_CALI_ERR_TYPE_IMG
                         ? statusPixels(p->pstCaliSensorStatus)
                         : (p->pstCaliSensorStatus ? p->pstCaliSensorStatus->usCaliWidth : 0);
    return recordHead(sizeof(CaliParas_GrayFPN)) + n * 2;
}

}  // namespace

void CALI_LoadFPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_GrayFPN>& t) {
    CALI_READER r = openBlock(c, t, 0, fpnBytes, CALI_BLOCK_FPN, false, 0, CALI_LOAD_BITS(FPN, 0));
    if (!r.ok())
        return;
    // Blocks that are not V3.1 carry no type byte and are read as column errors.
    const uint8_t type = isV31(c) ? r.u8() : uint8_t(FPN_CALI_ERR_TYPE_COLS);
    if (r.ok() && type != FPN_CALI_ERR_TYPE_COLS && type != FPN_CALI_ERR_TYPE_IMG) {
        flagSlot(t, 0, FPN_FAIL_INVALID_CALI_FILETYPE);
        return;
    }
    // For example, a 640 x 480 image-type block holds 307200 errors (614400 bytes), while a
    // column-type block holds 640.
    const size_t n = type == FPN_CALI_ERR_TYPE_IMG ? size_t(W(c)) * H(c) : W(c);
    const uint8_t* src = nullptr;
    auto* p = newArrayRecord(c, r, t, 0, n * 2, FPN_FAIL_INVALID_CALI_FIRSTBYTEID,
                             FPN_FAIL_INVALID_CALI_ERR, &src);
    if (!p)
        return;
    p->psCaliFPNErr = arraysOf<int16_t>(p);
    p->ucCaliFileType = type;
    // Each error is read from two consecutive source bytes into the array that follows the record.
    for (size_t i = 0; i < n; ++i)
        p->psCaliFPNErr[i] = CALI_LoadI16(src + 2 * i);
    storeSlot(t, 0, p);
}

extern const CALI_LOADER_ROW kCaliRowFPN =
    caliRow<&CALI_LOAD_TARGETS::stFPN, CALI_LoadFPN, fpnBytes>(0);

}  // namespace NAMESPACE_CORR
