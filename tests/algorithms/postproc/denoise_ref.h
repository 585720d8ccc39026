// Naive references of the denoising filters, written for clarity from the filter rules: window
// loops over clamped (edge-replicated) coordinates, sorting for medians, tables from their
// formulas. Compiled without floating-point contraction like the filters.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "qyaTypes.h"

namespace ppref {

using Img = std::vector<uint16_t>;
using Flags = std::vector<uint8_t>;

// Inclusive pixel bounds of a processed region: x runs from x0 to x1 and y from y0 to y1, both
// ends included.
struct Roi {
    int x0, y0, x1, y1;
};

// Keeps the given rectangle only when all four edges lie inside the W x H image and it is not all
// zero; otherwise the whole image is used. Example: W 8, H 4 and an all-zero rectangle give {0, 0,
// 7, 3}.
inline Roi normalise(RECT16S r, int W, int H) {
    const bool ok = r.sXL >= 0 && r.sXL < W && r.sXR >= 0 && r.sXR < W && r.sYT >= 0 && r.sYT < H &&
                    r.sYB >= 0 && r.sYB < H &&
                    !(r.sXL == 0 && r.sXR == 0 && r.sYT == 0 && r.sYB == 0);
    return ok ? Roi{r.sXL, r.sYT, r.sXR, r.sYB} : Roi{0, 0, W - 1, H - 1};
}
// Checks the rectangle as given, before normalise, with inclusive sizes: an all-zero rectangle
// counts as 1 x 1, so any window larger than one pixel is refused even though normalise would
// widen it to the whole image.
inline bool fits(RECT16S r, int w, int h) {
    return r.sXR - r.sXL + 1 >= w && r.sYB - r.sYT + 1 >= h;
}
inline int clampi(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Module tables (level 1..5 x depth, amplitude, gray).
constexpr int kBfWin[5] = {3, 3, 4, 4, 5};
// The tables of fifteen are indexed by (level - 1) * 3 + index, with index 0, 1, 2 for depth,
// amplitude, gray; level 2 gray gives entry 5, so kBfSigma 100 and kBfLen 300. kBfSigmaDist has
// one entry per level.
constexpr float kBfSigmaDist[5] = {1.5f, 2.0f, 4.0f, 6.0f, 7.0f};
constexpr int kBfSigma[15] = {400, 10,   50, 800, 20,   100, 1200, 30,
                              150, 1600, 40, 200, 2000, 50,  250};
constexpr int kBfLen[15] = {1000, 30,   150, 2000, 60,   300, 3000, 100,
                            450,  4000, 120, 600,  5000, 150, 750};
constexpr int kNlmRadius[5] = {1, 2, 2, 3, 3};
constexpr int kNlmSigma[15] = {1000, 5,    50, 2000, 15,   150, 3000, 15,
                               150,  4000, 20, 200,  6000, 30,  250};
constexpr int kNlmLen[15] = {3000, 50,   150, 4000, 150,  450, 5000, 150,
                             450,  6000, 200, 450,  6000, 200, 600};
constexpr int kFirSigma[15] = {200, 1, 1, 400, 2, 2, 600, 3, 3, 800, 8, 8, 1000, 20, 20};
constexpr int kFirLen[15] = {800, 5, 5, 600, 8, 8, 500, 12, 12, 500, 30, 30, 500, 70, 70};
constexpr int kMfTh[15] = {20, 8, 24, 50, 8, 24, 100, 8, 24, 200, 8, 48, 10000, 8, 64};
constexpr int kMfFrames[15] = {3, 3, 3, 5, 5, 5, 7, 7, 7, 9, 9, 9, 10, 10, 10};

// Gaussian weight scaled to 4096 and rounded half up; the 1e-6 keeps the divisor non-zero when
// sigma is 0. Example: d2 0 gives 4096, and d2 equal to 2 * sigma * sigma gives floor(4096 * e^-1
// + 0.5) = 1507.
inline uint32_t gauss4096(double d2, double sigma) {
    return static_cast<uint32_t>(
        std::floor(4096.0 * std::exp(-d2 / (2.0 * sigma * sigma + 1e-6)) + 0.5));
}

// Weight remapping and detail enhancement (zoom 4096).
inline void adjustWeights(Img& wimg, int W, int H, Roi r) {
    const int Z = 4096;
    // Histogram over the region of weights clamped to 4096; b becomes the lowest weight present,
    // or 0 if nothing was counted.
    std::vector<int> hist(Z + 1, 0);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x)
            ++hist[std::min<int>(wimg[y * W + x], Z)];
    int b = 0;
    while (b <= Z && hist[b] == 0)
        ++b;
    if (b > Z)
        b = 0;
    // Returns the fullest bin at or above from, the highest such bin on ties because of the >=
    // test.
    auto peak = [&](int from) {
        int m = from;
        for (int i = from; i <= Z; ++i)
            if (hist[i] >= hist[m])
                m = i;
        return m;
    };
    int m = peak(b);
    // A peak within 499 bins of b is passed over and the search restarts 500 bins up, so the
    // stretch spans at least 500 bins where there is room.
    if (m - b <= 499 && b + 500 <= Z)
        m = peak(b + 500);
    int m2 = m;
    // m2 is the first bin, walking down from the peak, whose count falls below 30% of the peak's;
    // it stays at m if none does.
    for (int i = m; i >= b; --i)
        if (hist[i] < static_cast<int>(0.3 * hist[m])) {
            m2 = i;
            break;
        }
    int p = b, run = 0;
    // p is the bin where the running count first exceeds 30% of the whole image's pixel count, not
    // the region's; it stays at b if that never happens.
    const int th = static_cast<int>(0.3 * static_cast<double>(W) * H);
    for (int i = b; i <= Z; ++i) {
        run += hist[i];
        if (run > th) {
            p = i;
            break;
        }
    }
    // The cut c is the least of m2 and p (each raised to at least b + 500) and the point 98% of
    // the way from b to m; weights at or above c saturate to 4096.
    const int c = std::min(
        {std::max(m2, b + 500), std::max(p, b + 500), static_cast<int>(0.98 * (m - b) + b)});
    float den = static_cast<float>(c) - static_cast<float>(b);
    if (std::fabs(den) < 1e-6f)
        den += 1e-6f;
    // k and q map b..c linearly onto 0..4096, since kiq + q equals k * (i - b); the square root
    // then lifts low weights. Example: b 0 and c 1024 give k 4, and weight 256 maps to 4096 *
    // sqrt(1024 / 4096) + 0.5 = 2048.5, stored as 2048.
    const float k = (4096.0f - 0.0f) / den;
    const float q = std::fma(-k, static_cast<float>(b), 0.0f);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            const int i = std::min<int>(wimg[y * W + x], Z);
            int v;
            if (i < b) {
                v = 0;
            } else if (i < c) {
                const float kiq = k * static_cast<float>(i);
                const float f = 4096.0f * std::sqrt(std::max(kiq + q, 0.0f) / 4096.0f) + 0.5f;
                v = f >= 65535.0f ? 65535 : static_cast<int>(f);
            } else {
                v = Z;
            }
            wimg[y * W + x] = static_cast<uint16_t>(v);
        }
}

