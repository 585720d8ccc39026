// Private state blocks of the processing modules. Every block starts with its fixed and dynamic
// byte counts and a pointer to the module's variables record, and every module offers the same
// five operations named by its prefix: allocate the fixed block, put the variables into their
// initial state, allocate the image-sized buffers, release those, release everything (which
// also nulls the handle's pointer to the block). The byte counts of the handle follow every
// allocation and release.
//
// The processing of most modules arrives later; until then their variables hold the switches
// and calibration state the frame preparation and dynamic configuration already drive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Variables shared by every module; fields a module does not use stay at their initial value.
struct MODULE_GLB_VARS {
    BBOOL bInitOnce;                // the one-time set-up still has to run
    BBOOL bEnable;                  // the module's switch
    BBOOL bHasCaliData[kMaxFreqs];  // calibration present ([0] for modules not per frequency)
    BBOOL bInitSucc;                // the last precalculation succeeded
    BBOOL bFrameStateValid;         // per-frame state of bad-pixel and lens modules
    BBOOL bEdgeMapCreated;          // phase-difference processing: phase-edge flags built
    BBOOL bTableCreated;            // depth calculation: its table built
    BBOOL bFillInvalidPixels;       // lens
    BBOOL bCutInvalidPixels;        // lens
    uint8_t ucThPhSubLow31;         // depth calculation: low phase-difference threshold
    float fThreshold;               // de-motion-blur threshold
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;
    const COOR_MAP* pstCoorMap;  // output-to-calibration map, when built
    uint16_t usAERoi[4];         // auto exposure: x min, y min, x max, y max
    uint16_t usAEOverExposureThres;
    uint16_t usAEOptAmpThres;
    uint16_t usAEContrast;
    uint16_t usPresetMaxDist;        // fusion: mm
    float fFusionErrorExpandMinTsh;  // fusion error threshold
};

struct MODULE_GLB_BUFFERS {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    MODULE_GLB_VARS* pstGlbVars;
    void* pDynImgBuffer;  // image-sized work buffer, present only while allocated
};

inline MODULE_GLB_BUFFERS* MOD_Block(void* p) {
    return static_cast<MODULE_GLB_BUFFERS*>(p);
}
inline MODULE_GLB_VARS* MOD_Vars(void* p) {
    return p ? static_cast<MODULE_GLB_BUFFERS*>(p)->pstGlbVars : nullptr;
}

#define CORR_DECLARE_MODULE(P)                                                  \
    bool P##_AllocateFixGlbBuffers(GLB_BUFFERS* pstGlbBuffers);                 \
    void P##_InitGlbVars(GLB_BUFFERS* pstGlbBuffers);                           \
    bool P##_AllocateDynGlbBuffers(GLB_BUFFERS* pstGlbBuffers, size_t uiBytes); \
    void P##_ReleaseDynBuffers(GLB_BUFFERS* pstGlbBuffers);                     \
    void P##_ReleaseGlbBuffers(GLB_BUFFERS* pstGlbBuffers);

CORR_DECLARE_MODULE(DMB)
CORR_DECLARE_MODULE(PDP)
CORR_DECLARE_MODULE(CD)
CORR_DECLARE_MODULE(BP)
CORR_DECLARE_MODULE(MASK)
CORR_DECLARE_MODULE(LEN)
CORR_DECLARE_MODULE(T)
CORR_DECLARE_MODULE(FPPN)
CORR_DECLARE_MODULE(WIG)
CORR_DECLARE_MODULE(FPN)
CORR_DECLARE_MODULE(LUMA)
CORR_DECLARE_MODULE(PhaseFPPN)
CORR_DECLARE_MODULE(OFS)
CORR_DECLARE_MODULE(MFF)
CORR_DECLARE_MODULE(SDA)
CORR_DECLARE_MODULE(CC)
CORR_DECLARE_MODULE(CPC)
CORR_DECLARE_MODULE(DBG)
CORR_DECLARE_MODULE(WB)
CORR_DECLARE_MODULE(AE)
CORR_DECLARE_MODULE(REG)

#undef CORR_DECLARE_MODULE

// One-time precalculation of every module (depth calculation, then per frequency wiggling,
// offset and FPPN, fusion, bad pixels, lens, mask, FPN, luminance, phase FPPN, point cloud),
// given the base frequency in MHz. False when the depth calculation could not be set up.
bool MOD_PrecalcAll(GLB_BUFFERS* pstGlbBuffers, int32_t iMaxFreqMHz);

// Marks every calibration-driven module as having no calibration data.
void MOD_MarkNoCaliData(GLB_BUFFERS* pstGlbBuffers);

// Hands the geometry relation and (when built) the coordinate map to the modules using them.
void MOD_SetCaliCorrPixelMode(GLB_BUFFERS* pstGlbBuffers, CALI_CORR_PIXEL_MODE eMode);
void MOD_SetCoorMap(GLB_BUFFERS* pstGlbBuffers, const COOR_MAP* pstMap);

// Resets the per-frame state of the bad-pixel and lens modules.
void MOD_ResetFrameState(GLB_BUFFERS* pstGlbBuffers);

}  // namespace NAMESPACE_CORR
