/*
 * Registers the colour camera to the depth image. The NV12 colour frame is converted to RGB888 in
 * the module's buffer. Each depth pixel is then projected through the inverse ToF intrinsics, the
 * rotation and translation, and the RGB intrinsics onto a colour pixel, whose colour is written at
 * the depth pixel's place. A per-colour-pixel history of depth pixels blackens points hidden
 * behind nearer ones. REG_RunRegistration fixes the order: checks and clearing of the history,
 * then preparation of the matrices when flagged, then registration. When registration cannot run,
 * the colour image is sampled at the depth geometry instead.
 */
#include "modules/reg/reg_process.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "qyaSimdLanes.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {

// A point more than this far behind another on the same colour pixel is hidden (mm).
constexpr int32_t kOcclusionMM = 200;

// A null input gives a null block, so the checks report a missing buffer instead of dereferencing.
REG_GLB_BUFFERS* blockOf(const REG_INPARAS* in) {
    return in ? MOD_Block<REG_GLB_BUFFERS>(in->pThisGlbBuffer) : nullptr;
}

// Truncates, then clamps: 12.9 gives 12, 300.2 gives 255, and -3.7 gives -3 and then 0.
uint8_t toByte(float f) {
    const int32_t i = static_cast<int32_t>(f);  // toward zero; |f| stays far below 2^31
    return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// The per-pixel loops' four lanes (SSE2 or NEON): each operation is the single IEEE operation
// of the one-by-one form, and this unit is built without contraction, so both give one result.
#if QY_LANES_NATIVE
using L = QY_LanesV4_Native;
#endif

void black(uint8_t* rgb, int64_t i) {
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = 0;
}

// Multiplies a row-major 3 x 3 matrix by a 3-vector, summing each row left to right.
inline void mul3(const float* m, const float* a, float* o) {
    for (int r = 0; r < 3; ++r)
        o[r] = m[3 * r] * a[0] + m[3 * r + 1] * a[1] + m[3 * r + 2] * a[2];
}

void copyPixel(const uint8_t* src, int64_t k, uint8_t* dst, int64_t i) {
    dst[3 * i] = src[3 * k];
    dst[3 * i + 1] = src[3 * k + 1];
    dst[3 * i + 2] = src[3 * k + 2];
}

}  // namespace

// The record is zeroed first, so a null buffer set leaves every pointer null and every size 0,
// which REG_CheckInParas rejects. The colour size is always 640 x 480; the depth size is the
// output size.
void CRR_SetRegistrationInParasREG(const GLB_BUFFERS* g, const uint8_t* yuv, const uint16_t* mm,
                                   REG_INPARAS* in) {
    if (!in)
        return;
    *in = REG_INPARAS{};
    const GLB_FIXVAR* v = g ? g->pstGlbFixVars : nullptr;
    if (!v)
        return;
    in->pThisGlbBuffer = g->pGlbBuffer_REG;
    in->pucYuvImg = yuv;
    in->pusDepth = mm;
    in->usWidth = v->usOutWidth;
    in->usHeight = v->usOutHeight;
    in->usRgbWidth = kRegRgbWidth;
    in->usRgbHeight = kRegRgbHeight;
    in->stSensorStatus = v->stWorkSensorStatus;
}

// Every failure bit is collected. n < 1 catches a zero width or height, and the width bound keeps
// one row within the kMaxWidth stack array of REG_CalcRegistrationRGB.
uint32_t REG_CheckInParas(const REG_INPARAS* in) {
    if (!in)
        return REG_FAIL_INVALID_INPARA;
    uint32_t w = 0;
    if (!blockOf(in))
        w |= REG_FAIL_INVALID_GLB_BUFFER;
    if (!in->pucYuvImg)
        w |= REG_FAIL_INVALID_IN_YUV_IMG;
    const int64_t n = int64_t(in->usWidth) * in->usHeight;
    // The map has one entry per pixel of a 640 x 480 colour image: a larger one is refused
    // before the map is touched.
    const int64_t nc = int64_t(in->usRgbWidth) * in->usRgbHeight;
    // The coordinate map covers at most 640 columns and 480 rows.
    if (n < 1 || in->usWidth > kMaxWidth || in->usHeight > kMaxHeight || nc > kRegRgbPixels)
        w |= REG_FAIL_INVALID_INSIZE;
    return w;
}

