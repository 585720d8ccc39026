/*
 * Builds and applies the fixed phase pattern noise table for one calibration index.
 * FPPN_CorrectFixedPhasePatternNoise runs the steps in a fixed order: per-frame checks, one-time
 * reset, table build, then subtraction. It times each step when asked and stops at the first one
 * that returns failure bits. The table, in depth units, comes from the calibration's error image
 * scaled by precision over zoom and unit, from a polynomial fit over the one-based pixel
 * coordinates, or from their sum, with the OFS column table optionally added. Tables and their
 * created flags are kept per calibration index, while calibration records are looked up by working
 * slot.
 */
#include "modules/fppn/fppn_correct.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/corr_entry.h"
#include "common/corr_flags.h"
#include "common/corr_math.h"
#include "common/image_ops.h"
#include "common/module_links.h"
#include "modules/fppn/mod_fppn.h"

namespace NAMESPACE_CORR {

namespace {

// Reads element i as a double according to the element type. Any type other than 8-bit or 16-bit
// is read as float.
double errAt(const void* img, FPPN_ERR_IMG_TYPE t, size_t i) {
    switch (t) {
        case FPPN_ERR_IMG_8C:
            return static_cast<const int8_t*>(img)[i];
        case FPPN_ERR_IMG_16S:
            return static_cast<const int16_t*>(img)[i];
        default:
            return static_cast<const float*>(img)[i];
    }
}

}  // namespace

BBOOL FPPN_CalcErrImage(const FPPN_BUILD_IN* in, int32_t* out, int32_t* outF, uint32_t* flag) {
    // With a null flag pointer, reason bits go into a local that is discarded.
    uint32_t dummy = 0;
    uint32_t& f = flag ? *flag : dummy;
    // Returns 0 before writing anything when any required pointer is null.
    if (!in || !in->pstCali || !out || !outF)
        return 0;
    const CaliParas_FPPN_V3* c = in->pstCali;
    const int type = c->ucCaliFileType;
    if (type < 1 || type > 3)
        return 0;
    if (CRR_IsZeroUnit(in->fUnitOfDepth)) {
        f |= FPPN_FAIL_INVALID_UNITOFDEPTH;
        return 0;
    }
    // The fit-only type skips the image and the image-only type skips the fit. Any other type in
    // range uses both.
    const bool useImg = type != FPPN_CALI_FILE_FIT;
    const bool useFit = type != FPPN_CALI_FILE_IMG;
    // A zero zoom would make the image scale divide by zero, so it is rejected here together with
    // missing image pointers.
    if (useImg && (!c->pFPPNErrImgMM || !c->pFPPNErrImgMMFilter || c->ucIntZoomMultiple == 0)) {
        // Every element type other than 8-bit reports the 16-bit pointer flag.
        f |= c->eFPPNErrImgType == FPPN_ERR_IMG_8C ? FPPN_FAIL_INVALID_ERRIMG_POINTER_8C
                                                   : FPPN_FAIL_INVALID_ERRIMG_POINTER_16S;
        return 0;
    }
    const int cw = in->iCaliWidth, ch = in->iCaliHeight, ow = in->iOutWidth, oh = in->iOutHeight;
    if (ow < 1 || oh < 1 || cw < 1 || ch < 1)
        return 0;
    const bool mode4 = in->eMode == CALI_FULL_OFF_ONLY;
    const COOR_MAP* m = in->pstMap;
    if (mode4) {
        // In mode 4 each map unit length must equal the output size, each axis needs at least one
        // repetition, and the repeated size must stay within the maximum frame. The loops below
        // then require every LUT entry to lie inside the calibration frame, so every later lookup
        // is in range.
        if (!m || m->iRoiXMapUnitLen != ow || m->iRoiYMapUnitLen != oh || m->iRoiXMapTimes < 1 ||
            m->iRoiYMapTimes < 1 || m->iRoiXMapTimes * ow > kMaxWidth ||
            m->iRoiYMapTimes * oh > kMaxHeight) {
            f |= FPPN_FAIL_INVALID_CORR_MAP_POINTER;
            return 0;
        }
        for (int i = 0; i < m->iRoiXMapTimes * ow; ++i) {
            if (m->iRoiXMapLUT[i] < 0 || m->iRoiXMapLUT[i] >= cw) {
                f |= FPPN_FAIL_INVALID_CORR_MAP_POINTER;
                return 0;
            }
        }
        for (int i = 0; i < m->iRoiYMapTimes * oh; ++i) {
            if (m->iRoiYMapLUT[i] < 0 || m->iRoiYMapLUT[i] >= ch) {
                f |= FPPN_FAIL_INVALID_CORR_MAP_POINTER;
                return 0;
            }
        }
    } else if (ow > cw || oh > ch) {
        return 0;  // calibration images are indexed by output coordinates: they must cover it
    }
    // For example, precision 0.5 mm, zoom 4 and unit 0.25 mm make each image unit worth 0.5 / (4 *
    // 0.25) = 0.5 depth units.
    const double kImg =
        useImg ? double(c->fErrPrecisionMM) / (c->ucIntZoomMultiple * double(in->fUnitOfDepth))
               : 0.0;
    // Each fit unit is worth precision / unit depth units.
    const double kFit = double(c->fErrPrecisionMM) / in->fUnitOfDepth;
    const float* p = c->fFPPNFitParas;
    const bool cubic = c->ucFitMode == 3;
    // Squares and cubes of the one-based coordinates, each table to its own length.
    const int nx = cw + 1, ny = ch + 1;
    int32_t* x2 = in->piX2;
    int32_t* x3 = in->piX3;
    int32_t* y2 = in->piY2;
    int32_t* y3 = in->piY3;
    // The scratch tables are required only when the fit is used.
    if (useFit && (!x2 || !x3 || !y2 || !y3))
        return 0;
    if (useFit) {
        // The tables hold cw + 1 and ch + 1 entries, because fit is called with coordinates from 1
        // to cw and from 1 to ch.
        for (int i = 0; i < nx; ++i) {
            x2[i] = i * i;
            x3[i] = i * i * i;
        }
        for (int i = 0; i < ny; ++i) {
            y2[i] = i * i;
            y3[i] = i * i * i;
        }
    }
    // The fit is quadratic in X and Y, and mode 3 adds four cubic terms. For example, X = 2 and Y
    // = 3 give p0 + 2p1 + 3p2 + 4p3 + 6p4 + 9p5.
    auto fit = [&](int X, int Y) -> double {
        double v = p[0] + double(p[1]) * X + double(p[2]) * Y + double(p[3]) * x2[X] +
                   double(p[4]) * X * Y + double(p[5]) * y2[Y];
        if (cubic)
            v += double(p[6]) * x3[X] + double(p[7]) * double(x2[X]) * Y +
                 double(p[8]) * X * double(y2[Y]) + double(p[9]) * y3[Y];
        return v;
    };
    const FPPN_ERR_IMG_TYPE et = c->eFPPNErrImgType;
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            double e = 0, eF = 0;
            if (!mode4) {
                // Outside mode 4, output pixel (x, y) reads calibration pixel (x, y) in rows of
                // width cw.
                const size_t ci = size_t(y) * cw + x;
                const double fv = useFit ? kFit * fit(x + 1, y + 1) : 0.0;
                if (useImg) {
                    e = kImg * errAt(c->pFPPNErrImgMM, et, ci);
                    // Only type 3 takes the twin's image term from the filtered image. For type 1
                    // the twin equals the raw table, and for type 2 both hold only the fit.
                    eF = type == FPPN_CALI_FILE_IMG_FIT
                             ? kImg * errAt(c->pFPPNErrImgMMFilter, et, ci)
                             : e;
                }
                e += fv;
                eF += fv;
            } else {
                double s = 0, sF = 0;
                // Mode 4 averages over every calibration pixel the two LUTs assign to the output
                // pixel. Entry t * ow + x is the t-th column for x, so 2 x 2 repetitions average
                // four samples.
                const int cnt = m->iRoiXMapTimes * m->iRoiYMapTimes;
                for (int ty = 0; ty < m->iRoiYMapTimes; ++ty) {
                    const int cy = m->iRoiYMapLUT[ty * oh + y];
                    for (int tx = 0; tx < m->iRoiXMapTimes; ++tx) {
                        const int cx = m->iRoiXMapLUT[tx * ow + x];
                        const size_t ci = size_t(cy) * cw + cx;
                        const double fv = useFit ? kFit * fit(cx + 1, cy + 1) : 0.0;
                        double ei = 0, eiF = 0;
                        if (useImg) {
                            ei = kImg * errAt(c->pFPPNErrImgMM, et, ci);
                            eiF = type == FPPN_CALI_FILE_IMG_FIT
                                      ? kImg * errAt(c->pFPPNErrImgMMFilter, et, ci)
                                      : ei;
                        }
                        s += ei + fv;
                        sF += eiF + fv;
                    }
                }
                e = s / cnt;
                eF = sF / cnt;
            }
            // Each double is converted to the int32 table entry through CRR_SatAddHalf.
            out[size_t(y) * ow + x] = CRR_SatAddHalf(e);
            outF[size_t(y) * ow + x] = CRR_SatAddHalf(eF);
        }
    }
    // The OFS column table is added to both tables after they are built.
    if (in->piOffsetErrLSB) {
        FPPN_CalcErrImage_AddOffsetErr(out, ow, oh, in->piOffsetErrLSB);
        FPPN_CalcErrImage_AddOffsetErr(outF, ow, oh, in->piOffsetErrLSB);
    }
    return 1;
}

