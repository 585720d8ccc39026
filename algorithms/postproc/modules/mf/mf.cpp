/*
 * Keeps, for each of three image indices, a ring of up to ten cached frames, and pulls low-motion
 * pixels toward their temporal median. MF_ImageMedianFilter copies the new frame into its index's
 * ring and advances the ring position. It then calls MF_TemporalFilterByMedian, which forms the
 * per-pixel median of the cached frames and the absolute difference to it. That difference is
 * smoothed by a 3 x 3 mean, and pixels below the motion threshold are replaced. The dynamic
 * buffers must exist and match the image size before filtering; allocating them clears
 * bHasInitOnce, so the next filter call restarts each cache.
 */
#include "modules/mf/mf.h"

#include <algorithm>
#include <cstring>

#include "common/pp_alloc.h"
#include "common/pp_module_row.h"
#include "qyaCommonImgFilter.h"
#include "qyaMedianNetworks.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

MF_Gloabl_Buffer_Pointer* MF_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<MF_Gloabl_Buffer_Pointer, MF_Global_Variables>();
}

void MF_InitGlbVars(MF_Gloabl_Buffer_Pointer* b) {
    if (!b || !b->pstGlbVars)
        return;
    MF_Global_Variables& v = *b->pstGlbVars;
    v = MF_Global_Variables{};
    // Both tables are indexed by (level - 1) * 3 + image index. For example, level 2 with depth
    // (index 0) gives entry 3: a threshold of 50 and 5 cached frames.
    static const uint16_t th[15] = {20, 8, 24, 50, 8, 24, 100, 8, 24, 200, 8, 48, 10000, 8, 64};
    static const uint8_t frames[15] = {3, 3, 3, 5, 5, 5, 7, 7, 7, 9, 9, 9, 10, 10, 10};
    std::memcpy(v.usMFThMotionMin, th, sizeof th);
    std::memcpy(v.ucSetCacheImgFrms, frames, sizeof frames);
}

bool MF_AllocateDynGlbBuffers(MF_Gloabl_Buffer_Pointer* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    // A nonzero byte count marks the buffers as already present; they are kept as they are and
    // true is returned.
    if (b->uiDynBufferBytes != 0)
        return true;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    PP_Allocator a;
    // Three image indices times ten frames of N pixels each, in one block.
    b->pusCacheImage = a.get<uint16_t>(3 * kMFCacheFrames * N);
    b->pusMedianImage = a.get<uint16_t>(N);
    b->pusCacheImageAddress = a.get<uint16_t*>(3 * kMFCacheFrames);
    b->pusNearData = a.get<uint16_t>(8 * kMFCacheFrames * static_cast<size_t>(PP_MaxTeamThreads()));
    b->pusDiffImgSub = a.get<uint16_t>(N);
    b->pusRowCache = a.get<uint16_t*>(3);
    b->puiEachColSum = a.get<uint32_t>(static_cast<size_t>(iWidth) + 2);
    // If any request failed, everything obtained so far is freed and the byte count is left at 0.
    if (!a.bOk) {
        MF_ReleaseDynBuffers(b);
        return false;
    }
    // Slot idx * 10 + k points at frame k of index idx. For example, index 1 frame 2 is slot 12,
    // at offset 12 * N.
    for (int i = 0; i < 3 * kMFCacheFrames; ++i)
        b->pusCacheImageAddress[i] = b->pusCacheImage + static_cast<size_t>(i) * N;
    b->uiDynBufferBytes = a.uiBytes;
    b->uiImagePixels = static_cast<uint32_t>(N);
    // A fresh cache starts over.
    if (b->pstGlbVars)
        std::memset(b->pstGlbVars->bHasInitOnce, 0, 3);
    return true;
}

// Zeroing the counts makes a later allocation call allocate again and makes usable() reject the
// record.
void MF_ReleaseDynBuffers(MF_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->pusCacheImage);
    PP_Free(b->pusMedianImage);
    PP_Free(b->pusCacheImageAddress);
    PP_Free(b->pusNearData);
    PP_Free(b->pusDiffImgSub);
    PP_Free(b->pusRowCache);
    PP_Free(b->puiEachColSum);
    b->uiDynBufferBytes = 0;
    b->uiImagePixels = 0;
}

void MF_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, MF_ReleaseDynBuffers);
}

}  // namespace NAMESPACE_PP