uint32_t REG_CheckOutParas(const REG_OUTPARAS* out) {
    if (!out)
        return REG_FAIL_INVALID_OUTPARA;
    return out->pucRgbImg ? REG_SUCCESS : REG_FAIL_INVALID_OUT_RGB_IMG;
}

// Clearing an entry forgets its depth pixels (count 0); the indices are not touched.
uint32_t REG_InitDepthToRgbMap(REG_INPARAS* in) {
    REG_GLB_BUFFERS* b = blockOf(in);
    if (!b || !b->pstDepthToRgbMap)
        return REG_FAIL_INVALID_DEPTH_TO_RGB_MAP;
    REG_DEPTH_TO_RGB_MAP* m = b->pstDepthToRgbMap;
    const int64_t nc = int64_t(in->usRgbWidth) * in->usRgbHeight;
    for (int64_t k = 0; k < nc; ++k)
        m[k].ucMapCnt = 0;
    return REG_SUCCESS;
}

// The history is cleared only when every check passes, so its entries never point at a depth pixel
// of an earlier frame. The pixel mode is checked only after a successful calibration load.
uint32_t REG_InitEachFrame(REG_INPARAS* in, REG_OUTPARAS* out) {
    uint32_t w = REG_CheckInParas(in) | REG_CheckOutParas(out);
    const REG_GLB_BUFFERS* b = blockOf(in);
    const REG_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (b && !v)
        w |= REG_FAIL_INVALID_GLB_VARS_POINTER;
    if (v && v->bCaliParaLoadSucc &&
        (v->eCaliCorrPixelMode < CALI_CORR_RR_ONLY || v->eCaliCorrPixelMode > CALI_FULL_OFF_ONLY))
        w |= REG_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    if (b && !b->pstDepthToRgbMap)
        w |= REG_FAIL_INVALID_DEPTH_TO_RGB_MAP;
    if (w == 0)
        w = REG_InitDepthToRgbMap(in);
    return w;
}

// The calibration's intrinsics, rotation, translation and camera side replace the defaults; the
// YUV table keeps its default.
void REG_UpdateGlbVars(REG_GLB_BUFFERS* b) {
    REG_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    const CaliParas_Registration* c = b ? b->pstCaliParas : nullptr;
    if (!v || !c)
        return;
    std::memcpy(v->fTofIntrinsicMatrix, c->fTofIntrinsicMatrix, sizeof v->fTofIntrinsicMatrix);
    std::memcpy(v->fRgbIntrinsicMatrix, c->fRgbIntrinsicMatrix, sizeof v->fRgbIntrinsicMatrix);
    std::memcpy(v->fRotationMatrix, c->fRotationMatrix, sizeof v->fRotationMatrix);
    std::memcpy(v->fTranslationMatrix, c->fTranslationMatrix, sizeof v->fTranslationMatrix);
    v->bIsRgbCameraLeft = c->bIsRgbCameraLeft;
}

// LR mirroring negates the skew and moves the principal x to 640 - cx (325.62 becomes 314.38). It
// also negates rotation entries 1, 2, 3 and 6 and Tx. UD mirroring does the same with 480 - cy,
// entries 1, 3, 5 and 7, and Ty. UDLR applies both, so the skew and entries 1 and 3 flip twice and
// keep their sign.
void REG_CalcMirrorModeParas(REG_GLBVAR* v, CORR_PIXEL_MIRROR_MODE m) {
    float* K[2] = {v->fTofIntrinsicMatrix, v->fRgbIntrinsicMatrix};
    float* R = v->fRotationMatrix;
    float* T = v->fTranslationMatrix;
    if (m == CORR_PIXEL_MIRROR_LR || m == CORR_PIXEL_MIRROR_UDLR) {
        for (float* k : K) {
            k[1] = -k[1];
            k[2] = static_cast<float>(kRegRgbWidth) - k[2];
        }
        for (int i : {1, 2, 3, 6})
            R[i] = -R[i];
        T[0] = -T[0];
    }
    if (m == CORR_PIXEL_MIRROR_UD || m == CORR_PIXEL_MIRROR_UDLR) {
        for (float* k : K) {
            k[1] = -k[1];
            k[5] = static_cast<float>(kRegRgbHeight) - k[5];
        }
        for (int i : {1, 3, 5, 7})
            R[i] = -R[i];
        T[1] = -T[1];
    }
}

