#include "modules/ae/auto_exposure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "common/image_ops.h"
#include "common/module_links.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {

constexpr int32_t kBlockSensorPixels = 40;  // block edge in sensor pixels
constexpr uint16_t kGrayTarget = 400;       // gray level the gray variant aims at
constexpr int32_t kPhaseMidLevel = 2048;    // phase code of zero signal
constexpr int32_t kMinReportUS = 20;        // smaller changes are not reported
constexpr uint8_t kAbnormalBit = 0x02;      // FLAG_PIXEL bit 1: skipped by the block statistics

AE_GLB_BUFFERS* blockOf(void* p) {
    return MOD_Block<AE_GLB_BUFFERS>(p);
}

// Whether [p, p + n) (elements of T) and [q, q + m) (uint16) share a byte.
template <class T>
bool overlaps(const T* p, size_t n, const uint16_t* q, size_t m) {
    if (!p || !q)
        return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(q);
    return a < b + m * sizeof(uint16_t) && b < a + n * sizeof(T);
}

bool sizeOk(uint16_t w, uint16_t h) {
    // 16-bit arithmetic: a size of 0 wraps and fails too.
    return static_cast<uint16_t>(w - 1) < 640 && static_cast<uint16_t>(h - 1) < 480;
}

int32_t readStep(uint8_t s) {
    return s == 0 ? 32 : s;  // the read-out's encoding: 0 is a step of 32
}

// Runs fn(begin, end) over [0, iGroups) groups of eight pixels in contiguous bands, then
// fn(8 * groups, iLen) for the rest on the calling thread (the pixel ranges passed are pixels).
template <class Fn>
void forEachPixelGroups(int iLen, Fn&& fn) {
    const int groups = iLen / 8;
    IF_ForEachBand(groups, [&](int, int b, int e) { fn(b * 8, e * 8); });
    if (groups * 8 < iLen)
        fn(groups * 8, iLen);
}

// Exact sums over the unflagged pixels of a rectangle. Integer sums of at most 1600 x 65535^2
// are exact in double too, so the statistics equal the toolkit's double sums in any order.
struct BlockSums {
    uint64_t sum = 0, sum2 = 0, count = 0;
};

template <bool kSquares>
BlockSums blockSums(const uint16_t* img, const FLAG_PIXEL* flag, int W, RECT16S r) {
    BlockSums s;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        const uint16_t* row = img + size_t(y) * W;
        const FLAG_PIXEL* frow = flag + size_t(y) * W;
        uint64_t sum = 0, sum2 = 0;
        uint32_t count = 0;
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const uint32_t keep = (frow[x].ucFlagValue & kAbnormalBit) ? 0u : 1u;
            const uint32_t v = row[x] * keep;
            sum += v;
            if (kSquares)
                sum2 += uint64_t(v) * v;
            count += keep;
        }
        s.sum += sum;
        s.sum2 += sum2;
        s.count += count;
    }
    return s;
}

// As the toolkit's selected mean: float(sum / max(n, 1)).
float meanOf(const BlockSums& s) {
    return static_cast<float>(static_cast<double>(s.sum) /
                              static_cast<double>(std::max<uint64_t>(s.count, 1)));
}
// As the toolkit's selected std: m = float(sum / n), sqrt(sum2 / n - m^2).
float stdOf(const BlockSums& s) {
    const double n = static_cast<double>(std::max<uint64_t>(s.count, 1));
    const float m = static_cast<float>(static_cast<double>(s.sum) / n);
    const double var = static_cast<double>(s.sum2) / n - static_cast<double>(m) * m;
    return static_cast<float>(std::sqrt(std::max(var, 0.0)));
}

uint16_t truncMean(float m) {
    return m >= 65535.0f ? 65535 : static_cast<uint16_t>(m);
}

// Whether the stored layout lies inside a W x H image.
bool layoutFits(const AE_GLBVAR* v, int W, int H) {
    return v->iBlockStartX >= 0 && v->iBlockStartY >= 0 && v->iBlockWidth >= 1 &&
           v->iBlockHeight >= 1 && v->iBlockNumX >= 1 && v->iBlockNumY >= 1 &&
           int64_t(v->iBlockNumX) * v->iBlockNumY <= kAEMaxBlocks &&
           v->iBlockStartX + int64_t(v->iBlockNumX) * v->iBlockWidth <= W &&
           v->iBlockStartY + int64_t(v->iBlockNumY) * v->iBlockHeight <= H;
}