namespace NAMESPACE_PP {

namespace {

// Return code for fewer than two frames.
constexpr uint32_t kMFNotEnoughFrames = 4;
// Return code for a missing buffer or cache frame.
constexpr uint32_t kMFNoCacheFrame = 0x10;

// Any index outside 0..2 falls back to 0, the depth index.
int imageIndex(int i) {
    return i >= 0 && i <= 2 ? i : 0;
}

// Returns the buffer record only when every buffer the filter touches exists and is large enough
// for W x H. The expanded temporary must hold (W + 2) * (H + 2) samples for the 3 x 3 mean; for
// 640 x 480 that is 642 * 482 * 2 bytes.
MF_Gloabl_Buffer_Pointer* usable(const uint16_t* img, const MFInputParas* in, int W, int H) {
    if (!img || !in || W < 1 || H < 1)
        return nullptr;
    auto* b = static_cast<MF_Gloabl_Buffer_Pointer*>(in->pThisGlbBuffer);
    const GLB_DYN_BUFFERS* d = in->pGlbDynBuffers;
    if (!b || !b->pstGlbVars || !b->pusCacheImage || !b->pusMedianImage ||
        !b->pusCacheImageAddress || !b->pusDiffImgSub || !b->pusRowCache || !b->puiEachColSum ||
        b->uiImagePixels < static_cast<size_t>(W) * H || !d || !d->pusExpandImgTemp ||
        d->uiExpandImgTempBytes < static_cast<size_t>(W + 2) * (H + 2) * sizeof(uint16_t))
        return nullptr;
    return b;
}

// Medians of pixels [x0, x0 + count) of one row over the frames: eight pixels at a time through
// the lane set L (for 2 and 4 frames the lower middle value), the rest one at a time (the upper
// one).
template <class L, int N>
void medianRowN(uint16_t* const* f, int n, size_t o, int count, uint16_t* out) {
    using V = typename L::type;
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        V r;
        // A frame count known at compile time selects a fixed median network.
        if constexpr (N >= 2 && N <= 10) {
            V g[N];
            for (int k = 0; k < N; ++k)
                g[k] = L::load(f[k] + o + x);
            if constexpr (N == 2)
                r = IP_FindMedian2_SIMD<L>(g);
            else if constexpr (N == 3)
                r = IP_FindMedian3_SIMD<L>(g);
            else if constexpr (N == 4)
                r = IP_FindMedian4_SIMD<L>(g);
            else if constexpr (N == 5)
                r = IP_FindMedian5_SIMD<L>(g);
            else if constexpr (N == 6)
                r = IP_FindMedian6_SIMD<L>(g);
            else if constexpr (N == 7)
                r = IP_FindMedian7_SIMD<L>(g);
            else if constexpr (N == 8)
                r = IP_FindMedian8_SIMD<L>(g);
            else if constexpr (N == 9)
                r = IP_FindMedian9_SIMD<L>(g);
            else
                r = IP_FindMedian10_SIMD<L>(g);
        } else {
            // Eight lanes per frame, each frame's eight pixels stored contiguously; the caller
            // clamps n to kMFCacheFrames, so this fits.
            uint16_t groups[8 * kMFCacheFrames];
            for (int k = 0; k < n; ++k)
                std::memcpy(groups + 8 * k, f[k] + o + x, 8 * sizeof(uint16_t));
            r = IP_BubbleSort_FindMin_Half_SIMD<L>(groups, n);
        }
        L::store(out + o + x, r);
    }
    // Leftover pixels past the last full group of eight.
    for (; x < count; ++x) {
        uint16_t s[kMFCacheFrames];
        for (int k = 0; k < n; ++k)
            s[k] = f[k][o + x];
        out[o + x] = IP_FindMedianN(s, n);
    }
}

// Turns the run-time frame count into a template argument so that 2..10 frames each get their own
// network. Any other count uses the generic sort path (N = 0).
template <class L>
void medianRow(uint16_t* const* f, int n, size_t o, int count, uint16_t* out) {
    switch (n) {
        case 2:
            medianRowN<L, 2>(f, n, o, count, out);
            break;
        case 3:
            medianRowN<L, 3>(f, n, o, count, out);
            break;
        case 4:
            medianRowN<L, 4>(f, n, o, count, out);
            break;
        case 5:
            medianRowN<L, 5>(f, n, o, count, out);
            break;
        case 6:
            medianRowN<L, 6>(f, n, o, count, out);
            break;
        case 7:
            medianRowN<L, 7>(f, n, o, count, out);
            break;
        case 8:
            medianRowN<L, 8>(f, n, o, count, out);
            break;
        case 9:
            medianRowN<L, 9>(f, n, o, count, out);
            break;
        case 10:
            medianRowN<L, 10>(f, n, o, count, out);
            break;
        default:
            medianRowN<L, 0>(f, n, o, count, out);
            break;
    }
}

}  // namespace

