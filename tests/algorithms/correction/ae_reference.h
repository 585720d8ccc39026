// A naive reference of the auto-exposure rules for the tests: block layout, the block
// statistics through the toolkit's selected mean and std, the over-exposure count, the
// next-time rule and the five-frame smoothing, written for clarity from the rules.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "modules/ae/auto_exposure.h"
#include "qyaCommonImgProc.h"
#include "qytcorr/qytcorr.h"

namespace aeref {

// A module state outside any handle: variables, tables and a mean image of n pixels, switched
// on, whole-image window, the default thresholds, empty filters.
struct ModuleState {
    NAMESPACE_CORR::AE_GLBVAR v{};
    NAMESPACE_CORR::AE_GLB_BUFFERS b{};
    std::vector<uint16_t> mean, blks;
    std::vector<float> stdv;
    explicit ModuleState(size_t n)
        : mean(n), blks(NAMESPACE_CORR::kAEMaxBlocks), stdv(NAMESPACE_CORR::kAEMaxBlocks) {
        v.bEnableInitOnce = 1;
        v.bEnableCorrect = 1;
        v.rsAERoiRect = RECT16S{0, 0, 639, 479};
        v.usOverExposurePhaseThres = 240;
        v.usOverExposureGrayThres = 2000;
        v.usOptimalAmpl = 200;
        v.usContrastThres = 100;
        NAMESPACE_CORR::AE_InitFilterInfo(&v.stIntTimeFilter_Phase);
        NAMESPACE_CORR::AE_InitFilterInfo(&v.stIntTimeFilter_Gray);
        b.pstGlbVars = &v;
        b.pusPhaseMeanImg = mean.data();
        b.pusBlksMean = blks.data();
        b.pfBlksStd = stdv.data();
    }
};

struct Layout {
    int x0 = 0, y0 = 0, bw = 0, bh = 0, nx = 0, ny = 0;
    int count() const { return nx * ny; }
    RECT16S block(int k) const {
        const int r = k / nx, c = k % nx;
        return RECT16S{static_cast<int16_t>(x0 + c * bw), static_cast<int16_t>(y0 + r * bh),
                       static_cast<int16_t>(x0 + (c + 1) * bw - 1),
                       static_cast<int16_t>(y0 + (r + 1) * bh - 1)};
    }
};

// Layout of a valid window [wx0, wx1] x [wy0, wy1] with sensor steps sx, sy (binning applied).
inline Layout layout(int wx0, int wy0, int wx1, int wy1, int sx, int sy) {
    Layout l;
    const int ww = wx1 - wx0 + 1, wh = wy1 - wy0 + 1;
    l.bw = std::min(std::max(40 / sx, 1), ww);
    l.bh = std::min(std::max(40 / sy, 1), wh);
    l.nx = ww / l.bw;
    l.ny = wh / l.bh;
    l.x0 = wx0 + (ww - l.nx * l.bw) / 2;
    l.y0 = wy0 + (wh - l.ny * l.bh) / 2;
    return l;
}

inline bool overExposed(const std::vector<uint16_t>& img, int w, RECT16S r, int mean, int thres) {
    int n = 0, all = 0;
    for (int y = r.sYT; y <= r.sYB; ++y)
        for (int x = r.sXL; x <= r.sXR; ++x, ++all)
            n += std::abs(int(img[size_t(y) * w + x]) - mean) > thres;
    return float(n) > 0.01f * float(all);
}

// The rule and the smoothing of one variant.
struct Rule {
    std::deque<uint16_t> last;  // at most five limited values, newest last
    // Returns the proposal (0: none) for current time t.
    uint16_t next(uint16_t t, bool over, uint32_t level, uint32_t target) {
        uint32_t n = over ? uint32_t(float(t) * 0.6f)
                          : std::min<uint32_t>(std::max<uint32_t>(t, 50) * target / level, 2000);
        uint32_t q;
        if (float(t) * 0.39999998f < 50.0f)
            q = n;
        else
            q = uint16_t(float(uint16_t(float(n) / 50.0f + 0.5f)) * 50.0f);
        q = std::clamp<uint32_t>(q, 50, 2000);
        uint16_t r = 50;
        if (q <= 50) {
            last.clear();
        } else {
            last.push_back(uint16_t(q));
            if (last.size() > 5)
                last.pop_front();
            uint32_t s = 0;
            for (uint16_t v : last)
                s += v;
            r = uint16_t(s / last.size());
        }
        return std::abs(int(r) - int(t)) > 20 ? r : 0;
    }
};

// Phase variant on a mean image (already repaired and mirrored) with amplitude and flags.
inline uint16_t phase(Rule& rule, const Layout& l, const std::vector<uint16_t>& mean,
                      const std::vector<uint16_t>& amp, const std::vector<FLAG_PIXEL>& flag, int w,
                      int h, uint16_t t, int thres, uint32_t target) {
    int kStd = 0;
    float best = -1.0f;
    uint32_t level = 0;
    for (int k = 0; k < l.count(); ++k) {
        const float s = IP_CalcStdOfImageROI_Select(mean.data(), flag.data(), w, h, l.block(k));
        if (s >= best) {
            best = s;
            kStd = k;
        }
        level = std::max<uint32_t>(level, uint16_t(IP_CalcMeanOfImageROI_Select(
                                              amp.data(), flag.data(), w, h, l.block(k))));
    }
    const bool over = overExposed(mean, w, l.block(kStd), 2048, thres);
    return rule.next(t, over, std::max<uint32_t>(level, 1), target);
}

// Gray variant: marks abnormal pixels (bit 0x02) when an amplitude is given, then the rule.
inline uint16_t gray(Rule& rule, const Layout& l, const std::vector<uint16_t>& g,
                     const std::vector<uint16_t>* amp, std::vector<FLAG_PIXEL>& flag, int w, int h,
                     uint16_t t, int level0, uint16_t contrast) {
    if (amp)
        for (size_t i = 0; i < g.size(); ++i)
            if (std::abs(int(g[i]) - level0) > int64_t(contrast) * (*amp)[i])
                flag[i].ucFlagValue |= 0x02;
    int kMax = 0, best = -1;
    for (int k = 0; k < l.count(); ++k) {
        const int m =
            uint16_t(IP_CalcMeanOfImageROI_Select(g.data(), flag.data(), w, h, l.block(k)));
        if (m >= best) {
            best = m;
            kMax = k;
        }
    }
    const bool over = overExposed(g, w, l.block(kMax), level0, 2000);
    return rule.next(t, over, std::max(std::abs(best - level0), 1), 400);
}

}  // namespace aeref