// Inverts through the adjugate, where c00, c01 and c02 are the first-row cofactors that give the
// determinant. If the determinant is below 1e-6 in size, or is NaN (caught by the negated >=
// test), o is left untouched and false is returned. Example: diag(2, 4, 1) has determinant 8 and
// inverse diag(0.5, 0.25, 1).
bool REG_Calc3x3InverseMatrix(const float* a, float* o) {
    const float c00 = a[4] * a[8] - a[5] * a[7];
    const float c01 = a[5] * a[6] - a[3] * a[8];
    const float c02 = a[3] * a[7] - a[4] * a[6];
    const float det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    if (!(std::fabs(det) >= 1e-6f))
        return false;
    const float r = 1.0f / det;
    o[0] = c00 * r;
    o[1] = (a[2] * a[7] - a[1] * a[8]) * r;
    o[2] = (a[1] * a[5] - a[2] * a[4]) * r;
    o[3] = c01 * r;
    o[4] = (a[0] * a[8] - a[2] * a[6]) * r;
    o[5] = (a[2] * a[3] - a[0] * a[5]) * r;
    o[6] = c02 * r;
    o[7] = (a[1] * a[6] - a[0] * a[7]) * r;
    o[8] = (a[0] * a[4] - a[1] * a[3]) * r;
    return true;
}

void REG_Calc3x3TransposeMatrix(const float* a, float* o) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            o[3 * c + r] = a[3 * r + c];
}

// The matrices start from the defaults each time, so a later preparation (another mirror mode)
// does not mirror twice.
uint32_t REG_InitOnce(REG_INPARAS* in) {
    REG_GLB_BUFFERS* b = blockOf(in);
    REG_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!v)
        return REG_FAIL_INVALID_GLB_VARS_POINTER;
    if (!v->bEnableInitOnce)
        return REG_SUCCESS;
    REG_SetDefaultParas(v);
    if (v->bCaliParaLoadSucc)
        REG_UpdateGlbVars(b);
    const CORR_PIXEL_MIRROR_MODE m = in->stSensorStatus.ePixelMirrorMode;
    REG_CalcMirrorModeParas(v, m);
    // On failure, bEnableInitOnce stays set and ePreparedMirrorMode is not updated, so the next
    // run tries again.
    if (!REG_Calc3x3InverseMatrix(v->fTofIntrinsicMatrix, v->fTofIntrinsicMatrixInv))
        return REG_FAIL_INVALID_TOF_INTRINSIC_PARAS;
    // The transpose serves as the inverse rotation when the colour camera is not on the left.
    REG_Calc3x3TransposeMatrix(v->fRotationMatrix, v->fRotationMatrixTranspose);
    v->ePreparedMirrorMode = m;
    v->bEnableInitOnce = 0;
    return REG_SUCCESS;
}

uint32_t REG_PreCalculate(REG_INPARAS*) {
    return REG_SUCCESS;
}

void REG_Calc3x3Mutiply3x1Matrix(const float* m, const float* a, float* o) {
    mul3(m, a, o);
}

