// Calibration records of every module held in one place for tests: what the module state keeps
// in the library, with the load targets pointing into it.
#pragma once

#include "calibration/cali_load.h"

namespace NAMESPACE_CORR {

struct CaliStore {
    template <class R, int N>
    struct Slot {
        R* rec[N] = {};
        BBOOL succ[N] = {};
        uint32_t flag[N] = {};
        uint32_t bytes = 0;
        CALI_TARGET<R> target() { return {rec, succ, flag, &bytes}; }
    };
    Slot<BPCaliParas_V3, 1> bp;
    Slot<MaskCaliParas, 1> mask;
    Slot<CaliParas_LenV3, 1> len;
    Slot<CaliParas_TemperatureV3, 4> t;
    Slot<CaliParas_OFS, 4> ofs;
    Slot<CaliParas_FPPN_V3, 4> fppn;
    CALI_FPPN_IMAGE* fppnImage = nullptr;
    BBOOL hasImage = 0;
    Slot<CaliParas_Wiggling_V3, 4> wig;
    Slot<CaliParas_GrayFPN, 1> fpn;
    Slot<CaliParas_GrayLuma, 1> luma;
    Slot<CaliParas_PhaseFPPN, 1> phase;
    Slot<CaliParas_Registration, 1> reg;
    uint32_t handleBytes = 0;
    CALI_LOAD_TARGETS targets;

    CaliStore() {
        targets.stBP = bp.target();
        targets.stMASK = mask.target();
        targets.stLEN = len.target();
        targets.stT = t.target();
        targets.stOFS = ofs.target();
        targets.stFPPN = fppn.target();
        targets.ppstFPPNImage = &fppnImage;
        targets.pbHasLoadCaliErrImageMM = &hasImage;
        targets.stWIG = wig.target();
        targets.stFPN = fpn.target();
        targets.stLUMA = luma.target();
        targets.stPhaseFPPN = phase.target();
        targets.stREG = reg.target();
        targets.puiHandleFixBytes = &handleBytes;
    }
    ~CaliStore() { CALI_ReleaseAll(&targets); }
    CaliStore(const CaliStore&) = delete;
    CaliStore& operator=(const CaliStore&) = delete;
};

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