// t is one row of w entries; every row receives the same saturated addition.
void FPPN_CalcErrImage_AddOffsetErr(int32_t* img, int w, int h, const int32_t* t) {
    if (!img || !t)
        return;
    for (int y = 0; y < h; ++y) {
        int32_t* row = img + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            row[x] = CRR_SatAdd32(row[x], t[x]);
    }
}

void FPPN_Correct(int32_t* img, int n, const int32_t* t) {
    if (!img || !t)
        return;
    // Subtracts table entries from the first n pixels with saturation.
    CRR_SubtractTableSat(img, t, n);
}

// ---- module entry --------------------------------------------------------------------------

namespace {
FPPN_GLB_BUFFERS* blockOf(const FPPNCorrectInputParas* p) {
    // The caller's pointer is cast without a check; a null block is caught by the per-frame
    // checks.
    return static_cast<FPPN_GLB_BUFFERS*>(p->pThisGlbBuffer);
}
}  // namespace

// Gathers every failed check into one bit mask. It returns early only when the block or variables
// are missing or the slot is out of range, because the later checks read them. A null image does
// not stop the checks.
uint32_t FPPN_InitEachFrame(const int32_t* piImage, const FPPNCorrectInputParas* p) {
    uint32_t r = piImage ? 0u : uint32_t(FPPN_FAIL_INVALID_INIMG);
    FPPN_GLB_BUFFERS* b = blockOf(p);
    if (!b)
        return r | FPPN_FAIL_INVALID_GLB_BUFFER;
    if (!b->pstGlbVars)
        return r | FPPN_FAIL_INVALID_GLB_VARS_POINTER;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= FPPN_FAIL_INVALID_INSIZE;
    if (CRR_IsZeroUnit(p->fUnitOfDepth))
        r |= FPPN_FAIL_INVALID_UNITOFDEPTH;
    if (p->ucFreqID > 3)
        return r | FPPN_FAIL_INVALID_FREQID;
    const FPPN_GLBVAR* v = b->pstGlbVars;
    // The pixel mode is checked only while the one-time initialisation is still pending for this
    // calibration index.
    if (v->bEnableInitOnce[CRR_CaliIndex(p->ucEBD2CaliFreqID)] &&
        !CRR_PixelModeOk(v->eCaliCorrPixelMode))
        r |= FPPN_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    if (!b->pstCaliParas[p->ucFreqID])
        r |= FPPN_FAIL_INVALID_CALIPARA_POINTER;
    return r;
}

