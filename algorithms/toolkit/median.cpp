// Median filters: IF_ImageMedianFilter, _PP, _SelectedNear and _INT3X3.
//
// Every filter reads from a replicate-expanded copy of the image (so results never depend on
// pixels already written) and splits the region's rows into contiguous bands, one per thread.
// Within a row the first 8 * floor(width / 8) columns go through the eight-lane networks, the
// rest through the per-pixel networks.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaMedianAvx2.h"
#include "qyaMedianNetworks.h"
#include "qyaToolkitExec.h"

namespace {

// Scratch of the calling thread, kept between calls so that a filter run on every frame needs no
// heap once it has seen its largest image; null when it cannot grow. Freed when the thread ends.
template <class T>
T* threadScratch(size_t n) {
    thread_local std::unique_ptr<T[]> buf;
    thread_local size_t cap = 0;
    if (n > cap) {
        buf.reset(new (std::nothrow) T[n]);
        cap = buf ? n : 0;
    }
    return buf.get();
}

struct MedianJob {
    const uint16_t* src = nullptr;  // expanded copy
    int srcStride = 0;
    uint16_t* dst = nullptr;  // the caller's image
    int dstStride = 0;
    RECT16S roi{};               // region in image coordinates
    int shiftX = 0, shiftY = 0;  // region origin in the copy minus region origin in the image
    const int* off = nullptr;    // ellipse offsets against srcStride
    int n = 0;                   // sample count
    int thSelected = -1;         // >= 0: keep the input where |input - median| > threshold
    uint16_t* gather = nullptr;  // per band: 8 * n group values, then n pixel values
    int gatherPerBand = 0;       // uint16 elements per band
    bool avx2 = false;           // sixteen AVX2 lanes first, then eight, then one at a time
};

// The samples loaded straight into registers (a loop over a local array keeps them on the
// stack, which costs as much as the network itself for small N).
template <class L, int N, size_t... I>
inline typename L::type laneNetAt(const uint16_t* s, const int* off, std::index_sequence<I...>) {
    const typename L::type g[N] = {L::load(s + off[I])...};
    return IP_FindMedianLanes<L, N>(g);
}

// N = 0 stands for "any count": the partial selection sort with the gather buffers.
template <class L, int N>
void medianBand(const MedianJob& j, int band, int rowBegin, int rowEnd) {
    using V = typename L::type;
    const int width = j.roi.sXR - j.roi.sXL + 1;
    const int width8 = width & ~7;
    const int n = N > 0 ? N : j.n;
    uint16_t* groups = j.gather + static_cast<size_t>(band) * j.gatherPerBand;
    uint16_t* samples = groups + 8 * n;
    for (int ry = rowBegin; ry < rowEnd; ++ry) {
        const int y = j.roi.sYT + ry;
        const uint16_t* s =
            j.src + static_cast<size_t>(y + j.shiftY) * j.srcStride + j.roi.sXL + j.shiftX;
        uint16_t* d = j.dst + static_cast<size_t>(y) * j.dstStride + j.roi.sXL;
        int x = 0;
#if defined(QY_TOOLKIT_AVX2)
        // Same networks over sixteen lanes; the eight-lane and per-pixel parts keep their
        // columns, so the lower/upper middle split of N = 2 and 4 stays where it was.
        if (j.avx2 && j.thSelected < 0)
            x = IF_MedianRowAvx2(s, j.off, n, width8, d);
#endif
        for (; x < width8; x += 8) {
            V m;
            if constexpr (N > 0) {
                m = laneNetAt<L, N>(s + x, j.off, std::make_index_sequence<N>{});
            } else {
                for (int k = 0; k < n; ++k)
                    L::store(groups + 8 * k, L::load(s + x + j.off[k]));
                m = IP_BubbleSort_FindMin_Half_SIMD<L>(groups, n);
            }
            if (j.thSelected < 0) {
                L::store(d + x, m);
            } else {
                uint16_t med[8];
                L::store(med, m);
                for (int i = 0; i < 8; ++i) {
                    const int in = s[x + i];
                    d[x + i] =
                        static_cast<uint16_t>(std::abs(in - med[i]) <= j.thSelected ? med[i] : in);
                }
            }
        }
        for (; x < width; ++x) {
            for (int k = 0; k < n; ++k)
                samples[k] = s[x + j.off[k]];
            const uint16_t med = IP_FindMedianN(samples, n);
            if (j.thSelected < 0 || std::abs(static_cast<int>(s[x]) - med) <= j.thSelected)
                d[x] = med;
        }
    }
}

template <class L, int N>
void runBands(const MedianJob& j, int bands) {
    const int rows = j.roi.sYB - j.roi.sYT + 1;
    IF_ForEachBand(rows, bands,
                   [&](int band, int begin, int end) { medianBand<L, N>(j, band, begin, end); });
}

template <class L>
void runMedian(const MedianJob& j, int bands) {
    switch (j.n) {
        case 2:
            runBands<L, 2>(j, bands);
            break;
        case 3:
            runBands<L, 3>(j, bands);
            break;
        case 4:
            runBands<L, 4>(j, bands);
            break;
        case 5:
            runBands<L, 5>(j, bands);
            break;
        case 6:
            runBands<L, 6>(j, bands);
            break;
        case 7:
            runBands<L, 7>(j, bands);
            break;
        case 8:
            runBands<L, 8>(j, bands);
            break;
        case 9:
            runBands<L, 9>(j, bands);
            break;
        case 10:
            runBands<L, 10>(j, bands);
            break;
        case 11:
            runBands<L, 11>(j, bands);
            break;
        case 13:
            runBands<L, 13>(j, bands);
            break;
        default:
            runBands<L, 0>(j, bands);
            break;
    }
}

// Window and region after the common checks.
struct MedianGeometry {
    int winW = 0, winH = 0, rW = 0, rH = 0;
    RECT16S roi{};
    int expW = 0, expH = 0;
};

// kRun: filter with *g. Otherwise the image stays unchanged and the value is the filter's
// result: IF_MEDIAN_OK when there is nothing to filter, IF_MEDIAN_FAIL_INPUT for no image.
constexpr int kRun = -1;

int medianGeometry(const void* image, int w, int h, RECT16S roi, int winW, int winH,
                   MedianGeometry* g) {
    if (image == nullptr || w < 1 || h < 1)
        return IF_MEDIAN_FAIL_INPUT;
    if (winW < 1 || winH < 1)
        return IF_MEDIAN_OK;
    IF_GetLimitedFilterWinSize(&winW, &winH, IF_FILTER_WIN_SIZE_MAX);
    if (winW * winH < 2)
        return IF_MEDIAN_OK;
    // The fit test looks at the region as given, before normalisation.
    if (roi.sXR - roi.sXL + 1 < winW || roi.sYB - roi.sYT + 1 < winH)
        return IF_MEDIAN_OK;
    g->winW = winW;
    g->winH = winH;
    g->rW = winW >> 1;
    g->rH = winH >> 1;
    g->roi = IF_NormalizeROIRect(roi, w, h);
    g->expW = w + winW - 1;
    g->expH = h + winH - 1;
    return kRun;
}

int ellipse(const MedianGeometry& g, int* off) {
    int n = 0;
    IF_CalcCoorShiftInFilterWin_Ellipse(off, &n, g.expW, g.rW, g.rH, g.winW, g.winH);
    return n;
}

void filterWith(uint16_t* img, int w, int h, const MedianGeometry& g, uint16_t* expImg,
                const int* off, int n, uint16_t* gather, int bands, int thSelected) {
    IP_ExpandImageIn2Out(img, w, h, expImg, g.expW, g.expH);
    MedianJob j;
    j.src = expImg;
    j.srcStride = g.expW;
    j.dst = img;
    j.dstStride = w;
    j.roi = g.roi;
    j.shiftX = g.rW;
    j.shiftY = g.rH;
    j.off = off;
    j.n = n;
    j.thSelected = thSelected;
    j.gather = gather;
    j.gatherPerBand = 9 * n;
    const IF_ExecOptions opt = IF_GetExecOptions();
    j.avx2 = !opt.bScalarLanes && !opt.bNarrowLanes && IF_HasAvx2Lanes();
    if (opt.bScalarLanes)
        runMedian<QY_LanesU16x8_Scalar>(j, bands);
    else
        runMedian<QY_LanesU16x8_Native>(j, bands);
}

// Bands that fit into iBytes of gather space with n samples per window (at least 1 needed).
int bandsFitting(size_t bytes, int n) {
    const size_t perBand = sizeof(uint16_t) * 9 * static_cast<size_t>(n);
    return static_cast<int>(
        std::min<size_t>(bytes / perBand, static_cast<size_t>(IF_GetThreadNum())));
}

int borrowedMedian(uint16_t* img, const FLAG_PIXEL* flag, const IF_PP_SCRATCH* buf, int w, int h,
                    RECT16S roi, int winW, int winH, int thSelected) {
    MedianGeometry g;
    const int geo = medianGeometry(img, w, h, roi, winW, winH, &g);
    if (geo != kRun)
        return geo;
    const bool selected = thSelected >= 0;
    if (selected && flag == nullptr)
        return IF_MEDIAN_FAIL_INPUT;
    if (selected && thSelected < 1)
        return IF_MEDIAN_OK;
    if (buf == nullptr)
        return IF_MEDIAN_FAIL_MEMORY;
    const size_t expBytes = sizeof(uint16_t) * static_cast<size_t>(g.expW) * g.expH;
    if (buf->pusExpandImgTemp == nullptr || buf->uiExpandImgTempBytes < expBytes)
        return IF_MEDIAN_FAIL_MEMORY;

    int localOff[IF_FILTER_WIN_SIZE_MAX];
    const int n = ellipse(g, localOff);
    const size_t offBytes = sizeof(int) * static_cast<size_t>(n);
    int* off = nullptr;
    uint16_t* gather = nullptr;
    size_t gatherBytes = 0;
    if (!selected) {
        if (buf->pucConfidenceTemp == nullptr || buf->uiConfidenceTempBytes < offBytes)
            return IF_MEDIAN_FAIL_MEMORY;
        if (buf->pcPointCloudTemp == nullptr)
            return IF_MEDIAN_FAIL_MEMORY;
        off = reinterpret_cast<int*>(buf->pucConfidenceTemp);
        gather = reinterpret_cast<uint16_t*>(buf->pcPointCloudTemp);
        gatherBytes = buf->uiPointCloudTempBytes;
    } else {
        if (buf->pusTemp == nullptr || buf->uiTempBytes < offBytes)
            return IF_MEDIAN_FAIL_MEMORY;
        off = reinterpret_cast<int*>(buf->pusTemp);
        gather = buf->pusTemp + offBytes / sizeof(uint16_t);
        gatherBytes = buf->uiTempBytes - offBytes;
    }
    const int bands = bandsFitting(gatherBytes, n);
    if (bands < 1)
        return IF_MEDIAN_FAIL_MEMORY;
    std::copy(localOff, localOff + n, off);
    filterWith(img, w, h, g, buf->pusExpandImgTemp, off, n, gather, bands, thSelected);
    return IF_MEDIAN_OK;
}

}  // namespace