// Does nothing when the pixel count exceeds the allocated frames. Otherwise it zeroes the index's
// ten frames and restarts its ring position and frame count.
void MF_InitOnce(MF_Gloabl_Buffer_Pointer* b, int iImgIndex, uint32_t uiPixels) {
    if (!b || !b->pstGlbVars || !b->pusCacheImageAddress || uiPixels > b->uiImagePixels)
        return;
    const int idx = imageIndex(iImgIndex);
    for (int k = 0; k < kMFCacheFrames; ++k)
        std::memset(b->pusCacheImageAddress[idx * kMFCacheFrames + k], 0,
                    uiPixels * sizeof(uint16_t));
    MF_Global_Variables& v = *b->pstGlbVars;
    v.ucCurrCacheFrmIndex[idx] = 0;
    v.iHasCachedFrms[idx] = 0;
    v.uiCachePixels[idx] = uiPixels;
    v.bHasInitOnce[idx] = 1;
}

uint32_t MF_TemporalFilterByMedian(uint16_t* pusImage, const MFInputParas* in, int W, int H,
                                   RECT16S rsROIRect, int iImgIndex, int iFrames, int iThMotion,
                                   int iSkipValueMin) {
    MF_Gloabl_Buffer_Pointer* b = usable(pusImage, in, W, H);
    if (!b)
        return kMFNoCacheFrame;
    if (iFrames < 2)
        return kMFNotEnoughFrames;
    // A region spanning fewer than three columns or rows leaves the image unchanged and reports 0.
    if (rsROIRect.sXR - rsROIRect.sXL < 2 || rsROIRect.sYB - rsROIRect.sYT < 2)
        return 0;
    const int n = std::min(iFrames, kMFCacheFrames);
    const int idx = imageIndex(iImgIndex);
    // The n frames in use are the first n slots of this index's ring.
    uint16_t* const* frames = b->pusCacheImageAddress + idx * kMFCacheFrames;
    for (int k = 0; k < n; ++k)
        if (!frames[k])
            return kMFNoCacheFrame;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, W, H);
    // The 3 x 3 mean reads the difference one pixel around the region: the median is formed
    // there too, so no earlier frame's median leaks in.
    const int gx0 = std::max(roi.sXL - 1, 0), gx1 = std::min(roi.sXR + 1, W - 1);
    const int gy0 = std::max(roi.sYT - 1, 0), gy1 = std::min(roi.sYB + 1, H - 1);
    uint16_t* med = b->pusMedianImage;
    uint16_t* diff = b->pusDiffImgSub;
    // The scalar lane type is chosen by the execution options instead of the native SIMD type.
    const bool scalar = IF_GetExecOptions().bScalarLanes;
    // Bands split the widened row range; y0 and y1 are relative to gy0.
    IF_ForEachBand(gy1 - gy0 + 1, [&](int, int y0, int y1) {
        for (int y = gy0 + y0; y < gy0 + y1; ++y) {
            // Median and difference are stored at the image's own pixel offsets, so all three
            // buffers share one indexing.
            const size_t o = static_cast<size_t>(y) * W + gx0;
            const int count = gx1 - gx0 + 1;
            if (scalar)
                medianRow<QY_LanesU16x8_Scalar>(frames, n, o, count, med);
            else
                medianRow<QY_LanesU16x8_Native>(frames, n, o, count, med);
            for (int x = 0; x < count; ++x)
                diff[o + x] = static_cast<uint16_t>(std::abs(pusImage[o + x] - med[o + x]));
        }
    });
    uint32_t ok = IF_FAIL_INVALID_INPUT;
    // Replaces the difference with its 3 x 3 mean over the region. ok starts as a failure code, so
    // a call that never sets it counts as failed.
    IF_SubImgMeanFilter(diff, in->pGlbDynBuffers->pusExpandImgTemp, b->pusRowCache,
                        b->puiEachColSum, W, H, rsROIRect, &ok);
    if (ok != IF_SUCCESS)
        return 0;
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        for (int y = roi.sYT + y0; y < roi.sYT + y1; ++y) {
            const size_t row = static_cast<size_t>(y) * W;
            for (int x = roi.sXL; x <= roi.sXR; ++x) {
                const int dd = diff[row + x];
                // With threshold 50: dd 0 and dd 51 are skipped, while dd 30 is replaced by the
                // median. With iSkipValueMin 1000, a pixel of 1200 is kept regardless of dd.
                if (dd <= 0 || dd > iThMotion ||
                    (iSkipValueMin >= 0 && pusImage[row + x] >= iSkipValueMin))
                    continue;
                pusImage[row + x] = med[row + x];
            }
        }
    });
    return 0;
}

