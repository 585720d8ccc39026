/*
 * Turns per-pixel distance, amplitude and offset into 12-bit phase samples. Each distance becomes
 * a phase angle within one unambiguous range. Each phase image k gets offset plus amplitude times
 * the cosine of that angle, shifted by a quarter turn per image, with optional seeded Gaussian
 * noise.
 */
#include "phase_synth.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace Korvane {

double phaseSynthRangeMM(double dFreqMHz) {
    return 150000.0071246177 / dFreqMHz;
}

bool synthesizePhases(const float* pfDistMM, const float* pfAmp, const float* pfOffset, int iWidth,
                      int iHeight, const PhaseSynthParams& stParams, uint16_t* const* ppusPhases) {
    const int p = stParams.iPhaseNum;
    // A NaN or non-positive frequency fails through !(x > 0). The offset image is required only
    // for four phases.
    if (pfDistMM == nullptr || pfAmp == nullptr || ppusPhases == nullptr || iWidth < 1 ||
        iHeight < 1 || (p != 2 && p != 4) || !(stParams.dFreqMHz > 0.0))
        return false;
    if (p == 4 && pfOffset == nullptr)
        return false;
    // Every output pointer is checked before anything is written, so a false return leaves all
    // images untouched.
    for (int k = 0; k < p; ++k)
        if (ppusPhases[k] == nullptr)
            return false;
    const double range = phaseSynthRangeMM(stParams.dFreqMHz);
    const double twoPi = 6.283185307179586476925;
    std::mt19937 rng(stParams.uiSeed);
    // normal_distribution needs a positive sigma, so with noise off it is built with 1.0 and never
    // drawn from. Noise is drawn per pixel, then per phase, so equal seeds reproduce images only
    // in this loop order.
    std::normal_distribution<double> noise(0.0,
                                           stParams.dNoiseSigma > 0 ? stParams.dNoiseSigma : 1.0);
    const bool noisy = stParams.dNoiseSigma > 0;
    // The size is computed in size_t so large images do not overflow int.
    const size_t n = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    for (size_t i = 0; i < n; ++i) {
        // A distance beyond float range (a shape far out of reach) or an amplitude that is not a
        // number carries no signal; an infinite amplitude saturates. A NaN sample stores 0.
        const double d = pfDistMM[i];
        const bool lit = std::isfinite(d) && !std::isnan(pfAmp[i]);
        const double a = lit ? std::clamp(static_cast<double>(pfAmp[i]), -1e9, 1e9) : 0.0;
        // fmod keeps the sign of d, so negative distances give negative angles. At 120 MHz, 1500
        // mm wraps to about 250 mm, giving phi = 0.4 pi.
        const double phi = lit ? twoPi * std::fmod(d, range) / range : 0.0;
        const double b = p == 4 ? static_cast<double>(pfOffset[i]) : 2048.0;
        for (int k = 0; k < p; ++k) {
            double v = b + a * std::cos(phi + k * (twoPi / 4));
            if (noisy)
                v += noise(rng);
            v = std::floor(v + 0.5);
            // !(v > 0) sends negatives and NaN to 0. For example, B 2048, A 100 and phi 0 give
            // 2148, 2048, 1948 and 2048.
            ppusPhases[k][i] = static_cast<uint16_t>(!(v > 0) ? 0 : (v > 4095 ? 4095 : v));
        }
    }
    return true;
}

}  // namespace Korvane