bool IF_HasAvx2Lanes() {
#if defined(QY_TOOLKIT_AVX2)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

#if !defined(QY_TOOLKIT_AVX2)
// Builds without the AVX2 unit (AArch64 and others) do no column on sixteen lanes, so the
// callers, which ask IF_HasAvx2Lanes() first, still link there.
int IF_MedianRowAvx2(const uint16_t*, const int*, int, int, uint16_t*) {
    return 0;
}
int IF_MedianLanesAvx2(const uint16_t*, int, uint16_t*) {
    return 0;
}
int IF_MedianInt3x3RowAvx2(const int32_t*, int, int, int32_t*) {
    return 0;
}
#endif

int IF_ImageMedianFilter(uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                         int iFilterWinW, int iFilterWinH) {
    MedianGeometry g;
    const int geo = medianGeometry(pusImage, iWidth, iHeight, rsROIRect, iFilterWinW, iFilterWinH,
                                   &g);
    if (geo != kRun)
        return geo;
    int off[IF_FILTER_WIN_SIZE_MAX];
    const int n = ellipse(g, off);
    const int bands = IF_GetThreadNum();
    const size_t expLen = static_cast<size_t>(g.expW) * g.expH;
    const size_t gatherLen = static_cast<size_t>(bands) * 9 * n;
    uint16_t* scratch = threadScratch<uint16_t>(expLen + gatherLen);
    if (!scratch)
        return IF_MEDIAN_FAIL_MEMORY;
    filterWith(pusImage, iWidth, iHeight, g, scratch, off, n, scratch + expLen, bands, -1);
    return IF_MEDIAN_OK;
}

int IF_ImageMedianFilter_PP(uint16_t* pusImage, const IF_PP_SCRATCH* pGlbDynBufffer, int iWidth,
                            int iHeight, RECT16S rsROIRect, int iFilterWinW, int iFilterWinH) {
    return borrowedMedian(pusImage, nullptr, pGlbDynBufffer, iWidth, iHeight, rsROIRect,
                          iFilterWinW, iFilterWinH, -1);
}

int IF_ImageMedianFilter_SelectedNear(uint16_t* pusImage, const FLAG_PIXEL* pucFlag,
                                      const IF_PP_SCRATCH* pGlbDynBufffer, int iWidth, int iHeight,
                                      RECT16S rsROIRect, int iFilterWinW, int iFilterWinH,
                                      int iThSelected) {
    // A threshold below 1 means "never replace": leave the image as it is.
    if (iThSelected < 1)
        return IF_MEDIAN_OK;
    return borrowedMedian(pusImage, pucFlag, pGlbDynBufffer, iWidth, iHeight, rsROIRect,
                          iFilterWinW, iFilterWinH, iThSelected);
}

// ---------------------------------------------------------------------------------------------
// int32, 3 x 3 cross
// ---------------------------------------------------------------------------------------------

namespace {

template <class L>
void int3x3Band(const int32_t* src, int srcStride, int32_t* dst, int dstStride, RECT16S roi,
                int rowBegin, int rowEnd, bool avx2) {
    using V = typename L::type;
    const int width = roi.sXR - roi.sXL + 1;
    const int width4 = width & ~3;
    const int off[5] = {-srcStride, -1, 0, 1, srcStride};
    for (int ry = rowBegin; ry < rowEnd; ++ry) {
        const int y = roi.sYT + ry;
        const int32_t* s = src + static_cast<size_t>(y + 1) * srcStride + roi.sXL + 1;
        int32_t* d = dst + static_cast<size_t>(y) * dstStride + roi.sXL;
        // Eight AVX2 lanes first where the processor has them (the same network, so the same
        // values), then four, then one at a time.
        int x = avx2 ? IF_MedianInt3x3RowAvx2(s, srcStride, width, d) : 0;
        for (; x < width4; x += 4) {
            V g[5];
            for (int k = 0; k < 5; ++k)
                g[k] = L::load(s + x + off[k]);
            L::store(d + x, IP_FindMedian5_SIMD_INT<L>(g));
        }
        for (; x < width; ++x) {
            int32_t v[5];
            for (int k = 0; k < 5; ++k)
                v[k] = s[x + off[k]];
            IP_FindMedian5<int32_t>(v);
            d[x] = v[2];
        }
    }
}

}  // namespace

int IF_ImageMedianFilter_INT3X3(int32_t* piImage, int iWidth, int iHeight, RECT16S rsROIRect) {
    if (piImage == nullptr || iWidth < 1 || iHeight < 1)
        return IF_MEDIAN_FAIL_INPUT;
    if (rsROIRect.sXR - rsROIRect.sXL < 2 || rsROIRect.sYB - rsROIRect.sYT < 2)
        return IF_MEDIAN_OK;
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, iWidth, iHeight);
    const int expW = iWidth + 2, expH = iHeight + 2;
    int32_t* exp = threadScratch<int32_t>(static_cast<size_t>(expW) * expH);
    if (!exp)
        return IF_MEDIAN_FAIL_MEMORY;
    IP_ExpandImageIn2Out(piImage, iWidth, iHeight, exp, expW, expH);
    const IF_ExecOptions opt = IF_GetExecOptions();
    const bool scalar = opt.bScalarLanes;
    const bool avx2 = !opt.bScalarLanes && !opt.bNarrowLanes && IF_HasAvx2Lanes();
    IF_ForEachBand(roi.sYB - roi.sYT + 1, IF_GetThreadNum(), [&](int, int b, int e) {
        if (scalar)
            int3x3Band<QY_LanesI32x4_Scalar>(exp, expW, piImage, iWidth, roi, b, e, false);
        else
            int3x3Band<QY_LanesI32x4_Native>(exp, expW, piImage, iWidth, roi, b, e, avx2);
    });
    return IF_MEDIAN_OK;
}