// Luma x pairs with the chroma pair at x & ~1, so pixel 5 takes U from chroma[4] and V from
// chroma[5]. At an even x, the lane path loads U0 V0 U1 V1 and spreads it as U0 U0 U1 U1 and V0 V0
// V1 V1, which matches that pairing across four pixels. Lane j's result sits in byte j of each
// packed word. Columns left over after the groups of four, and builds without lanes, go through
// the one-by-one loop.
void REG_NV12RowToRGB888(const uint8_t* luma, const uint8_t* chroma, int32_t W, const float* m,
                         uint8_t* o, bool bLanes) {
    int x = 0;
#if QY_LANES_NATIVE
    if (bLanes) {
        const L::vf m0 = L::splatf(m[0]), m1 = L::splatf(m[1]), m2 = L::splatf(m[2]),
                    m3 = L::splatf(m[3]), m4 = L::splatf(m[4]), m5 = L::splatf(m[5]),
                    m6 = L::splatf(m[6]), m7 = L::splatf(m[7]), m8 = L::splatf(m[8]);
        const L::vi c128 = L::splat(128);
        for (; x + 4 <= W; x += 4) {
            const L::vf Y = L::cvt_i32_f32(L::load_u8(luma + x));
            const L::vi c = L::sub(L::load_u8(chroma + x), c128);
            const L::vf U = L::cvt_i32_f32(L::dup_even(c)), V = L::cvt_i32_f32(L::dup_odd(c));
            const uint32_t r = L::pack_u8_sat(
                L::cvt_f32_i32(L::addf(L::addf(L::mulf(m0, Y), L::mulf(m1, U)), L::mulf(m2, V))));
            const uint32_t g = L::pack_u8_sat(
                L::cvt_f32_i32(L::addf(L::addf(L::mulf(m3, Y), L::mulf(m4, U)), L::mulf(m5, V))));
            const uint32_t b = L::pack_u8_sat(
                L::cvt_f32_i32(L::addf(L::addf(L::mulf(m6, Y), L::mulf(m7, U)), L::mulf(m8, V))));
            uint8_t* px = o + 3 * x;
            for (int j = 0; j < 4; ++j) {
                px[3 * j] = static_cast<uint8_t>(r >> (8 * j));
                px[3 * j + 1] = static_cast<uint8_t>(g >> (8 * j));
                px[3 * j + 2] = static_cast<uint8_t>(b >> (8 * j));
            }
        }
    }
#else
    (void)bLanes;
#endif
    for (; x < W; ++x) {
        const float Y = luma[x];
        const float U = float(int(chroma[x & ~1]) - 128);
        const float V = float(int(chroma[(x & ~1) + 1]) - 128);
        o[3 * x] = toByte(m[0] * Y + m[1] * U + m[2] * V);
        o[3 * x + 1] = toByte(m[3] * Y + m[4] * U + m[5] * V);
        o[3 * x + 2] = toByte(m[6] * Y + m[7] * U + m[8] * V);
    }
}

// The chroma plane follows the W x H luma plane, and chroma row y >> 1 serves luma row y, so rows
// 4 and 5 both read chroma row 2. Each band writes only its own output rows.
void REG_TransNV12ToRGB888(const uint8_t* yuv, int32_t W, int32_t H, const float* m, uint8_t* rgb) {
    const uint8_t* uv = yuv + int64_t(W) * H;
    IF_ForEachBand(H, [&](int, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            REG_NV12RowToRGB888(yuv + int64_t(y) * W, uv + int64_t(W) * (y >> 1), W, m,
                                rgb + int64_t(y) * W * 3, true);
    });
}

