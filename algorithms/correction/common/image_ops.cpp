/*
 * Copies 16-bit images with up/down and left/right mirroring, optionally keeping every other
 * column for horizontal binning, and converts gray or background values against a zero level in
 * three modes. It also subtracts a table or a constant from an int32 depth image with saturation.
 * PRE_ProcessImageIn2Out checks the sizes and then uses one of the two flip routines: the copying
 * one when input and output differ, the in-place one otherwise or after binning. The zero-level
 * and subtraction loops run eight (uint16) or four (int32) lanes at a time where vector lanes
 * exist, and finish the remaining elements one by one with the same scalar rule.
 */
#include "common/image_ops.h"

#include "common/corr_math.h"

#include "qyaSimdLanes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace NAMESPACE_CORR {

namespace {
// Input sub-images sit behind embedded-data blocks of any length, so they may start at an odd
// address: read their samples bytewise.
inline uint16_t loadU16(const uint16_t* p, size_t i) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(p) + 2 * i, sizeof v);
    return v;
}
}  // namespace

void PRE_FlipImageIn2Out(const uint16_t* in, uint16_t* out, int W, int H,
                         CORR_PIXEL_MIRROR_MODE m) {
    const bool ud = m == CORR_PIXEL_MIRROR_UD || m == CORR_PIXEL_MIRROR_UDLR;
    const bool lr = m == CORR_PIXEL_MIRROR_LR || m == CORR_PIXEL_MIRROR_UDLR;
    for (int y = 0; y < H; ++y) {
        // With UD, output row y takes input row H-1-y (H = 4: row 0 reads row 3); otherwise it
        // takes row y.
        const uint16_t* src = in + size_t(ud ? H - 1 - y : y) * W;
        uint16_t* dst = out + size_t(y) * W;
        if (!lr) {
            // Without LR the row is copied whole; memcpy has no alignment need, so an odd input
            // address is fine here.
            std::memcpy(dst, src, size_t(W) * sizeof(uint16_t));
            continue;
        }
        // LR reverses the columns, so dst[x] = src[W-1-x] (W = 5: x = 0 reads column 4), read
        // through loadU16.
        for (int x = 0; x < W; ++x)
            dst[x] = loadU16(src, size_t(W - 1 - x));
    }
}

void PRE_FlipImageItself(uint16_t* img, int W, int H, CORR_PIXEL_MIRROR_MODE m) {
    if (!img || W <= 0 || H <= 0)
        return;
    const bool ud = m == CORR_PIXEL_MIRROR_UD || m == CORR_PIXEL_MIRROR_UDLR;
    const bool lr = m == CORR_PIXEL_MIRROR_LR || m == CORR_PIXEL_MIRROR_UDLR;
    if (ud) {
        // Only H/2 row pairs are swapped, so with odd H the middle row stays put (H = 5 swaps rows
        // 0 and 4, then 1 and 3).
        for (int y = 0; y < H / 2; ++y) {
            std::swap_ranges(img + size_t(y) * W, img + size_t(y + 1) * W,
                             img + size_t(H - 1 - y) * W);
        }
    }
    // Runs after the row swap, so UDLR gets both reversals.
    if (lr) {
        for (int y = 0; y < H; ++y)
            std::reverse(img + size_t(y) * W, img + size_t(y + 1) * W);
    }
}

bool PRE_ProcessImageIn2Out(const uint16_t* in, int Wi, int Hi, uint16_t* out, int Wo, int Ho,
                            CORR_PIXEL_MIRROR_MODE mirror, CORR_PIXEL_BINNING_MODE bin) {
    if (!in || !out || Wi <= 0 || Hi <= 0 || Wo <= 0 || Ho <= 0)
        return false;
    // Inputs above 307200 pixels are refused before anything is written.
    if (long(Wi) * Hi > 307200)
        return false;
    // Values above 3 are treated as OFF, so the image is copied unmirrored.
    if (unsigned(mirror) > 3)
        mirror = CORR_PIXEL_MIRROR_OFF;
    // Binning applies only when the sizes match exactly; any other size combination takes the
    // unbinned path below.
    const bool hBin = (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2) &&
                      Wi == 2 * Wo && Hi == Ho;
    if (hBin) {
        const size_t n = size_t(Wo) * Ho;
        // Output (x, y) is i = y*Wo + x and reads input 2i = y*Wi + 2x, the even columns of the
        // same row, because Wi = 2*Wo.
        for (size_t i = 0; i < n; ++i)
            out[i] = loadU16(in, 2 * i);
        // Mirroring after decimation flips the smaller output in place, using the output size.
        PRE_FlipImageItself(out, Wo, Ho, mirror);
        return true;
    }
    // Without binning the output must hold the whole input.
    if (long(Wo) * Ho < long(Wi) * Hi)
        return false;
    // When both pointers are the same buffer, the image is flipped in place; otherwise it is
    // copied row by row.
    if (in == out) {
        PRE_FlipImageItself(out, Wi, Hi, mirror);
    } else {
        PRE_FlipImageIn2Out(in, out, Wi, Hi, mirror);
    }
    return true;
}

