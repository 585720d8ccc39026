/*
 * Builds a per-output-column offset table in depth units from a calibration record's global and
 * block offsets, and subtracts it from every image row. OFS_CorrectGlobalOffset runs the per-frame
 * checks, then the one-time reset, then the table build, then the subtraction, timing each step
 * into the debug record when asked. The table sits in the module buffer set per calibration index,
 * and bHasOffsetErrCreated marks it valid. OFS_InitOnce clears both, so OFS_PreCalculate rebuilds
 * the table. In combined mode the table is not subtracted here; OFS_CombinedOffsetErr hands it on
 * instead.
 */
#include "modules/ofs/ofs_correct.h"

#include <cstring>
#include <vector>

#include "common/corr_entry.h"
#include "common/corr_flags.h"
#include "common/corr_math.h"
#include "common/image_ops.h"
#include "common/module_links.h"
#include "modules/ofs/mod_ofs.h"

namespace NAMESPACE_CORR {

uint32_t OFS_CalcOffsetErr(const CaliParas_OFS* c, int iCaliWidth, CALI_CORR_PIXEL_MODE eMode,
                           const COOR_MAP* map, int iOutWidth, int iOutHeight, float unit,
                           int32_t* out) {
    if (!c || !out)
        return OFS_FAIL_INVALID_CALIPARA_POINTER;
    if (CRR_IsZeroUnit(unit))
        return OFS_FAIL_INVALID_UNITOFDEPTH;
    // Every failure returns before the loop, so the table is written only on success. The map must
    // match the output size, the width must be 1..kMaxWidth, both repeat counts must be at least
    // 1, and the repeated width must stay within kMaxWidth.
    if (!map || map->iRoiXMapUnitLen != iOutWidth || map->iRoiYMapUnitLen != iOutHeight ||
        iOutWidth < 1 || iOutWidth > kMaxWidth || map->iRoiXMapTimes < 1 ||
        map->iRoiXMapTimes * iOutWidth > kMaxWidth || map->iRoiYMapTimes < 1)
        return OFS_FAIL_INVALID_CORR_MAP_POINTER;
    // Value of each calibration column.
    const int n = c->ucBlockOffsetLen;
    // w is the number of calibration columns per block, by integer division. For example,
    // iCaliWidth 640 with 8 blocks gives w = 80, so column 200 falls in block 2.
    const int w = n > 0 ? iCaliWidth / n : 0;
    auto colMM = [&](int col) -> float {
        // Columns past the last whole block are clamped to the last block. For example, width 642,
        // n = 8, w = 80: column 641 gives 8, which is clamped to 7. With w = 0 every column uses
        // block 0. With n = 0, b becomes -1 but is never used as an index.
        int b = (n == 0 || w == 0) ? 0 : col / w;
        if (b > n - 1)
            b = n - 1;
        const float blk = (n > 0 && c->pfOffsetBlocksMM) ? c->pfOffsetBlocksMM[b] : 0.0f;
        return blk + c->fOffsetGlobalMM;
    };
    for (int x = 0; x < iOutWidth; ++x) {
        double v;
        if (eMode == CALI_FULL_OFF_ONLY) {
            double sum = 0;
            for (int ty = 0; ty < map->iRoiYMapTimes; ++ty)
                for (int tx = 0; tx < map->iRoiXMapTimes; ++tx)
                    sum += colMM(map->iRoiXMapLUT[tx * map->iRoiXMapUnitLen + x]);
            v = sum / (map->iRoiXMapTimes * map->iRoiYMapTimes);
        } else {
            v = colMM(map->iRoiXMapLUT[x]);
        }
        // Dividing mm by mm-per-unit gives depth units, for example 1.5 / 0.25 = 6, before
        // CRR_SatAddHalf turns the value into int32.
        out[x] = CRR_SatAddHalf(v / unit);
    }
    return 0;
}

// Each of the h rows subtracts the same w-entry table, so t must hold at least w entries. A null
// image or table does nothing.
void OFS_Correct(int32_t* img, int w, int h, const int32_t* t) {
    if (!img || !t)
        return;
    for (int y = 0; y < h; ++y)
        CRR_SubtractTableSat(img + size_t(y) * w, t, w);
}

// ---- module entry --------------------------------------------------------------------------

namespace {
// p is dereferenced without a check; callers pass a non-null record.
OFS_GLB_BUFFERS* blockOf(const OffsetCorrectInputParas* p) {
    return static_cast<OFS_GLB_BUFFERS*>(p->pThisGlbBuffer);
}
}  // namespace

// Failure bits accumulate. A check returns early only when the next check would dereference a
// missing buffer, missing variables, or pstCaliParas at an out-of-range slot. A missing image
// alone lets the other checks run.
uint32_t OFS_InitEachFrame(const int32_t* piImage, const OffsetCorrectInputParas* p) {
    uint32_t r = piImage ? 0u : uint32_t(OFS_FAIL_INVALID_INIMG);
    OFS_GLB_BUFFERS* b = blockOf(p);
    if (!b)
        return r | OFS_FAIL_INVALID_GLB_BUFFER;
    if (!b->pstGlbVars)
        return r | OFS_FAIL_INVALID_GLB_VARS_POINTER;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= OFS_FAIL_INVALID_INSIZE;
    if (CRR_IsZeroUnit(p->fUnitOfDepth))
        r |= OFS_FAIL_INVALID_UNITOFDEPTH;
    if (p->ucFreqID > 3)
        return r | OFS_FAIL_INVALID_FREQID;
    const OFS_GLBVAR* v = b->pstGlbVars;
    // The pixel mode is validated only while the one-time init of this calibration index is
    // pending.
    if (v->bEnableInitOnce[CRR_CaliIndex(p->ucEBD2CaliFreqID)] &&
        !CRR_PixelModeOk(v->eCaliCorrPixelMode))
        r |= OFS_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    if (!b->pstCaliParas[p->ucFreqID])
        r |= OFS_FAIL_INVALID_CALIPARA_POINTER;
    return r;
}

// Has no null checks and relies on OFS_InitEachFrame having passed. While init is pending for
// index c, it invalidates and zeroes that table so OFS_PreCalculate must rebuild it, and reports
// slot f's stored load flag. Afterwards it reports that flag only while loading has not succeeded.
uint32_t OFS_InitOnce(const OffsetCorrectInputParas* p) {
    OFS_GLB_BUFFERS* b = blockOf(p);
    OFS_GLBVAR* v = b->pstGlbVars;
    const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
    const int f = p->ucFreqID;
    uint32_t r = 0;
    if (v->bEnableInitOnce[c]) {
        v->bHasOffsetErrCreated[c] = 0;
        if (b->piOffsetErrLSB[c])
            std::memset(b->piOffsetErrLSB[c], 0, kOfsTableLen * sizeof(int32_t));
        r |= v->uiCaliParaLoadSuccFlag[f];
        v->bEnableInitOnce[c] = 0;
    } else if (!v->bCaliParaLoadSucc[f]) {
        r |= v->uiCaliParaLoadSuccFlag[f];
    }
    return r;
}

// The table itself is allocated by the module precalculation of the handle (MOD_PrecalcAll).
uint32_t OFS_PreCalculate(const OffsetCorrectInputParas* p) {
    OFS_GLB_BUFFERS* b = blockOf(p);
    OFS_GLBVAR* v = b->pstGlbVars;
    const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
    // A valid table is kept unless the work geometry changed.
    if (v->bHasOffsetErrCreated[c] && !p->bThisWorkStatusChanged)
        return 0;
    if (!b->piOffsetErrLSB[c])
        return OFS_FAIL_INVALID_OFFSET_ERR_POINTER;
    const CaliParas_OFS* cali = b->pstCaliParas[p->ucFreqID];
    // Without sensor status the calibration width is 0, so w = 0 and every column takes block 0.
    const int cw = cali && cali->pstCaliSensorStatus ? cali->pstCaliSensorStatus->usCaliWidth : 0;
    const uint32_t r = OFS_CalcOffsetErr(cali, cw, v->eCaliCorrPixelMode, v->pstCoorMap, p->usWidth,
                                         p->usHeight, p->fUnitOfDepth, b->piOffsetErrLSB[c]);
    // On failure the flag stays 0 and the untouched table is rebuilt on the next call.
    v->bHasOffsetErrCreated[c] = r == 0 ? 1 : 0;
    return r;
}

uint32_t OFS_CorrectGlobalOffset(int32_t* img, const OffsetCorrectInputParas* p,
                                 OffsetDebugInfo* d) {
    if (!p)
        return OFS_FAIL_INVALID_INPARA;
    // The debug record is cleared first, so no field keeps a value from an earlier frame.
    if (d)
        *d = OffsetDebugInfo{};
    // Timing runs only when the flag is exactly 1 and a debug record exists.
    const bool t = p->bEnableCalcCostTime == 1 && d;
    return CRR_Timed(t, d ? &d->fCostTimeMS_Total : nullptr, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return OFS_InitEachFrame(img, p); });
        if (r)
            return r;
        OFS_GLB_BUFFERS* b = blockOf(p);
        OFS_GLBVAR* v = b->pstGlbVars;
        // With correction switched off, only the per-frame checks run and the result is success.
        if (!v->bEnableCorrect)
            return 0u;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr, [&] { return OFS_InitOnce(p); });
        if (r)
            return r;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_PreCalculate : nullptr,
                      [&] { return OFS_PreCalculate(p); });
        if (r)
            return r;
        const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
        const int32_t* tab = b->piOffsetErrLSB[c];
        // In combined mode the built table is left for OFS_CombinedOffsetErr.
        if (!v->bEnableCombineCorrectOfsFppn) {
            CRR_Timed(t, d ? &d->fCostTimeMS_Correct : nullptr, [&] {
                OFS_Correct(img, p->usWidth, p->usHeight, tab);
                return 0;
            });
        }
        if (d) {
            // cali is non-null here, because OFS_InitEachFrame sets a failure bit for a null
            // record, which returns above.
            const CaliParas_OFS* cali = b->pstCaliParas[p->ucFreqID];
            const int x = p->iMonitorPntX;
            d->fMonitor_GlbOffset_ErrMM = cali->fOffsetGlobalMM;
            // A monitor column outside the width reports 0.
            d->iMonitor_OFS_ErrLSB = (x >= 0 && x < p->usWidth) ? tab[x] : 0;
            d->fMonitor_OFS_ErrMM = d->iMonitor_OFS_ErrLSB * p->fUnitOfDepth;
            // The block part is the total minus the global part. For example, table 6 at 0.25 mm
            // gives 1.5 mm; with a global 1.0 the block part is 0.5, rounding included.
            d->fMonitor_BlkOffset_ErrMM = d->fMonitor_OFS_ErrMM - d->fMonitor_GlbOffset_ErrMM;
        }
        return 0u;
    });
}

// Returns the table only in combined mode, once it is built; otherwise it returns nullptr.
// iCaliIndex is not range-checked.
const int32_t* OFS_CombinedOffsetErr(const void* pGlbBuffer_OFS, int iCaliIndex) {
    const auto* o = static_cast<const OFS_GLB_BUFFERS*>(pGlbBuffer_OFS);
    if (o && o->pstGlbVars && o->pstGlbVars->bEnableCombineCorrectOfsFppn &&
        o->pstGlbVars->bHasOffsetErrCreated[iCaliIndex])
        return o->piOffsetErrLSB[iCaliIndex];
    return nullptr;
}

}  // namespace NAMESPACE_CORR