// wimg is taken by value, so the remapping leaves the caller's weights alone. A pixel whose
// remapped weight is 4096, or whose filtered value equals its input, takes the filtered value;
// otherwise the input's difference from low is scaled by (4096 - w) * detail / 4096 and added
// back. Example: low 1000, input 1100, w 2048, detail 1 give (4096000 + 2048 * 100) >> 12 = 1050.
inline void enhance(Img& img, const Img& low, Img wimg, int W, int H, Roi r, float detail) {
    adjustWeights(wimg, W, H, r);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            const int i = y * W + x, h = low[i], l = img[i], w = wimg[i];
            if (l == h || w == 4096) {
                img[i] = static_cast<uint16_t>(h);
                continue;
            }
            const int64_t v =
                ((static_cast<int64_t>(h) << 12) +
                 static_cast<int64_t>(static_cast<int>(static_cast<float>(4096 - w) * detail)) *
                     (l - h)) >>
                12;
            img[i] = static_cast<uint16_t>(v < 1 ? 0 : std::min<int64_t>(v, 65535));
        }
}

// Bilateral filter; flags may be empty (no pixel flagged).
inline void bilateral(Img& img, const Flags& flags, int W, int H, RECT16S given, int fw, int fh,
                      int level, int jointIdx, bool doEnhance, float detail) {
    // The window is capped at 21 x 21; a 1 x 1 window or a region smaller than the window leaves
    // img untouched.
    fw = std::min(fw, 21);
    fh = std::min(fh, 21);
    if (fw * fh <= 1 || !fits(given, fw, fh))
        return;
    const Roi r = normalise(given, W, H);
    // Offsets run from -rW to fw - rW - 1, so an even width reaches one further left: width 4
    // covers -2..1.
    const int rW = fw >> 1, rH = fh >> 1;
    const int t = (level - 1) * 3 + jointIdx;
    const double sI = kBfSigma[t];
    const int L = std::min(kBfLen[t], 3000);
    const double sD = kBfSigmaDist[level - 1];
    // Flag bits 0x50 exclude a pixel both as a centre and as a neighbour; an empty flag vector
    // excludes nothing.
    auto flagged = [&](int x, int y) { return !flags.empty() && (flags[y * W + x] & 0x50); };
    Img low(img), wimg(img.size(), 0);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            const int c = img[y * W + x];
            // A flagged centre keeps its input value in low and gets raw weight 4096, which the
            // remapping keeps at 4096, so enhance passes it through.
            if (flagged(x, y)) {
                wimg[y * W + x] = 4096;
                continue;
            }
            uint64_t ws = 0;
            float fs = 0.0f;
            for (int dy = -rH; dy < fh - rH; ++dy)
                for (int dx = -rW; dx < fw - rW; ++dx) {
                    const int qx = clampi(x + dx, 0, W - 1), qy = clampi(y + dy, 0, H - 1);
                    const int q = img[qy * W + qx];
                    const int d = std::abs(q - c);
                    // For positive window sizes the centre is in its own window, unflagged, with d
                    // 0 below every table length, so ws is at least 4096 * 4096 and the division
                    // below never sees zero. Each product of two 4096-scale weights reaches 2^24,
                    // hence the 64-bit sum.
                    if (d >= L || flagged(qx, qy))
                        continue;
                    const uint32_t w =
                        gauss4096(double(d) * d, sI) * gauss4096(dx * dx + dy * dy, sD);
                    ws += w;
                    // Relative to the centre: exact on flat windows.
                    const float prod = static_cast<float>(w) * static_cast<float>(q - c);
                    fs += prod;
                }
            // fs holds weighted differences from the centre, so the result is the centre plus the
            // floored weighted mean difference, clamped to 0..65535.
            const float v = static_cast<float>(c) + std::floor(fs / static_cast<float>(ws));
            low[y * W + x] = static_cast<uint16_t>(std::min(std::max(v, 0.0f), 65535.0f));
            // The stored weight is the combined weight divided by the full window area, even where
            // neighbours were skipped, then shifted back to the 4096 scale.
            wimg[y * W + x] = static_cast<uint16_t>(
                static_cast<int>(static_cast<float>(ws) * (1.0f / float(fw * fh))) >> 12);
        }
    if (doEnhance)
        enhance(img, low, wimg, W, H, r, detail);
    else
        img = low;
}