void MF_ImageMedianFilter(uint16_t* pusImage, const MFInputParas* in, int W, int H,
                          RECT16S rsROIRect, int iImgIndex, int iDenoiseLevel, int iSkipValueMin) {
    MF_Gloabl_Buffer_Pointer* b = usable(pusImage, in, W, H);
    if (!b || iDenoiseLevel < 1 || rsROIRect.sXR - rsROIRect.sXL < 2 ||
        rsROIRect.sYB - rsROIRect.sYT < 2)
        return;
    const int idx = imageIndex(iImgIndex);
    const int level = std::min(iDenoiseLevel, 5);
    // Level is clamped to 1..5, and out-of-range indices map to 0, so t stays within 0..14.
    const int t = (level - 1) * 3 + idx;
    MF_Global_Variables& v = *b->pstGlbVars;
    // The configured frame count is held to 1..10.
    const int nSet = std::max(1, std::min<int>(v.ucSetCacheImgFrms[t], kMFCacheFrames));
    int th = v.usMFThMotionMin[t];
    if (idx == 0) {
        // Millimetres to depth units, truncated; a unit too small to divide by keeps 65535.
        const float u = in->fUnitOfDepthMM;
        // For example, 50 mm with a unit of 0.25 mm gives 200 depth units; a unit of 0 or below
        // gives 65535.
        const float q = u > 0.0f ? static_cast<float>(th) / u : 65535.0f;
        th = q < 65535.0f ? static_cast<int>(q) : 65535;
    }
    const uint32_t N = static_cast<uint32_t>(W) * H;
    // The cache restarts on the first use after allocation and whenever the image size changes.
    if (!v.bHasInitOnce[idx] || v.uiCachePixels[idx] != N)
        MF_InitOnce(b, idx, N);
    uint8_t& cur = v.ucCurrCacheFrmIndex[idx];
    // The modulo keeps the slot inside this index's ten frames even if cur came from a larger
    // earlier set size.
    std::memcpy(b->pusCacheImageAddress[idx * kMFCacheFrames + cur % kMFCacheFrames], pusImage,
                N * sizeof(uint16_t));
    // With nSet 5, successive frames go to slots 0, 1, 2, 3, 4, 0, and so on.
    cur = static_cast<uint8_t>((cur + 1) % nSet);
    v.iHasCachedFrms[idx] = std::min(v.iHasCachedFrms[idx] + 1, kMFCacheFrames);
    // The first frame after a restart gives n = 1, so it is only cached. Filtering starts from the
    // second frame on.
    const int n = std::min(v.iHasCachedFrms[idx], nSet);
    if (n <= 1)
        return;
    // The return code is dropped; every failure path leaves the image unchanged.
    MF_TemporalFilterByMedian(pusImage, in, W, H, rsROIRect, idx, n, th, iSkipValueMin);
}

// Its row in the module table.
extern const PP_MODULE_DESC kPPModuleMF = PP_MODULE_ROW(
    MF, MF_Gloabl_Buffer_Pointer,
    [](const PP_DYNPARA& d, bool) { return PP_TemporalMethodOn(d, PP_TDENOISE_METHOD_MF); },
    MF_AllocateDynGlbBuffers(static_cast<MF_Gloabl_Buffer_Pointer*>(p), w, h));

}  // namespace NAMESPACE_PP
