// Calibration records of every module held outside a handle, with load targets pointing into
// it: what the module blocks keep in the library. The inspector and the tests load into one.
#pragma once

#include "calibration/cali_load.h"

namespace NAMESPACE_CORR {

// Holds every module's record pointers, load outcomes and byte counts as its own members, and
// builds a CALI_LOAD_TARGETS whose pointers all point back into them, so loaders write straight
// into the store; the destructor frees whatever was loaded through those targets.
struct CALI_RECORD_STORE {
    template <class R, int N>
    struct Slot {
        R* rec[N] = {};
        BBOOL succ[N] = {};
        uint32_t flag[N] = {};
        uint32_t bytes = 0;
        // The returned target borrows this slot's arrays and count, so it is valid only while the
        // store stays where it is.
        CALI_TARGET<R> target() { return {rec, succ, flag, &bytes}; }
    };
    Slot<BPCaliParas_V3, 1> bp;
    Slot<MaskCaliParas, 1> mask;
    Slot<CaliParas_LenV3, 1> len;
    Slot<CaliParas_TemperatureV3, kMaxFreqs> t;
    Slot<CaliParas_OFS, kMaxFreqs> ofs;
    Slot<CaliParas_FPPN_V3, kMaxFreqs> fppn;
    CALI_FPPN_IMAGE* fppnImage = nullptr;
    BBOOL hasImage = 0;
    Slot<CaliParas_Wiggling_V3, kMaxFreqs> wig;
    Slot<CaliParas_GrayFPN, 1> fpn;
    Slot<CaliParas_GrayLuma, 1> luma;
    Slot<CaliParas_PhaseFPPN, 1> phase;
    Slot<CaliParas_Registration, 1> reg;
    uint32_t handleBytes = 0;
    // puiRecordsOutOfMemory keeps its null default, so no out-of-memory count is gathered here.
    CALI_LOAD_TARGETS targets;
    CALI_RECORD_STORE() {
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
    ~CALI_RECORD_STORE() { CALI_ReleaseAll(&targets); }
    // Copying is deleted because a copy's targets would still point into the original's members,
    // and both destructors would free the same records.
    CALI_RECORD_STORE(const CALI_RECORD_STORE&) = delete;
    CALI_RECORD_STORE& operator=(const CALI_RECORD_STORE&) = delete;
};

}  // namespace NAMESPACE_CORR
