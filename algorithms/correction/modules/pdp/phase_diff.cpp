#include "modules/pdp/phase_diff.h"

#include <cstring>

#include "qyaCommonImgProc.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {

inline int16_t sat16(int32_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32767 ? -32767 : v));
}

// Pixels per chunk: phase samples are copied into aligned locals first, so the arithmetic
// loop vectorises whatever the alignment of the sub-images.
constexpr int kChunk = 256;

}  // namespace

void PDP_CalcPhaseDiff(const uint16_t* const pusPhases[4], int iPhaseNum, const uint16_t* pusRef,
                       int iLen, int16_t* psDiff31, int16_t* psDiff42) {
    if (iLen <= 0)
        return;
    const int chunks = (iLen + kChunk - 1) / kChunk;
    IF_ForEachBand(chunks, [&](int, int cBegin, int cEnd) {
        alignas(16) uint16_t a[kChunk], b[kChunk], c[kChunk], d[kChunk];
        for (int ch = cBegin; ch < cEnd; ++ch) {
            const int i0 = ch * kChunk;
            const int n = iLen - i0 < kChunk ? iLen - i0 : kChunk;
            const size_t bytes = static_cast<size_t>(n) * sizeof(uint16_t);
            if (iPhaseNum == 4) {
                std::memcpy(a, pusPhases[0] + i0, bytes);
                std::memcpy(b, pusPhases[2] + i0, bytes);
                std::memcpy(c, pusPhases[3] + i0, bytes);
                std::memcpy(d, pusPhases[1] + i0, bytes);
            } else {
                std::memcpy(a, pusPhases[0] + i0, bytes);
                std::memcpy(d, pusPhases[1] + i0, bytes);
                if (pusRef != nullptr) {
                    std::memcpy(b, pusRef + i0, bytes);
                } else {
                    for (int i = 0; i < n; ++i)
                        b[i] = kPhaseRefDefault;
                }
                std::memcpy(c, b, bytes);
            }
            int16_t* o31 = psDiff31 + i0;
            int16_t* o42 = psDiff42 + i0;
            for (int i = 0; i < n; ++i) {
                o31[i] = sat16(static_cast<int32_t>(a[i]) - b[i]);
                o42[i] = sat16(static_cast<int32_t>(c[i]) - d[i]);
            }
        }
    });
}

void PDP_BuildPhaseEdgeFlag(const int32_t* piRoiXMapLUT, bool bCaliBinning2x2, int iWidth,
                            int16_t* psEdgeFlag) {
    if (iWidth <= 0)
        return;
    auto block = [&](int x) {
        const int32_t m = bCaliBinning2x2 ? piRoiXMapLUT[x] * 2 : piRoiXMapLUT[x];
        return m / 40;
    };
    psEdgeFlag[0] = 0;
    psEdgeFlag[iWidth - 1] = 0;
    for (int x = 1; x + 1 < iWidth; ++x) {
        const int32_t here = block(x);
        psEdgeFlag[x] =
            static_cast<int16_t>((block(x - 1) != here ? 2 : 0) | (block(x + 1) != here ? 1 : 0));
    }
}

void PDP_ImgMeanFilter(int16_t* psImage, int iWidth, int iHeight, const int16_t* psEdgeFlag,
                       int16_t* psExpand, int32_t* piColSum) {
    if (psImage == nullptr || iWidth <= 0 || iHeight <= 0)
        return;
    const int ew = iWidth + 2;
    IP_ExpandImageIn2Out(psImage, iWidth, iHeight, psExpand, ew, iHeight + 2);
    // Column sums of enlarged rows y .. y + 2, the window of output row y.
    for (int x = 0; x < ew; ++x)
        piColSum[x] = psExpand[x] + psExpand[ew + x] + psExpand[2 * ew + x];
    const float kNinth = 0.11111111f;
    for (int y = 0; y < iHeight; ++y) {
        if (y > 0) {
            const int16_t* out = psExpand + static_cast<size_t>(y - 1) * ew;
            const int16_t* in = psExpand + static_cast<size_t>(y + 2) * ew;
            for (int x = 0; x < ew; ++x)
                piColSum[x] += in[x] - out[x];
        }
        int16_t* row = psImage + static_cast<size_t>(y) * iWidth;
        // Image column x has its centre at enlarged column x + 1.
        for (int x = 0; x < iWidth; ++x) {
            const int32_t cl = piColSum[x], cc = piColSum[x + 1], cr = piColSum[x + 2];
            int32_t s = cl + cc + cr;
            if (psEdgeFlag != nullptr) {
                const int f = psEdgeFlag[x];
                if (f & 2)
                    s += cc - cl;
                if (f & 1)
                    s += cc - cr;
            }
            row[x] = static_cast<int16_t>(static_cast<int32_t>(static_cast<float>(s) * kNinth));
        }
    }
}

}  // namespace NAMESPACE_CORR