// The ToF pixel (xmap[x], fv), scaled by depth z, is back-projected through Kinv, shifted by -T,
// rotated by M and projected through Krgb. Adding 0.5 before truncation rounds non-negative
// coordinates. Example: S0/S2 = 10.6 gives cx 11.1 and column 11, and on row 2 with Wc 640 the
// index is 11 + 640 * 2 = 1291.
void REG_ProjectRow(const uint16_t* row, const int32_t* xmap, int W, float fv, const float* Kinv,
                    const float* M, const float* T, const float* Krgb, int Wc, int Hc, int32_t* ks,
                    bool bLanes) {
    const float fWc = float(Wc), fHc = float(Hc);
    int x = 0;
#if QY_LANES_NATIVE
    if (bLanes) {
        L::vf k[9], m[9], c[9];
        for (int j = 0; j < 9; ++j) {
            k[j] = L::splatf(Kinv[j]);
            m[j] = L::splatf(M[j]);
            c[j] = L::splatf(Krgb[j]);
        }
        const L::vf t0 = L::splatf(T[0]), t1 = L::splatf(T[1]), t2 = L::splatf(T[2]);
        const L::vf vfv = L::splatf(fv), half = L::splatf(0.5f), zero = L::splatf(0.0f),
                    minus1 = L::splatf(-1.0f), vWc = L::splatf(fWc), vHc = L::splatf(fHc);
        const L::vi izero = L::splat(0), none = L::splat(-1), iWc = L::splat(Wc);
        auto mul3 = [](const L::vf* a, L::vf x0, L::vf x1, L::vf x2, L::vf* out) {
            for (int r = 0; r < 3; ++r)
                out[r] = L::addf(L::addf(L::mulf(a[3 * r], x0), L::mulf(a[3 * r + 1], x1)),
                                 L::mulf(a[3 * r + 2], x2));
        };
        for (; x + 4 <= W; x += 4) {
            const L::vi d = L::load_u16(row + x);
            const L::vf z = L::cvt_i32_f32(d);
            L::vf P[3], Q[3], S[3];
            mul3(k, L::mulf(L::cvt_i32_f32(L::load_i32(xmap + x)), z), L::mulf(vfv, z), z, P);
            mul3(m, L::subf(P[0], t0), L::subf(P[1], t1), L::subf(P[2], t2), Q);
            mul3(c, Q[0], Q[1], Q[2], S);
            const L::vf cx = L::addf(L::divf(S[0], S[2]), half);
            const L::vf cy = L::addf(L::divf(S[1], S[2]), half);
            L::vi ok = L::andnot(L::cmpeq(d, izero), L::cmpgtf(S[2], zero));
            ok = L::and_(ok, L::and_(L::cmpgtf(cx, minus1), L::cmpltf(cx, vWc)));
            ok = L::and_(ok, L::and_(L::cmpgtf(cy, minus1), L::cmpltf(cy, vHc)));
            const L::vi col = L::cvt_f32_i32(L::selectf(ok, cx, zero));
            const L::vi rw = L::cvt_f32_i32(L::selectf(ok, cy, zero));
            L::store_i32(ks + x, L::select(ok, L::add(col, L::mullo(iWc, rw)), none));
        }
    }
#else
    (void)bLanes;
#endif
    for (; x < W; ++x) {
        const float z = float(row[x]);
        const float a[3] = {float(xmap[x]) * z, fv * z, z};
        float P[3], Q[3], S[3];
        mul3(Kinv, a, P);
        const float PT[3] = {P[0] - T[0], P[1] - T[1], P[2] - T[2]};
        mul3(M, PT, Q);
        mul3(Krgb, Q, S);
        // Bounds on the rounded coordinate itself (truncation toward zero keeps -1 < c < 0
        // at column 0); depth 0, behind the camera or non-finite: black, not recorded, so
        // it hides no real pixel.
        const float cx = S[0] / S[2] + 0.5f, cy = S[1] / S[2] + 0.5f;
        const bool ok =
            row[x] != 0 && S[2] > 0.0f && cx > -1.0f && cx < fWc && cy > -1.0f && cy < fHc;
        const int32_t c = int32_t(ok ? cx : 0.0f), r = int32_t(ok ? cy : 0.0f);
        // An accepted cx lies in (-1, Wc) and truncates to 0..Wc-1, so the index stays inside the
        // Wc x Hc history.
        ks[x] = ok ? c + Wc * r : -1;
    }
}

