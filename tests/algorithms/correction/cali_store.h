// Calibration records of every module held in one place for tests: what the module state keeps
// in the library, with the load targets pointing into it.
#pragma once

#include "calibration/cali_store.h"

namespace NAMESPACE_CORR {

using CaliStore = CALI_RECORD_STORE;

// Fixed variables of a stream of the given working frequencies (MHz) and depth phases.
inline GLB_FIXVAR CaliFixVars(std::initializer_list<float> freqs, uint8_t depthPhases = 4) {
    GLB_FIXVAR v{};
    int i = 0;
    for (float f : freqs)
        v.fModFreqsMHZ[i++] = f;
    v.ucModFreqsNum = static_cast<uint8_t>(i);
    v.ucDepthPhaseNum = depthPhases;
    return v;
}

}  // namespace NAMESPACE_CORR