// Unilateral filter with the window cut to the region; joint empty: the image itself.
inline void unilateral(Img& img, const Img& jointIn, int W, int H, RECT16S given, int fw, int fh,
                       int level, int jointIdx, bool doEnhance, float detail) {
    // Unlike bilateral, the window is not capped and is clipped to the region instead of
    // replicating image edges; n counts only the in-region samples.
    if (fw * fh <= 1 || !fits(given, fw, fh))
        return;
    // Range differences come from J while the averaged values come from img; J is a copy, so
    // writes to img cannot feed back into it.
    const Img J = jointIn.empty() ? img : jointIn;
    const Roi r = normalise(given, W, H);
    const int rW = fw >> 1, rH = fh >> 1;
    const int t = (level - 1) * 3 + jointIdx;
    const int L = std::min(kBfLen[t], 3000);
    Img low(img), wimg(img.size(), 0);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            const int c = J[y * W + x];
            uint32_t ws = 0, n = 0;
            double fs = 0.0;
            for (int qy = std::max(r.y0, y - rH); qy <= std::min(r.y1, y - rH + fh - 1); ++qy)
                for (int qx = std::max(r.x0, x - rW); qx <= std::min(r.x1, x - rW + fw - 1); ++qx) {
                    ++n;
                    const int d = std::abs(J[qy * W + qx] - c);
                    if (d >= L)
                        continue;
                    const uint32_t w = gauss4096(double(d) * d, kBfSigma[t]);
                    ws += w;
                    const double prod = double(w) * img[qy * W + qx];
                    fs += prod;
                }
            low[y * W + x] = static_cast<uint16_t>(std::min(fs / ws, 65535.0));
            // The weight is the mean range weight per in-region sample, already on the 4096 scale
            // since there is no spatial factor.
            wimg[y * W + x] = static_cast<uint16_t>(ws / n);
        }
    if (doEnhance)
        enhance(img, low, wimg, W, H, r, detail);
    else
        img = low;
}

