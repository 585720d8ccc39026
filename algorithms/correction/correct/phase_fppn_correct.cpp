/*
 * Fills the reference phase image, row by row over bands of rows. It copies the calibration in
 * modes 1..3 when the calibration covers the input, and writes 2048 everywhere otherwise.
 */
#include "correct/phase_fppn_correct.h"

#include <cstring>

#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

BBOOL PHASE_FPPN_Fill(const CaliParas_PhaseFPPN* c, int cw, int ch, CALI_CORR_PIXEL_MODE eMode,
                      int w, int h, uint16_t* out) {
    if (!out || w < 1 || h < 1)
        return 0;
    const bool use = c && c->usPhaseFPPNParas && eMode >= CALI_CORR_RR_ONLY &&
                     eMode <= CALI_CORR_FULL_OFF && w <= cw && h <= ch;
    IF_ForEachBand(h, [&](int, int b, int e) {
        for (int y = b; y < e; ++y) {
            uint16_t* row = out + size_t(y) * w;
            if (use) {
                std::memcpy(row, c->usPhaseFPPNParas + size_t(y) * cw, sizeof(uint16_t) * w);
            } else {
                for (int x = 0; x < w; ++x)
                    row[x] = kPhaseFPPNNeutral;
            }
        }
    });
    // The buffer is filled in both cases; the result only tells whether the calibration was used.
    return use ? 1 : 0;
}

}  // namespace NAMESPACE_CORR