namespace {
// The new point is compared with each recorded depth pixel h of colour pixel k. If the new point
// is more than 200 mm farther, it is blackened and not recorded. If h is more than 200 mm farther,
// h is blackened in dst and removed. Points within 200 mm of each other both stay. Example with h
// at 1000 mm: a new point at 1300 mm is hidden, while a new point at 700 mm hides h.
inline void updateRgb(const uint8_t* src, uint8_t* dst, const uint16_t* depth,
                      REG_DEPTH_TO_RGB_MAP* map, int32_t d, int32_t k) {
    REG_DEPTH_TO_RGB_MAP& e = map[k];
    int n = e.ucMapCnt;
    for (int j = 0; j < n;) {
        const int32_t h = e.iHistoryDepthIndex[j];
        const int32_t diff = int32_t(depth[d]) - depth[h];
        if (diff > kOcclusionMM) {
            black(dst, d);  // the new point lies behind: hidden
            // Storing n keeps any removals already made in this walk.
            e.ucMapCnt = static_cast<uint8_t>(n);
            return;
        }
        if (diff < -kOcclusionMM) {
            black(dst, h);  // the recorded point lies behind: hidden from now on
            for (int t = j; t + 1 < n; ++t)
                e.iHistoryDepthIndex[t] = e.iHistoryDepthIndex[t + 1];
            --n;
            continue;
        }
        ++j;
    }
    copyPixel(src, k, dst, d);
    // When the list already holds five, the new point is coloured but not remembered, so no later
    // nearer point can blacken it.
    if (n < kRegMapMaxCnt)
        e.iHistoryDepthIndex[n++] = d;
    e.ucMapCnt = static_cast<uint8_t>(n);
}
}  // namespace

void REG_UpdateRegistrationRGB(const uint8_t* src, uint8_t* dst, const uint16_t* depth,
                               REG_DEPTH_TO_RGB_MAP* map, int32_t d, int32_t k) {
    updateRgb(src, dst, depth, map, d, k);
}

// Fallback image: the colour image is sampled from the ROI start. The step is the low-resolution
// step (0 is read as 1), doubled along x for 1x2 and 2x2 binning, along y for 2x1 and 2x2, and
// four times both ways for 4x4.
void REG_OutputOrgRgbImg(const REG_INPARAS* in, const uint8_t* src, uint8_t* dst) {
    const int W = in->usWidth, H = in->usHeight, Wc = in->usRgbWidth, Hc = in->usRgbHeight;
    const GLB_WORK_SENSOR_STATUS& s = in->stSensorStatus;
    int sx = s.ucPixelLowResoStepX ? s.ucPixelLowResoStepX : 1;
    int sy = s.ucPixelLowResoStepY ? s.ucPixelLowResoStepY : 1;
    const CORR_PIXEL_BINNING_MODE bin = s.ePixelBinningMode;
    if (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2)
        sx *= 2;
    if (bin == CORR_PIXEL_BINNING_2x1 || bin == CORR_PIXEL_BINNING_2x2)
        sy *= 2;
    if (bin == CORR_PIXEL_BINNING_4x4) {
        sx *= 4;
        sy *= 4;
    }
    const int x0 = s.usPixelRoiStartX, y0 = s.usPixelRoiStartY;
    if (x0 >= Wc || y0 >= Hc) {
        // The window starts outside the colour image: nothing to sample.
        std::memset(dst, 0, size_t(W) * H * 3);
        return;
    }
    // A step that would pass the colour image is shrunk so the last sample lands inside. Example:
    // W 320, x0 0 and sx 4 give 1276 >= 640, so sx becomes 639 / 319 = 2 and the last column reads
    // 638. A single column or row gets step 0.
    if (x0 + sx * (W - 1) >= Wc)
        sx = W > 1 ? (Wc - x0 - 1) / (W - 1) : 0;
    if (y0 + sy * (H - 1) >= Hc)
        sy = H > 1 ? (Hc - y0 - 1) / (H - 1) : 0;
    IF_ForEachBand(H, [&](int, int r0, int r1) {
        for (int y = r0; y < r1; ++y)
            for (int x = 0; x < W; ++x)
                copyPixel(src, int64_t(y0 + y * sy) * Wc + x0 + x * sx, dst, int64_t(y) * W + x);
    });
}