// Non-local means; flags may be empty; joint empty: the image itself.
inline void nlm(Img& img, const Img& jointIn, const Flags& flags, int W, int H, RECT16S given,
                int radius, int level, int idx) {
    // The radius is capped at 6, and the region must hold a (2r + 1)-pixel square.
    const int r = std::min(radius, 6);
    if (r < 1 || !fits(given, 2 * r + 1, 2 * r + 1))
        return;
    const Img J = jointIn.empty() ? img : jointIn;
    const Roi roi = normalise(given, W, H);
    const int t = (level - 1) * 3 + idx;
    const int L = std::min(kNlmLen[t], 6000);
    // Patch distances at or above T are dropped, T being the smaller of the length and three
    // sigma. Example: level 1 amplitude (entry 1) gives min(50, 15) = 15.
    const int T = std::min(L, 3 * kNlmSigma[t]);
    auto at = [&](const Img& im, int x, int y) {
        return int(im[clampi(y, 0, H - 1) * W + clampi(x, 0, W - 1)]);
    };
    auto flagged = [&](int x, int y) {
        return !flags.empty() && (flags[clampi(y, 0, H - 1) * W + clampi(x, 0, W - 1)] & 0x50);
    };
    // Search offsets form a disc: radius 1 gives the centre and its four direct neighbours, as the
    // diagonals score 2.
    std::vector<std::pair<int, int>> offs;
    const float rr = float(r * r);
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (float(dx * dx) / rr + float(dy * dy) / rr <= 1.0f)
                offs.push_back({dx, dy});
    Img out(img);
    for (int y = roi.y0; y <= roi.y1; ++y)
        for (int x = roi.x0; x <= roi.x1; ++x) {
            if (flagged(x, y))
                continue;
            uint32_t ws = 0, wmax = 0;
            float fs = 0.0f;
            for (auto [sx, sy] : offs) {
                int D = 0;
                // D sums absolute differences between the 3 x 3 patches of J around the centre and
                // around the candidate, replicating image borders.
                for (int by = -1; by <= 1; ++by)
                    for (int bx = -1; bx <= 1; ++bx)
                        D += std::abs(at(J, x + bx, y + by) - at(J, x + sx + bx, y + sy + by));
                if (D >= T || flagged(x + sx, y + sy))
                    continue;
                const uint32_t w = gauss4096(double(D) * D, kNlmSigma[t]);
                wmax = std::max(wmax, w);
                ws += w;
                const float prod = float(w) * float(at(img, x + sx, y + sy));
                fs += prod;
            }
            if (ws == 0)
                continue;
            // The centre is added once more with the largest weight seen; a flagged pixel, or one
            // whose candidates were all rejected, keeps its value.
            const float num = float(img[y * W + x]) * float(wmax) + fs;
            out[y * W + x] = static_cast<uint16_t>(std::min(num / float(wmax + ws), 65535.0f));
        }
    img = out;
}

