// Phase FPPN block (3.1 layout only, work modes with depth phases): one u16 a pixel.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

namespace {

// Expected block size is the record head plus two bytes per calibration pixel; for example,
// 307,200 pixels add 614,400 bytes.
size_t phaseFppnBytes(const CaliParas_PhaseFPPN* p) {
    return recordHead(sizeof(CaliParas_PhaseFPPN)) + statusPixels(p->pstCaliSensorStatus) * 2;
}

}  // namespace

// The block is refused as soon as the sensor-geometry check sets any failure bit. Otherwise W(c) x
// H(c) 16-bit values are read one by one through CALI_LoadU16 into the record's trailing array,
// and the record is stored in slot 0.
void CALI_LoadPhaseFPPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_PhaseFPPN>& t) {
    CALI_READER r = openBlock(c, t, 0, phaseFppnBytes, CALI_BLOCK_PHASE_FPPN, false, 0,
                              CALI_LOAD_BITS(PHASE_FPPN, 0));
    if (!r.ok())
        return;
    if (const uint32_t g = geometryBits(c.pstSensorStatus, PHASE_FPPN_FAIL_INVALID_CALI_RESO,
                                        PHASE_FPPN_FAIL_INVALID_CALI_RAW_RESO,
                                        PHASE_FPPN_FAIL_INVALID_CALI_START_RAW_XY)) {
        flagSlot(t, 0, g);
        return;
    }
    const size_t n = size_t(W(c)) * H(c);
    const uint8_t* src = nullptr;
    auto* p = newArrayRecord(c, r, t, 0, n * 2, PHASE_FPPN_FAIL_INVALID_CALI_FIRSTBYTEID,
                             PHASE_FPPN_FAIL_INVALID_LUMA_PARAS, &src);
    if (!p)
        return;
    p->ucIs2PhaseMode = c.pstCommon->ucIs2PhaseMode;
    p->usPhaseFPPNParas = arraysOf<uint16_t>(p);
    for (size_t i = 0; i < n; ++i)
        p->usPhaseFPPNParas[i] = CALI_LoadU16(src + 2 * i);
    storeSlot(t, 0, p);
}

extern const CALI_LOADER_ROW kCaliRowPhaseFPPN =
    caliRow<&CALI_LOAD_TARGETS::stPhaseFPPN, CALI_LoadPhaseFPPN, phaseFppnBytes>(CALI_ROW_V31 |
                                                                                 CALI_ROW_PHASES);

}  // namespace NAMESPACE_CORR
