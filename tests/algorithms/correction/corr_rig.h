// A correction handle for the tests that run whole frames through qytcorrRunCorrection: fixed
// parameters for one modulation frequency with fixed frame parameters and the embedded record
// after every sub-image, the chosen outputs caller-owned, an optional calibration blob kept
// alive with it, and the handle released when the rig goes. Tests derive their rig from it
// and add what their frames need.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "qytcorr/qytcorr.h"

namespace corrtest {

struct CorrRig {
    std::vector<uint8_t> cali;  // the calibration blob p points at (empty: none)
    CORR_FRMPARA_FIX frm{};
    CORR_FIXPARA p{};
    void* h = nullptr;
    uint32_t s = 0, a = 0;  // success and abnormal words of the last call

    // Fixed parameters only, no handle yet: defaultFixParas(usecase, w, hgt), the record after
    // every image in whole rows of at least 116 bytes, full resolution, one frequency (MHz).
    CorrRig(CORR_USECASE_ID usecase, uint16_t w, uint16_t hgt, float freqMHz);
    ~CorrRig();
    // p points at frm and cali: the rig stays where it was built.
    CorrRig(const CorrRig&) = delete;
    CorrRig& operator=(const CorrRig&) = delete;

    // These outputs caller-owned (OIMG_BUFFER_USER).
    void userOutputs(std::initializer_list<OUT_IMAGE_BUFFER_TYPE CORR_FIXPARA::*> outs);
    // Initialises with the calibration blob (kept in cali).
    void useCali(std::vector<uint8_t> blob);
    // Creates the handle from p and, when that worked and d is not null, applies d. The words of
    // the last call stay in s and a.
    void open(CORR_DYNPARA* d);
};

// Points the descriptor at a caller-owned buffer.
inline void userImage(CORR_OIMG& d, void* buffer) {
    d.eBufferType = OIMG_BUFFER_USER;
    d.pcBuffer = static_cast<char*>(buffer);
}

}  // namespace corrtest