// Steps 1-4 shared by both next-time rules.
BBOOL nextTime(AE_INTFILTER* f, uint16_t t, BBOOL over, uint32_t level, uint16_t target,
               uint16_t* next) {
    uint32_t n;
    if (over) {
        n = static_cast<uint32_t>(static_cast<float>(t) * 0.6f);
    } else {
        // 32 bits: 2000 µs x 4095 fits; in 16 bits a dark scene wrapped to a short time. The
        // clamp to the longest time before quantising keeps the quantiser from wrapping too.
        n = uint32_t(std::max<uint16_t>(t, kAEMinIntTimeUS)) * target /
            std::max<uint32_t>(level, 1);
        n = std::min<uint32_t>(n, kAEMaxIntTimeUS);
    }
    const BBOOL low = static_cast<float>(t) * 0.39999998f < 50.0f ? 1 : 0;
    const uint16_t limited = AE_LimitIntTime(n, low);
    const uint16_t smooth = AE_FilterIntTime(f, limited);
    if (std::abs(int32_t(smooth) - int32_t(t)) <= kMinReportUS)
        return 0;
    *next = smooth;
    return 1;
}

uint32_t checkCommon(const void* buffer, const FLAG_PIXEL* flag, uint16_t w, uint16_t h) {
    uint32_t r = 0;
    if (!buffer)
        r |= AE_FAIL_INVALID_THIS_GLB_BUFFER;
    if (!flag)
        r |= AE_FAIL_INVALID_INPUT_IMG;
    if (!sizeOk(w, h))
        r |= AE_FAIL_INVALID_INSIZE;
    return r;
}

// The tables and (phase variant) the mean image the adjustment needs.
bool tablesOk(const AE_GLB_BUFFERS* b, bool needMean) {
    return b->pusBlksMean && b->pfBlksStd && (!needMean || b->pusPhaseMeanImg);
}