// The colour frame is converted before the other checks, so the fallback also has RGB888 to
// sample. A disabled switch, missing depth or missing calibration writes the fallback and still
// returns those bits. A missing coordinate map returns without writing the output.
uint32_t REG_CalcRegistrationRGB(REG_INPARAS* in, REG_OUTPARAS* out) {
    if (!out)
        return REG_FAIL_INVALID_OUTPARA;
    REG_GLB_BUFFERS* b = blockOf(in);
    const REG_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!v)
        return REG_FAIL_INVALID_GLB_VARS_POINTER;
    if (!b->pstDepthToRgbMap)
        return REG_FAIL_INVALID_DEPTH_TO_RGB_MAP;
    // The colour image as RGB888 lives in the module's buffer: nothing is allocated per frame.
    uint8_t* rgb = b->pucRgbImg;
    if (!rgb)
        return REG_FAIL_INVALID_IN_RGB_IMG_POINTER;
    const int Wc = in->usRgbWidth, Hc = in->usRgbHeight;
    REG_TransNV12ToRGB888(in->pucYuvImg, Wc, Hc, v->fYuv2rgbTransMatrix, rgb);
    uint32_t w = 0;
    if (!v->bEnableRegistration)
        w |= REG_FAIL_DISABLE_REG_FLAG;
    if (!in->pusDepth)
        w |= REG_FAIL_INVALID_IN_DEPTH_IMG;
    if (!v->bCaliParaLoadSucc)
        w |= REG_FAIL_CALIPARA_LOAD_FAIL;
    if (w != 0) {
        REG_OutputOrgRgbImg(in, rgb, out->pucRgbImg);
        return w;
    }
    const COOR_MAP* map = v->pstCoorMap;
    if (!map)
        return REG_FAIL_INVALID_CORR_MAP_POINTER;
    const int W = in->usWidth, H = in->usHeight;
    const float* M = v->bIsRgbCameraLeft ? v->fRotationMatrix : v->fRotationMatrixTranspose;
    const float* T = v->fTranslationMatrix;
    uint8_t* dst = out->pucRgbImg;
    const uint16_t* depth = in->pusDepth;
    // Per row: the colour pixel of every depth pixel first (-1: black, not recorded), a loop
    // without branches the compiler vectorises; then the occlusion walk in row order, which
    // depends on the order depth pixels arrive in.
    const float* Kinv = v->fTofIntrinsicMatrixInv;
    const float* Krgb = v->fRgbIntrinsicMatrix;
    // One row always fits, because REG_CheckInParas limits the width to kMaxWidth.
    int32_t ks[kMaxWidth];
    for (int y = 0; y < H; ++y) {
        const uint16_t* row = depth + int64_t(y) * W;
        REG_ProjectRow(row, map->iRoiXMapLUT, W, float(map->iRoiYMapLUT[y]), Kinv, M, T, Krgb, Wc,
                       Hc, ks, true);
        for (int x = 0; x < W; ++x) {
            const int64_t d = int64_t(y) * W + x;
            if (ks[x] < 0)
                black(dst, d);
            else
                updateRgb(rgb, dst, depth, b->pstDepthToRgbMap, int32_t(d), ks[x]);
        }
    }
    return REG_SUCCESS;
}

// Any failure bit from the checks or from preparation ends the run before the output is written.
// Preparation also reruns whenever the frame's mirror mode differs from the prepared one.
uint32_t REG_RunRegistration(REG_INPARAS* in, REG_OUTPARAS* out) {
    if (!in)
        return REG_FAIL_INVALID_INPARA;
    uint32_t w = REG_InitEachFrame(in, out);
    if (w != 0)
        return w;
    REG_GLBVAR* v = blockOf(in)->pstGlbVars;
    // Frames report their mirror mode: the matrices follow it.
    if (v->ePreparedMirrorMode != in->stSensorStatus.ePixelMirrorMode)
        v->bEnableInitOnce = 1;
    w = REG_InitOnce(in);
    if (w != 0)
        return w;
    REG_PreCalculate(in);
    return REG_CalcRegistrationRGB(in, out);
}

}  // namespace NAMESPACE_CORR
