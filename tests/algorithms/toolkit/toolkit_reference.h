// Naive references for the toolkit filters, written for clarity rather than speed: every
// window is gathered with clamped coordinates (edge replication) and sorted or summed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "qyaTypes.h"

namespace toolkit_test {

inline RECT16S rect(int xl, int yt, int xr, int yb) {
    return RECT16S{static_cast<int16_t>(xl), static_cast<int16_t>(yt), static_cast<int16_t>(xr),
                   static_cast<int16_t>(yb)};
}

// Region as "{sXL, sYT, sXR, sYB}" for test names and failure messages.
inline std::ostream& printRect(std::ostream& os, RECT16S r) {
    return os << "{" << r.sXL << ", " << r.sYT << ", " << r.sXR << ", " << r.sYB << "}";
}

inline std::vector<uint16_t> randomImage(int w, int h, uint32_t seed, int maxValue = 65535) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(0, maxValue);
    std::vector<uint16_t> img(static_cast<size_t>(w) * h);
    for (auto& v : img)
        v = static_cast<uint16_t>(dist(rng));
    return img;
}

inline int clampi(int v, int lo, int hi) {
    return std::min(std::max(v, lo), hi);
}

// Region used by the filters: the given one when inside the image and not all zero.
inline RECT16S effectiveRoi(RECT16S r, int w, int h) {
    const bool inside = r.sXL >= 0 && r.sXL < w && r.sXR >= 0 && r.sXR < w && r.sYT >= 0 &&
                        r.sYT < h && r.sYB >= 0 && r.sYB < h;
    const bool zero = r.sXL == 0 && r.sYT == 0 && r.sXR == 0 && r.sYB == 0;
    return inside && !zero ? r : rect(0, 0, w - 1, h - 1);
}

// Window after the 441-pixel limit: the width stays, the height shrinks.
inline void limitWindow(int* w, int* h) {
    if (*w * *h <= 441)
        return;
    *h = 441 / *w;
    while (*h == 0)
        *h = 441 / --*w;
}

inline bool inEllipse(int dx, int dy, int rW, int rH) {
    if (rW >= 1 && rH >= 1)
        return static_cast<float>(dx * dx) / static_cast<float>(rW * rW) +
                   static_cast<float>(dy * dy) / static_cast<float>(rH * rH) <=
               1.0f;
    if (rW >= 1)
        return dy == 0;
    if (rH >= 1)
        return dx == 0;
    return false;
}

// Median filter as the toolkit defines it: ellipse samples in list order; for 6, 8 and 10
// samples the first is dropped; the first 8 * floor(width / 8) columns of each row take the
// lower middle of 2 and 4 samples, the others the upper middle. thSelected >= 0: keep the
// input where |input - median| > thSelected.
inline std::vector<uint16_t> referenceMedian(const std::vector<uint16_t>& in, int w, int h,
                                             RECT16S roi, int winW, int winH, int thSelected = -1) {
    std::vector<uint16_t> out = in;
    if (w < 1 || h < 1 || winW < 1 || winH < 1)
        return out;
    limitWindow(&winW, &winH);
    if (winW * winH < 2 || roi.sXR - roi.sXL + 1 < winW || roi.sYB - roi.sYT + 1 < winH)
        return out;
    const RECT16S r = effectiveRoi(roi, w, h);
    const int rW = winW >> 1, rH = winH >> 1;
    const int laneCols = ((r.sXR - r.sXL + 1) / 8) * 8;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            std::vector<int> s;
            for (int dy = -rH; dy < -rH + winH; ++dy)
                for (int dx = -rW; dx < -rW + winW; ++dx)
                    if (inEllipse(dx, dy, rW, rH))
                        s.push_back(in[clampi(y + dy, 0, h - 1) * w + clampi(x + dx, 0, w - 1)]);
            const int n = static_cast<int>(s.size());
            if (n == 6 || n == 8 || n == 10)
                s.erase(s.begin());
            std::sort(s.begin(), s.end());
            const bool lane = x - r.sXL < laneCols;
            int rank = static_cast<int>(s.size()) / 2;
            if (n == 2)
                rank = lane ? 0 : 1;
            if (n == 4)
                rank = lane ? 1 : 2;
            const int med = s[rank], v = in[y * w + x];
            if (thSelected < 0 || std::abs(v - med) <= thSelected)
                out[y * w + x] = static_cast<uint16_t>(med);
        }
    }
    return out;
}

}  // namespace toolkit_test
