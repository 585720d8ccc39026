// Phase synthesiser: the raw phase images a QYF7391 pixel would deliver for a given distance,
// amplitude and offset, for tests and the virtual camera's VGA model. No dependency on the
// correction library.
#pragma once

#include <cstdint>

namespace Korvane {

// Unambiguous range of one modulation frequency in millimetres, with the same speed-of-light
// constant the correction library uses (1250 mm at 120 MHz).
double phaseSynthRangeMM(double dFreqMHz);

struct PhaseSynthParams {
    double dFreqMHz = 120.0;   // modulation frequency, > 0
    int iPhaseNum = 4;         // 4 (phases 0, 90, 180, 270 degrees) or 2 (0 and 90 degrees)
    double dNoiseSigma = 0.0;  // standard deviation of Gaussian noise per sample (codes); 0: none
    uint32_t uiSeed = 1;       // noise seed: equal seeds give equal images
};

// Writes iPhaseNum images of iWidth x iHeight samples into ppusPhases[k]:
//   phase_k = B + A * cos(phi + k * pi / 2),  phi = 2 pi * distance / range,
// rounded to the nearest integer and clamped to 12 bits (0..4095). Distance in millimetres
// (any finite value; it is taken modulo the range; an infinite one gives no signal), amplitude A
// and offset B in 12-bit codes per pixel. Two-phase frames are written against the fixed reference
// 2048 (B is not used), which is what the phase differences of two-phase frames subtract.
// Four-phase differences are then d31 = 2A cos(phi), d42 = 2A sin(phi); two-phase ones A cos(phi),
// A sin(phi). Returns false (writing nothing) for a missing image, a size below 1, a phase count
// other than 2 or 4 or a frequency that is not positive.
bool synthesizePhases(const float* pfDistMM, const float* pfAmp, const float* pfOffset, int iWidth,
                      int iHeight, const PhaseSynthParams& stParams, uint16_t* const* ppusPhases);

}  // namespace Korvane