void PRE_MinusZeroValue(uint16_t* img, int len, int z, uint8_t mode) {
    if (!img)
        return;
    // One loop per mode, so that the common one (0) runs in vector lanes.
    if (mode == 1) {
        for (int i = 0; i < len; ++i)
            img[i] = static_cast<uint16_t>(std::abs(int(img[i]) - z));
    } else if (mode == 2) {
        // Mode 2 takes a remainder by z, so z <= 0 leaves the image unchanged.
        if (z <= 0)
            return;
        for (int i = 0; i < len; ++i)
            img[i] = static_cast<uint16_t>((int(img[i]) - z + 65536) % z);
    } else {
        int i = 0;
        // The saturating unsigned subtract equals max(v - z, 0) only when z fits in 16 bits; any
        // other z goes entirely through the scalar loop.
        if (z >= 0 && z <= 65535) {
#if defined(QY_LANES_SSE2)
            const __m128i vz = _mm_set1_epi16(static_cast<int16_t>(z));
            for (; i + 8 <= len; i += 8) {
                __m128i* p = reinterpret_cast<__m128i*>(img + i);
                // Example: v = 100, z = 150 saturates to 0 and not to a wrapped value.
                _mm_storeu_si128(p, _mm_subs_epu16(_mm_loadu_si128(p), vz));
            }
#elif defined(QY_LANES_NEON)
            const uint16x8_t vz = vdupq_n_u16(static_cast<uint16_t>(z));
            for (; i + 8 <= len; i += 8)
                vst1q_u16(img + i, vqsubq_u16(vld1q_u16(img + i), vz));
#endif
        }
        // Handles the len % 8 tail, or every element when no vector lanes are compiled in.
        for (; i < len; ++i)
            img[i] = static_cast<uint16_t>(std::max(int(img[i]) - z, 0));
    }
}

void PRE_InvertImageValues(uint16_t* img, int len, int z, uint8_t mode) {
    if (!img)
        return;
    for (int i = 0; i < len; ++i) {
        const int v = img[i];
        int r;
        if (mode == 1) {
            r = std::abs(z - v);
        } else if (mode == 2) {
            // With z <= 0 the value is kept as it is.
            r = z > 0 ? (z - v + 65536) % z : v;
        } else {
            // Example: v = 300, z = 1000 gives 700; v > z gives 0.
            r = std::max(z - v, 0);
        }
        img[i] = static_cast<uint16_t>(r);
    }
}

namespace {
// a - b per lane, saturated: it overflowed where b > 0 gave a result above a (the true one is
// below INT32_MIN) or b < 0 one below a (above INT32_MAX).
template <class L>
typename L::vi subSat(typename L::vi a, typename L::vi b) {
    const typename L::vi zero = L::splat(0);
    const typename L::vi r = L::sub(a, b);
    const typename L::vi bPos = L::cmpgt(b, zero);
    const typename L::vi over =
        L::or_(L::and_(bPos, L::cmpgt(r, a)), L::and_(L::cmpgt(zero, b), L::cmpgt(a, r)));
    // Example: a = -2147483000, b = 1000 wraps r to a positive value above a, so the lane becomes
    // INT32_MIN.
    return L::select(over, L::select(bPos, L::splat(INT32_MIN), L::splat(INT32_MAX)), r);
}
}  // namespace

void CRR_SubtractTableSat(int32_t* img, const int32_t* t, int n) {
    using L = QY_LanesV4_Native;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        L::store_i32(img + i, subSat<L>(L::load_i32(img + i), L::load_i32(t + i)));
    // The n % 4 elements left after the four-lane loop use the scalar saturating subtraction.
    for (; i < n; ++i)
        img[i] = CRR_SatSub32(img[i], t[i]);
}

void CRR_SubtractValueSat(int32_t* img, int n, int32_t v) {
    using L = QY_LanesV4_Native;
    const L::vi vv = L::splat(v);
    int i = 0;
    // The same constant vector is used for every block of four lanes; the tail below uses the
    // scalar form.
    for (; i + 4 <= n; i += 4)
        L::store_i32(img + i, subSat<L>(L::load_i32(img + i), vv));
    for (; i < n; ++i)
        img[i] = CRR_SatSub32(img[i], v);
}

}  // namespace NAMESPACE_CORR