// The block whose value is largest (the last one on ties).
template <class T>
int argMaxLast(const T* values, int n) {
    int best = 0;
    for (int k = 1; k < n; ++k) {
        if (values[k] >= values[best])
            best = k;
    }
    return best;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Checks and layout
// ---------------------------------------------------------------------------------------------

uint32_t AE_CheckInParas_Phase(const AE_INPARAS_PHASE* p, uint32_t* abn) {
    if (!p)
        return AE_FAIL_INVALID_INPARA;
    uint32_t r = checkCommon(p->pThisGlbBuffer, p->pstFlag, p->usWidth, p->usHeight);
    for (const uint16_t* ph : p->pusPhases) {
        if (!ph)
            r |= AE_FAIL_INVALID_IN_PHASE_IMG;
    }
    if (!p->pusAmp)
        r |= AE_FAIL_INVALID_IN_AMP_IMG;
    if (!p->pGlbBuffer_BP && abn)
        *abn |= AE_ABNORMAL_INVALID_GLB_BUFFER_BP;
    // Every output pixel must find its phase pixel inside the phase images.
    const size_t N = size_t(p->usWidth) * p->usHeight;
    if (!p->piOut2PhaseCoorMap && N * (p->bDigitalBinning ? 2 : 1) > p->uiPhasePixels)
        r |= AE_FAIL_INVALID_INSIZE;
    return r;
}

uint32_t AE_CheckInParas_Gray(const AE_INPARAS_GRAY* p) {
    if (!p)
        return AE_FAIL_INVALID_INPARA;
    uint32_t r = checkCommon(p->pThisGlbBuffer, p->pstFlag, p->usWidth, p->usHeight);
    if (!p->pusGray)
        r |= AE_FAIL_INVALID_IN_GRAY_IMG;
    return r;
}

uint32_t AE_InitEachFrame_Phase(const AE_INPARAS_PHASE* p, uint32_t* abn) {
    return AE_CheckInParas_Phase(p, abn);
}

uint32_t AE_InitEachFrame_Gray(const AE_INPARAS_GRAY* p) {
    return AE_CheckInParas_Gray(p);
}

BBOOL AE_IsRoiChanged(const RECT16S* a, const RECT16S* b) {
    return a->sXL != b->sXL || a->sYT != b->sYT || a->sXR != b->sXR || a->sYB != b->sYB ? 1 : 0;
}

uint32_t AE_SetBlock(AE_GLBVAR* v, const GLB_WORK_SENSOR_STATUS* s, int W, int H, uint32_t* abn) {
    int32_t sx = readStep(s->ucPixelLowResoStepX), sy = readStep(s->ucPixelLowResoStepY);
    switch (s->ePixelBinningMode) {
        case CORR_PIXEL_BINNING_1x2:
            sx *= 2;
            break;
        case CORR_PIXEL_BINNING_2x1:
            sy *= 2;
            break;
        case CORR_PIXEL_BINNING_2x2:
            sx *= 2;
            sy *= 2;
            break;
        case CORR_PIXEL_BINNING_4x4:
            sx *= 4;
            sy *= 4;
            break;
        default:
            break;
    }
    int32_t bw = std::max(kBlockSensorPixels / sx, 1);
    int32_t bh = std::max(kBlockSensorPixels / sy, 1);
    const RECT16S& r = v->rsAERoiRect;
    int32_t x0 = std::max<int32_t>(std::min(r.sXL, r.sXR), 0);
    int32_t x1 = std::max<int32_t>(std::max(r.sXL, r.sXR), 0);
    int32_t y0 = std::max<int32_t>(std::min(r.sYT, r.sYB), 0);
    int32_t y1 = std::max<int32_t>(std::max(r.sYT, r.sYB), 0);
    x1 = std::min(x1, W - 1);
    y1 = std::min(y1, H - 1);
    if (x0 > W - 1 || y0 > H - 1 || x0 >= x1 || y0 >= y1) {
        x0 = 0;
        y0 = 0;
        x1 = W - 1;
        y1 = H - 1;
        if (abn)
            *abn |= AE_ABNORMAL_INVALID_ROI_INSIZE;
    }
    const int32_t winW = x1 - x0 + 1, winH = y1 - y0 + 1;
    bh = std::min(bh, winH);
    bw = std::min(bw, winW);
    if (bw < 1 || bh < 1)
        return AE_FAIL_INVALID_BLOCK_SIZE;
    const int32_t numY = winH / bh, numX = winW / bw;
    // The tables hold kAEMaxBlocks entries: unusual read-out steps give layouts too fine for
    // them, which are refused rather than written past the tables.
    if (numX < 1 || numY < 1 || int64_t(numX) * numY > kAEMaxBlocks)
        return AE_FAIL_INVALID_BLOCK_NUM;
    const int32_t startY = y0 + ((winH - numY * bh) >> 1);
    const int32_t startX = x0 + ((winW - numX * bw) >> 1);
    if (startX < 0 || startY < 0)
        return AE_FAIL_INVALID_BLOCK_START;
    v->iBlockStartX = startX;
    v->iBlockStartY = startY;
    v->iBlockWidth = bw;
    v->iBlockHeight = bh;
    v->iBlockNumX = numX;
    v->iBlockNumY = numY;
    return AE_SUCCESS;
}

uint32_t AE_InitOnce(AE_GLBVAR* v, const GLB_WORK_SENSOR_STATUS* s, int W, int H, uint32_t* abn) {
    // A layout made for a larger image is made again rather than read outside this one.
    if (!v->bEnableInitOnce && v->bHasSetBlock &&
        !AE_IsRoiChanged(&v->rsAERoiRect, &v->rsAERoiRect_Pre) && layoutFits(v, W, H))
        return AE_SUCCESS;
    const uint32_t r = AE_SetBlock(v, s, W, H, abn);
    if (r != AE_SUCCESS)
        return r;
    v->rsAERoiRect_Pre = v->rsAERoiRect;
    v->bHasSetBlock = 1;
    v->bEnableInitOnce = 0;
    return AE_SUCCESS;
}

RECT16S AE_GetBlockRect(const AE_GLBVAR* v, int k) {
    const int r = k / v->iBlockNumX, c = k % v->iBlockNumX;
    RECT16S rect;
    rect.sXL = static_cast<int16_t>(v->iBlockStartX + c * v->iBlockWidth);
    rect.sXR = static_cast<int16_t>(v->iBlockStartX + (c + 1) * v->iBlockWidth - 1);
    rect.sYT = static_cast<int16_t>(v->iBlockStartY + r * v->iBlockHeight);
    rect.sYB = static_cast<int16_t>(v->iBlockStartY + (r + 1) * v->iBlockHeight - 1);
    return rect;
}

// ---------------------------------------------------------------------------------------------
// Image steps
// ---------------------------------------------------------------------------------------------

BBOOL AE_IsOverExpose(const uint16_t* img, int W, RECT16S r, int mean, int thres) {
    const int rows = r.sYB - r.sYT + 1, cols = r.sXR - r.sXL + 1;
    if (!img || rows < 1 || cols < 1)
        return 0;
    std::atomic<int64_t> total{0};
    IF_ForEachBand(rows, [&](int, int b, int e) {
        int64_t count = 0;
        for (int y = r.sYT + b; y < r.sYT + e; ++y) {
            const uint16_t* row = img + size_t(y) * W;
            for (int x = r.sXL; x <= r.sXR; ++x)
                count += std::abs(int(row[x]) - mean) > thres ? 1 : 0;
        }
        total += count;
    });
    return static_cast<float>(total.load()) > 0.01f * static_cast<float>(rows * cols) ? 1 : 0;
}

void AE_CalcPhaseMeanImg(const AE_INPARAS_PHASE* p, uint16_t* mean) {
    const int N = int(p->usWidth) * p->usHeight;
    const uint16_t *p0 = p->pusPhases[0], *p1 = p->pusPhases[1], *p2 = p->pusPhases[2],
                   *p3 = p->pusPhases[3];
    const int32_t* map = p->piOut2PhaseCoorMap;
    const size_t step = p->bDigitalBinning ? 2 : 1;
    const uint32_t lim = p->uiPhasePixels;
    forEachPixelGroups(N, [&](int b, int e) {
        for (int i = b; i < e; ++i) {
            size_t s = size_t(i) * step;
            if (map) {
                s = static_cast<uint32_t>(map[i]);
                if (s >= lim) {
                    mean[i] = 0;
                    continue;
                }
            }
            // The four codes sum to at most 4 x 65535: the running sum saturates at 65535.
            const uint32_t sum = uint32_t(p0[s]) + p1[s] + p2[s] + p3[s];
            mean[i] = static_cast<uint16_t>(std::min<uint32_t>(sum, 65535) >> 2);
        }
    });
}

void AE_UpdatAbnormalFlag(const uint16_t* gray, const uint16_t* amp, FLAG_PIXEL* flag, int iLen,
                          int level, uint16_t contrast) {
    if (!gray || !amp || !flag)
        return;  // without an amplitude no pixel is abnormal
    forEachPixelGroups(iLen, [&](int b, int e) {
        for (int i = b; i < e; ++i) {
            const int64_t lim = int64_t(contrast) * amp[i];
            if (std::abs(int32_t(gray[i]) - level) > lim)
                flag[i].ucFlagValue = static_cast<uint8_t>(flag[i].ucFlagValue | kAbnormalBit);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Next integration time
// ---------------------------------------------------------------------------------------------

uint16_t AE_LimitIntTimeStep(uint32_t n) {
    // Nearest multiple of 50; callers pass at most 2000, so neither cast wraps.
    const uint16_t k = static_cast<uint16_t>(static_cast<float>(n) / 50.0f + 0.5f);
    return static_cast<uint16_t>(static_cast<float>(k) * 50.0f);
}

uint16_t AE_LimitIntTime(uint32_t n, BBOOL low) {
    const uint32_t q = low ? n : AE_LimitIntTimeStep(std::min<uint32_t>(n, kAEMaxIntTimeUS));
    return static_cast<uint16_t>(std::clamp<uint32_t>(q, kAEMinIntTimeUS, kAEMaxIntTimeUS));
}

uint16_t AE_FilterIntTime(AE_INTFILTER* f, uint16_t t) {
    if (t <= kAEMinIntTimeUS) {
        AE_InitFilterInfo(f);
        return kAEMinIntTimeUS;
    }
    f->iFilterIndex = (f->iFilterIndex + 1) % kAEFilterLen;
    if (f->iFilterIndex < 0)
        f->iFilterIndex = 0;
    f->usIntTimeList[f->iFilterIndex] = t;
    f->iFilterTotalFrms = std::min(f->iFilterTotalFrms + 1, kAEFilterLen);
    uint32_t sum = 0;
    for (int i = 0; i < f->iFilterTotalFrms; ++i)
        sum += f->usIntTimeList[i];
    return static_cast<uint16_t>(sum / uint32_t(f->iFilterTotalFrms));
}

BBOOL AE_AdjustPhase(AE_INTFILTER* f, uint16_t t, BBOOL over, uint32_t level, uint16_t target,
                     uint16_t* next) {
    return nextTime(f, t, over, level, target, next);
}

BBOOL AE_AdjustGray(AE_INTFILTER* f, uint16_t t, BBOOL over, uint32_t level, uint16_t* next) {
    return nextTime(f, t, over, level, kGrayTarget, next);
}

// ---------------------------------------------------------------------------------------------
// Variants
// ---------------------------------------------------------------------------------------------

uint32_t AE_AdjustExposureTimeOfPhase(const AE_INPARAS_PHASE* p, BBOOL* upd, uint16_t* next) {
    AE_GLB_BUFFERS* b = blockOf(p->pThisGlbBuffer);
    AE_GLBVAR* v = b->pstGlbVars;
    const int W = p->usWidth, H = p->usHeight;
    const size_t N = size_t(W) * H;
    uint16_t* mean = b->pusPhaseMeanImg;
    if (!tablesOk(b, true))
        return AE_FAIL_INVALID_ALLOCAT_BUFFER;
    // The mean image is written first: an image read afterwards must not live in its memory
    // (it borrows the slot-0 amplitude work image).
    bool shared = overlaps(p->pusAmp, N, mean, N);
    for (const uint16_t* ph : p->pusPhases)
        shared = shared || overlaps(ph, p->uiPhasePixels, mean, N);
    if (shared)
        return AE_FAIL_INVALID_ALLOCAT_BUFFER;
    AE_CalcPhaseMeanImg(p, mean);
    BP_RepairImageWhenOn(p->pGlbBuffer_BP, mean, p->usWidth, p->usHeight, p->stSensorStatus,
                         p->bThisWorkStatusChanged);
    // Mirrored like the amplitude, which the runner mirrors in place after its corrections.
    if (p->piOut2PhaseCoorMap)
        PRE_FlipImageItself(mean, W, H, p->stSensorStatus.ePixelMirrorMode);
    const int nb = v->iBlockNumX * v->iBlockNumY;
    IF_ForEachBand(v->iBlockNumY, [&](int, int rb, int re) {
        for (int k = rb * v->iBlockNumX; k < re * v->iBlockNumX; ++k) {
            const RECT16S r = AE_GetBlockRect(v, k);
            b->pfBlksStd[k] = stdOf(blockSums<true>(mean, p->pstFlag, W, r));
            b->pusBlksMean[k] = truncMean(meanOf(blockSums<false>(p->pusAmp, p->pstFlag, W, r)));
        }
    });
    const int kStd = argMaxLast(b->pfBlksStd, nb);
    int thres = v->usOverExposurePhaseThres;
    if (p->stSensorStatus.ePixelPhaseMode == CORR_PIXEL_PHASE_MODE_16)
        thres >>= 1;
    const BBOOL over = AE_IsOverExpose(mean, W, AE_GetBlockRect(v, kStd), kPhaseMidLevel, thres);
    const uint32_t level = std::max<uint32_t>(b->pusBlksMean[argMaxLast(b->pusBlksMean, nb)], 1);
    *upd = AE_AdjustPhase(&v->stIntTimeFilter_Phase, p->usCurrExposureTimeUS_Phase, over, level,
                          v->usOptimalAmpl, next);
    return AE_SUCCESS;
}

uint32_t AE_AdjustExposureTimeOfGray(const AE_INPARAS_GRAY* p, BBOOL* upd, uint16_t* next) {
    AE_GLB_BUFFERS* b = blockOf(p->pThisGlbBuffer);
    AE_GLBVAR* v = b->pstGlbVars;
    const int W = p->usWidth, H = p->usHeight;
    const size_t N = size_t(W) * H;
    if (!tablesOk(b, false))
        return AE_FAIL_INVALID_ALLOCAT_BUFFER;
    if (overlaps(p->pusGray, N, b->pusPhaseMeanImg, N) ||
        overlaps(p->pusAmp, N, b->pusPhaseMeanImg, N))
        return AE_FAIL_INVALID_ALLOCAT_BUFFER;
    const int level = p->eGrayValueMode != CORR_PIXEL_GRAYBG_MODE_NORMAL ? kPhaseMidLevel : 0;
    AE_UpdatAbnormalFlag(p->pusGray, p->pusAmp, p->pstFlag, int(N), level, v->usContrastThres);
    const int nb = v->iBlockNumX * v->iBlockNumY;
    IF_ForEachBand(v->iBlockNumY, [&](int, int rb, int re) {
        for (int k = rb * v->iBlockNumX; k < re * v->iBlockNumX; ++k)
            b->pusBlksMean[k] = truncMean(
                meanOf(blockSums<false>(p->pusGray, p->pstFlag, W, AE_GetBlockRect(v, k))));
    });
    const int kMax = argMaxLast(b->pusBlksMean, nb);
    const BBOOL over =
        AE_IsOverExpose(p->pusGray, W, AE_GetBlockRect(v, kMax), level, v->usOverExposureGrayThres);
    const uint32_t m = std::max<uint32_t>(std::abs(int32_t(b->pusBlksMean[kMax]) - level), 1);
    *upd = AE_AdjustGray(&v->stIntTimeFilter_Gray, p->usCurrExposureTimeUS_Gray, over, m, next);
    return AE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------

namespace {

// Steps 2-4 of both entries: current time, variables, switch, layout. Returns the word and sets
// *pbRun when the adjustment is to run.
template <class In>
uint32_t prepare(const In* p, uint16_t curr, uint16_t* next, bool* run, uint32_t* abn) {
    *run = false;
    *next = curr;
    AE_GLB_BUFFERS* b = blockOf(p->pThisGlbBuffer);
    AE_GLBVAR* v = b->pstGlbVars;
    if (!v)
        return AE_FAIL_INVALID_GLB_VARS_POINTER;
    if (!v->bEnableCorrect)
        return AE_SUCCESS;
    const uint32_t r = AE_InitOnce(v, &p->stSensorStatus, p->usWidth, p->usHeight, abn);
    *run = r == AE_SUCCESS;
    return r;
}

}  // namespace

uint32_t AE_AutoExposureTimeOfPhase(const AE_INPARAS_PHASE* p, BBOOL* upd, uint16_t* next) {
    if (!upd || !next)
        return AE_FAIL_INVALID_INPARA;
    *upd = 0;
    uint32_t abn = AE_NORMAL;
    uint32_t r = AE_InitEachFrame_Phase(p, &abn);
    if (r != AE_SUCCESS)
        return r;
    bool run = false;
    r = prepare(p, p->usCurrExposureTimeUS_Phase, next, &run, &abn);
    if (!run)
        return r;
    return AE_AdjustExposureTimeOfPhase(p, upd, next);
}

uint32_t AE_AutoExposureTimeOfGray(const AE_INPARAS_GRAY* p, BBOOL* upd, uint16_t* next) {
    if (!upd || !next)
        return AE_FAIL_INVALID_INPARA;
    *upd = 0;
    uint32_t r = AE_InitEachFrame_Gray(p);
    if (r != AE_SUCCESS)
        return r;
    bool run = false;
    uint32_t abn = AE_NORMAL;
    r = prepare(p, p->usCurrExposureTimeUS_Gray, next, &run, &abn);
    if (!run)
        return r;
    return AE_AdjustExposureTimeOfGray(p, upd, next);
}

}  // namespace NAMESPACE_CORR
