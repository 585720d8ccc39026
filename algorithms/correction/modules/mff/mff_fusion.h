// Multi-frequency fusion: two to four frequency slots into one depth over a whole number
// (1 .. 6) of periods of the lowest frequency, with the fused amplitude and flags.
//
// Depth units: each slot counts 30000 units per period of its frequency; the fused depth
// counts 65535 units over c periods of the lowest frequency f0 (fFusionDepthUnitMM mm each).
// The wrap search uses only the two lowest frequencies; a third and fourth refine the value
// without a search, so the range actually resolved is the common range of f0 and f1 even
// where fFusionMaxDistMM (all frequencies) is larger.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/dbg_types.h"
#include "common/glb_types.h"

namespace NAMESPACE_CORR {

struct MultiFreqsFusion_InputParas {
    void* pThisGlbBuffer;         // MFF_GLB_BUFFERS
    int32_t* piDepth[kMaxFreqs];  // per-slot depth, 30000 units per period
    uint16_t* pusAmp[kMaxFreqs];
    FLAG_PIXEL* pucFlag[kMaxFreqs];
    int32_t iWidth;  // output size
    int32_t iHeight;
    uint8_t ucWorkFreqsNum;           // F
    int32_t iMaxFreqMHz;              // base frequency of the sensor, MHz
    float fFreqsMHZ[kMaxFreqs];       // realised, slot order
    float fUnitOfDepthMM[kMaxFreqs];  // mm per slot unit
    CORR_PIXEL_MIRROR_MODE ePixelMirrorMode;
    const float* pfSortedModFreqsRealMHz;    // ascending
    const int32_t* piSortedModFreqsIDArray;  // their slots
    uint8_t ucFusionBaseFreqID;              // slot of the highest frequency
    float fFusionErrorExpandMinTsh;
    BBOOL bEnableCalcCostTime;
};
using MFF_INPARAS = MultiFreqsFusion_InputParas;

struct MultiFreqsFusion_OutputParas {
    int32_t* piDepth;  // fused depth, 0 .. 65535
    BBOOL bIsDepthValid;
    float fFusionDepthUnitMM;
    BBOOL bIsMultiDepthFusionSucc;
    uint16_t* pusAmp;
    BBOOL bIsAmpValid;
    FLAG_PIXEL* pucFlag;
    BBOOL bIsFlagValid;
    float fCostTimeMS_FusionAmp;
    float fCostTimeMS_FusionFlag;
    float fCostTimeMS_FusionDepth;
};
using MFF_OUTPARAS = MultiFreqsFusion_OutputParas;

// Runner step: nothing when *puiSuccFlag is nonzero; else set-up, fusion and the result check
// (CORR_ARITH_FAIL_MULTI_FREQ_FUSION with its log lines).
void MAINC_RunMutliFreqsFusion(GLB_BUFFERS* pstGlbBuffers, int32_t* const* piDepth,
                               uint16_t* const* pusAmp, FLAG_PIXEL* const* pucFlag,
                               int32_t* piDepthFusion, uint16_t* pusAmpFusion,
                               FLAG_PIXEL* pucFlagFusion, MFF_OUTPARAS* pstMFFOutParas,
                               int32_t iFreqsNum, uint32_t* puiSuccFlag,
                               DBG_CTIME_RUN* pstCostTimeRun, uint8_t ucEnableLogFile);
// Zeroes and fills both records; false (and CORR_ARITH_FAIL_MULTI_FREQ_FUSION) when an input
// is missing or invalid.
bool MAINC_SetInOutParasMFF(MFF_INPARAS* pstInParas, MFF_OUTPARAS* pstOutParas,
                            GLB_BUFFERS* pstGlbBuffers, int32_t* const* piDepth,
                            uint16_t* const* pusAmp, FLAG_PIXEL* const* pucFlag,
                            int32_t* piOutDepth, uint16_t* pusOutAmp, FLAG_PIXEL* pucOutFlag,
                            int32_t iFreqsNum, CORR_PIXEL_MIRROR_MODE ePixelMirrorMode,
                            int32_t iMaxFreq, uint8_t bEnableCalcCostTime, uint32_t* puiSuccFlag,
                            uint8_t ucEnableLogFile);
// Amplitude and flags, then depth.
void MFF_MultiFreqsFusion(const MFF_INPARAS* pstInParas, MFF_OUTPARAS* pstOutParas, FILE* fpLog);
void MFF_MultiFreqsFusion_AmpFlag(const MFF_INPARAS* pstInParas, MFF_OUTPARAS* pstOutParas);
// 1 on success.
BBOOL MFF_FastMultiFreqsFusion_Depth(const MFF_INPARAS* pstInParas, MFF_OUTPARAS* pstOutParas);

// Table and range set-up when due (init-once or changed frequencies); the new fFusionMaxDistMM,
// or 0 when nothing was done.
float MFF_InitOnce_Depth(const MFF_INPARAS* pstInParas);
float MFF_CalcFusionDistMaxMM(const MFF_INPARAS* pstInParas);
// Greatest common frequency of a pair, MHz; 0 (no common frequency) when an operand is within
// 1e-6 of 0 or a divider count is not positive.
float MFF_CalcDualFusionModFreqMHz(int32_t iMaxFreqMHz, float fModFreqMHzL, float fModFreqMHzH);
int MFF_CalcGcdOf2Int(int32_t iNumA, int32_t iNumB);
void MFF_CalcDepthNormLUT(float* pfDepthNormLUT);
BBOOL MFF_IsInputImagesValid(const MFF_INPARAS* pstInParas, const MFF_OUTPARAS* pstOutParas);
BBOOL MFF_IsInputFreqsChanged(const float* fThisFreqsMHz, const float* fPreFreqsMHz,
                              int32_t iFreqsNum);
// Sets bEnableInitOnce when the slot frequencies changed; returns it.
BBOOL MFF_IsReInitOnce(const MFF_INPARAS* pstInParas);

// Fused depth unit (mm) for lowest frequency f0 (MHz) and c periods; 0 when f0 / c is 0.
float MFF_CalcFusionDepthUnitMM(float fF0MHz, int iPeriods);
// Periods c of f0 the fused range spans, and the search bound T (periods of f0), for a range
// fMaxDistMM (the smaller of the fused range and the preset).
void MFF_CalcFusionPeriods(float fF0MHz, float fMaxDistMM, int* piPeriods, float* pfT);

}  // namespace NAMESPACE_CORR