// 3 x 3 mean of an image with replicated borders over a region: floor(sum * 0.11111111f).
inline Img boxMean(const Img& d, int W, int H, Roi r) {
    // Pixels outside the region are copied unchanged; inside, borders replicate at the image
    // edges, not at the region's.
    Img out(d);
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            uint32_t s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    s += d[clampi(y + dy, 0, H - 1) * W + clampi(x + dx, 0, W - 1)];
            out[y * W + x] = static_cast<uint16_t>(std::floor(float(s) * 0.11111111f));
        }
    return out;
}

// Temporal FIR (Gaussian) of one image index with its own history.
struct FirGauss {
    bool started = false;
    Img hist;
    void reset() { started = false; }
    void run(Img& img, int W, int H, RECT16S given, int level, int idx) {
        // Skips unless the given rectangle spans at least three pixels each way; its edges are
        // used directly, so an all-zero rectangle skips too.
        if (given.sXR - given.sXL < 2 || given.sYB - given.sYT < 2)
            return;
        // The first frame after construction or reset only becomes the history and passes through.
        if (!started) {
            hist = img;
            started = true;
            return;
        }
        const int t = (level - 1) * 3 + idx;
        const int L = std::min(kFirLen[t], 3000);
        const Roi r = normalise(given, W, H);
        Img d(img.size());
        for (size_t i = 0; i < img.size(); ++i)
            d[i] = static_cast<uint16_t>(std::abs(img[i] - hist[i]));
        const Img s = boxMean(d, W, H, r);
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const int i = y * W + x, dd = s[i];
                // Where the smoothed difference is 0 or at least L the pixel keeps its value, so
                // large changes are not blended.
                if (dd <= 0 || dd >= L)
                    continue;
                const double g =
                    std::exp(-double(dd) * dd / (2.0 * kFirSigma[t] * kFirSigma[t] + 1e-6));
                // The history share 2g / (g + 1) rises toward 1 as the difference shrinks and is
                // capped at one half (2048). Example: g 0.2 gives floor(4096 * 0.4 / 1.2 + 0.5) =
                // 1365, so 1365 parts history and 2731 parts current; the cap binds once g reaches
                // 1/3.
                const unsigned w = std::min(
                    static_cast<unsigned>(std::floor(4096.0 * (2 * g / (g + 1)) + 0.5)), 2048u);
                img[i] = static_cast<uint16_t>((w * hist[i] + (4096 - w) * img[i]) >> 12);
            }
        // The filtered frame becomes the next history, which makes the filter recursive.
        hist = img;
    }
};

// Temporal FIR (simple) with motion weighting, amplitude thresholds.
struct FirSimple {
    bool started = false;
    Img hist;
    void run(Img& img, int W, int H) {
        (void)W, (void)H;
        if (!started) {
            hist = img;
            started = true;
            return;
        }
        // K is -255, since -255.5 truncates toward zero, so w = 2048 - 255 * d falls from 1793 at
        // d 1 to 8 at d 8; only differences 1 to 8 are blended. Example: history 100 and current
        // 101 give (100 * 1793 + 101 * 2303) >> 12 = 100.
        const int c = 8, B = 2048, K = static_cast<int>(-0.5f / 8.0f * 4096.0f + 0.5f);
        for (size_t i = 0; i < img.size(); ++i) {
            const int m = img[i], o = hist[i], d = std::abs(m - o);
            if (d == 0 || d > 1000 || d > c)
                continue;
            const int w = clampi(B + K * d, 0, 4096);
            img[i] = static_cast<uint16_t>((o * w + (4096 - w) * m) >> 12);
        }
        hist = img;
    }
};