// Relies on the per-frame checks having passed, because the block and variables are used
// unchecked. The first call for an index clears both tables and the created flag and returns the
// slot's load flags. Later calls return those flags only when the slot's calibration did not load.
uint32_t FPPN_InitOnce(const FPPNCorrectInputParas* p) {
    FPPN_GLB_BUFFERS* b = blockOf(p);
    FPPN_GLBVAR* v = b->pstGlbVars;
    const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
    const int f = p->ucFreqID;
    uint32_t r = 0;
    if (v->bEnableInitOnce[c]) {
        v->bHasErrImgCreated[c] = 0;
        for (int32_t* t : {b->piErrImageLSB32I[c], b->piErrImageLSB32I_Filter[c]}) {
            if (t)
                std::memset(t, 0, kFppnTableLen * sizeof(int32_t));
        }
        r |= v->uiCaliParaLoadSuccFlag[f];
        v->bEnableInitOnce[c] = 0;
    } else if (!v->bCaliParaLoadSucc[f]) {
        r |= v->uiCaliParaLoadSuccFlag[f];
    }
    return r;
}

// The tables themselves are allocated by the module precalculation of the handle.
uint32_t FPPN_PreCalculate(const FPPNCorrectInputParas* p) {
    FPPN_GLB_BUFFERS* b = blockOf(p);
    FPPN_GLBVAR* v = b->pstGlbVars;
    const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
    // Skips the rebuild when a table already exists and the work status has not changed.
    if (v->bHasErrImgCreated[c] && !p->bThisWorkStatusChanged)
        return 0;
    // The flag is cleared first, so a failed build leaves the index without a table.
    v->bHasErrImgCreated[c] = 0;
    if (!b->piErrImageLSB32I[c] || !b->piErrImageLSB32I_Filter[c])
        return FPPN_FAIL_INVALID_GLB_BUFFER;
    const CaliParas_FPPN_V3* cali = b->pstCaliParas[p->ucFreqID];
    // Without sensor status the calibration size is 0, and the build then refuses.
    const GLB_CALI_SENSOR_STATUS* s = cali->pstCaliSensorStatus;
    const int cw = s ? s->usCaliWidth : 0;
    const int ch = s ? s->usCaliHeight : 0;
    // Squares and cubes up to max(calibration size, output size) + 1.
    const int n = std::max(std::max(cw, ch), std::max<int>(p->usWidth, p->usHeight)) + 2;
    std::vector<int32_t> sq(size_t(n) * 4);
    // The OFS table for this index; it may be null, in which case nothing is added.
    const int32_t* ofs = OFS_CombinedOffsetErr(p->pGlbBuffer_OFS, c);
    FPPN_BUILD_IN in{cali,
                     cw,
                     ch,
                     v->eCaliCorrPixelMode,
                     v->pstCoorMap,
                     p->usWidth,
                     p->usHeight,
                     p->fUnitOfDepth,
                     ofs,
                     sq.data(),
                     sq.data() + n,
                     sq.data() + 2 * n,
                     sq.data() + 3 * n};
    uint32_t r = 0;
    // The build result becomes the created flag. A refusal without reason bits leaves r at 0, so
    // the entry succeeds without correcting.
    v->bHasErrImgCreated[c] =
        FPPN_CalcErrImage(&in, b->piErrImageLSB32I[c], b->piErrImageLSB32I_Filter[c], &r);
    return r;
}

