// Bad-pixel block: a list of (x, y) entries, x = -2 marking a whole row y and x = -3 a whole
// column; the list ends at the first entry that does not fit.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

namespace {

// Room after the fixed record: kBPMaxPoints point entries, then kBPMaxRows row and kBPMaxCols
// column numbers at 2 bytes (int16_t) each.
constexpr size_t kBPExtraBytes = kBPMaxPoints * sizeof(COOR2D16S) + (kBPMaxRows + kBPMaxCols) * 2;

// The argument is unused: every record has the same size, the head plus the fixed lists.
size_t bpBytes(const BPCaliParas_V3*) {
    return recordHead(sizeof(BPCaliParas_V3)) + kBPExtraBytes;
}

}  // namespace

void CALI_LoadBP(const CALI_BLOCK_CTX& c, const CALI_TARGET<BPCaliParas_V3>& t) {
    const size_t extra = kBPExtraBytes;
    CALI_READER r = openBlock(c, t, 0, bpBytes, CALI_BLOCK_BP, false, 0, CALI_LOAD_BITS(BP, 0));
    if (!r.ok())
        return;
    auto* p = newRecord(c, t, 0, extra, BP_FAIL_INVALID_CALI_BUFFER);
    if (!p)
        return;
    // The lists share the extra space in the order points, rows, columns; the column list starts
    // kBPMaxRows slots after the row list.
    p->pcoor2sBPList = arraysOf<COOR2D16S>(p);
    p->psBPRowsList =
        reinterpret_cast<int16_t*>(arraysOf<uint8_t>(p) + kBPMaxPoints * sizeof(COOR2D16S));
    p->psBPColsList = p->psBPRowsList + kBPMaxRows;
    const uint32_t n = r.u16();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        const int16_t x = r.i16();
        const uint16_t v = r.u16();
        // A read failure or a value of 32768 or more, beyond int16_t, ends the list.
        if (!r.ok() || v >= 32768)
            break;
        if (x >= 0) {
            // Only x is checked here; v, which the correction decodes as kind * 1000 + position,
            // is checked there.
            if (uint32_t(x) >= W(c) || p->uiValidBPCnt >= kBPMaxPoints)
                break;
            p->pcoor2sBPList[p->uiValidBPCnt++] = COOR2D16S{x, static_cast<int16_t>(v)};
        } else if (x == -2) {
            if (p->uiValidBPRowsCnt >= kBPMaxRows)
                break;
            p->psBPRowsList[p->uiValidBPRowsCnt++] = static_cast<int16_t>(v);
        } else if (x == -3) {
            if (p->uiValidBPColsCnt >= kBPMaxCols)
                break;
            p->psBPColsList[p->uiValidBPColsCnt++] = static_cast<int16_t>(v);
        } else {
            break;
        }
    }
    // r.ok() tells keepRecord whether every read succeeded; a break on an unfit entry leaves it
    // true.
    keepRecord(c, t, 0, p, r.ok(), bpBytes(p), BP_FAIL_INVALID_CALI_FIRSTBYTEID);
}

extern const CALI_LOADER_ROW kCaliRowBP =
    caliRow<&CALI_LOAD_TARGETS::stBP, CALI_LoadBP, bpBytes>(0);

}  // namespace NAMESPACE_CORR