// Median of samples in cache order by the lane rules: eight-lane blocks take the lower middle
// for 2 and 4 samples, single pixels the upper; 6, 8 and 10 leave sample 0 out.
inline uint16_t frameMedian(std::vector<uint16_t> s, bool lane) {
    int n = int(s.size());
    // Counts 6, 8 and 10 become odd by dropping cache slot 0, whichever frame it holds.
    if (n == 6 || n == 8 || n == 10) {
        s.erase(s.begin());
        --n;
    }
    std::sort(s.begin(), s.end());
    // Example: four samples sorting to {1, 3, 5, 9} give 3 in a lane block and 5 for a single
    // pixel.
    if (n == 2 || n == 4)
        return lane ? s[n / 2 - 1] : s[n / 2];
    return s[n / 2];
}

// Temporal median of one image index with its own cache ring.
struct MfTemporal {
    bool started = false;
    std::vector<Img> cache;
    int cur = 0, count = 0;
    void reset() { started = false; }
    void run(Img& img, int W, int H, RECT16S given, int level, int idx, float unit) {
        if (given.sXR - given.sXL < 2 || given.sYB - given.sYT < 2)
            return;
        const int t = (level - 1) * 3 + idx;
        // For depth (index 0) the threshold is divided by the unit, saturating at 65535: 20 at
        // unit 0.25 becomes 80.
        const int nSet = kMfFrames[t];
        int th = kMfTh[t];
        if (idx == 0) {
            const float q = float(th) / unit;
            th = q < 65535.0f ? int(q) : 65535;
        }
        if (!started) {
            // Ten slots are allocated whatever nSet is; the ring writes only the first nSet, and
            // count saturates at 10 while n uses at most nSet.
            cache.assign(10, Img(img.size(), 0));
            cur = count = 0;
            started = true;
        }
        cache[cur] = img;
        cur = (cur + 1) % nSet;
        count = std::min(count + 1, 10);
        const int n = std::min(count, nSet);
        if (n <= 1)
            return;
        const Roi r = normalise(given, W, H);
        // Medians and differences cover the region grown by one pixel on each side within the
        // image, so the 3 x 3 mean at the region's edge reads computed differences.
        const int gx0 = std::max(r.x0 - 1, 0), gx1 = std::min(r.x1 + 1, W - 1);
        const int gy0 = std::max(r.y0 - 1, 0), gy1 = std::min(r.y1 + 1, H - 1);
        // Whole groups of eight columns from gx0 count as lane blocks and the remainder as single
        // pixels: 21 columns give 16 lane columns.
        const int laneCols = (gx1 - gx0 + 1) / 8 * 8;
        Img med(img.size(), 0), d(img.size(), 0);
        for (int y = gy0; y <= gy1; ++y)
            for (int x = gx0; x <= gx1; ++x) {
                std::vector<uint16_t> s;
                for (int k = 0; k < n; ++k)
                    s.push_back(cache[k][y * W + x]);
                med[y * W + x] = frameMedian(s, x - gx0 < laneCols);
                d[y * W + x] = static_cast<uint16_t>(std::abs(img[y * W + x] - med[y * W + x]));
            }
        const Img sm = boxMean(d, W, H, r);
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const int i = y * W + x;
                // A pixel takes the median only when its smoothed difference is above 0 and at
                // most th.
                if (sm[i] > 0 && sm[i] <= th)
                    img[i] = med[i];
            }
    }
};

}  // namespace ppref