uint32_t FPPN_CorrectFixedPhasePatternNoise(int32_t* img, const FPPNCorrectInputParas* p,
                                            FPPNDebugInfo* d) {
    if (!p)
        return FPPN_FAIL_INVALID_INPARA;
    if (d)
        *d = FPPNDebugInfo{};
    // Steps are timed only when timing is enabled and a debug record exists.
    const bool t = p->bEnableCalcCostTime == 1 && d;
    return CRR_Timed(t, d ? &d->fCostTimeMS_Total : nullptr, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return FPPN_InitEachFrame(img, p); });
        if (r)
            return r;
        FPPN_GLB_BUFFERS* b = blockOf(p);
        FPPN_GLBVAR* v = b->pstGlbVars;
        // With the correction switched off, the entry succeeds without touching the image.
        if (!v->bEnableCorrect)
            return 0u;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr, [&] { return FPPN_InitOnce(p); });
        if (r)
            return r;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_PreCalculate : nullptr,
                      [&] { return FPPN_PreCalculate(p); });
        if (r)
            return r;
        const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
        // When no table was built for this index, the entry succeeds without correcting.
        if (!v->bHasErrImgCreated[c])
            return 0u;
        const int32_t* tab = b->piErrImageLSB32I[c];
        CRR_Timed(t, d ? &d->fCostTimeMS_Correct : nullptr, [&] {
            FPPN_Correct(img, p->usWidth * p->usHeight, tab);
            return 0;
        });
        // The monitor point is used only when it lies inside the frame. It records the table
        // value, not the corrected pixel.
        if (d && p->iMonitorPntX >= 0 && p->iMonitorPntX < p->usWidth && p->iMonitorPntY >= 0 &&
            p->iMonitorPntY < p->usHeight)
            d->iMonitor_FPPN_Err = tab[p->iMonitorPntY * p->usWidth + p->iMonitorPntX];
        return 0u;
    });
}

}  // namespace NAMESPACE_CORR
