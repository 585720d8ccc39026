// Offset block (one per calibrated frequency): the global offset and the offsets of the blocks
// (16 in the 3.0 layout, a counted list in 3.1), millimetres.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

namespace {

size_t ofsBytes(const CaliParas_OFS* p) {
    return recordHead(sizeof(CaliParas_OFS)) + size_t(p->ucBlockOffsetLen) * 4;
}

}  // namespace

void CALI_LoadOFS(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_OFS>& t, int s, int ci) {
    CALI_READER r = openBlock(c, t, s, ofsBytes, CALI_BLOCK_OFS, true, ci,
                              CALI_LOAD_BITS(OFS, OFS_FAIL_INVALID_CALI_FREQ));
    if (!r.ok())
        return;
    const float global = r.f32();
    const uint32_t n = isV31(c) ? r.u8() : 16;
    // Values sized from n: a block with n = 0 is the global offset alone.
    const uint8_t* vals = nullptr;
    auto* p = newArrayRecord(c, r, t, s, size_t(n) * 4, OFS_FAIL_INVALID_CALI_FIRSTBYTEID,
                             OFS_FAIL_INVALID_CALI_VALIDFLAG, &vals);
    if (!p)
        return;
    p->usCaliModFreqMHZ = c.pstCommon->usCaliModFreqMHZ[ci];
    p->fOffsetGlobalMM = global;
    p->ucBlockOffsetLen = static_cast<uint8_t>(n);
    p->pfOffsetBlocksMM = arraysOf<float>(p);
    bool finite = std::isfinite(global);
    for (uint32_t i = 0; i < n; ++i) {
        p->pfOffsetBlocksMM[i] = CALI_LoadF32(vals + 4 * i);
        finite = finite && std::isfinite(p->pfOffsetBlocksMM[i]);
    }
    if (!finite)
        CALI_Log(c.pstLog,
                 "\nCalibration file load failed of OFS[%d]: non-finite fOffsetGlobalMM or "
                 "fOffsetBlocksMM\n",
                 s);
    keepRecord(c, t, s, p, finite, recordHead(sizeof(CaliParas_OFS)) + size_t(n) * 4,
               OFS_FAIL_INVALID_CALI_VALIDFLAG);
}

extern const CALI_LOADER_ROW kCaliRowOFS =
    caliRow<&CALI_LOAD_TARGETS::stOFS, CALI_LoadOFS, ofsBytes>(CALI_ROW_PER_FREQ);

}  // namespace NAMESPACE_CORR
