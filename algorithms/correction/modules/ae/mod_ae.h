// Auto exposure: the module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

// Block tables hold this many entries; a layout with more blocks is refused.
constexpr int32_t kAEMaxBlocks = 221;
// Integration times the module proposes, µs.
constexpr uint16_t kAEMinIntTimeUS = 50;
constexpr uint16_t kAEMaxIntTimeUS = 2000;
// Proposals smoothed over this many frames.
constexpr int32_t kAEFilterLen = 5;

// The last proposals of one variant (phase or gray).
struct AE_IntTimeFilter {
    int32_t iFilterIndex;                  // slot of the newest entry, -1 when empty
    int32_t iFilterTotalFrms;              // entries held, 0..5
    uint16_t usIntTimeList[kAEFilterLen];  // µs
};
using AE_INTFILTER = AE_IntTimeFilter;

struct AE_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableCorrect;               // the switch (ucEnableAE)
    RECT16S rsAERoiRect;                // from usAERoiXMin, usAERoiYMin, usAERoiXMax, usAERoiYMax
    uint16_t usOverExposurePhaseThres;  // usAEOverExposureThres, phase codes around 2048
    uint16_t usOverExposureGrayThres;   // fixed 2000, gray codes around the reference level
    uint16_t usOptimalAmpl;             // usAEOptAmpThres: amplitude the phase variant aims at
    uint16_t usContrastThres;           // usAEContrast: |gray - level| above this x amplitude
                                        // marks a pixel abnormal
    AE_INTFILTER stIntTimeFilter_Phase;
    AE_INTFILTER stIntTimeFilter_Gray;
    RECT16S rsAERoiRect_Pre;  // the window the block layout was made for
    BBOOL bHasSetBlock;
    // Block layout in output pixels: grid start, block size, blocks per row and column.
    int32_t iBlockStartX;
    int32_t iBlockStartY;
    int32_t iBlockWidth;
    int32_t iBlockHeight;
    int32_t iBlockNumX;
    int32_t iBlockNumY;
};
using AE_GLBVAR = AE_Global_Variables;

// Image buffers (dynamic group, held while the module is on): the mean image of the four phase
// images in output geometry and the two block tables. The mean image is the amplitude work
// image of frequency slot 0 when the handle has one (borrowed: AE runs after that image has
// served), else an image of the module's own.
struct AE_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    AE_GLBVAR* pstGlbVars;
    BBOOL bAllocate_PhaseMeanImg;  // 1: the module owns pusPhaseMeanImg and frees it
    uint16_t* pusPhaseMeanImg;     // one per output pixel
    uint16_t* pusBlksMean;         // kAEMaxBlocks: mean amplitude (phase) or gray per block
    float* pfBlksStd;              // kAEMaxBlocks: std of the mean image per block (phase)
};
using AE_GLB_BUFFERS = AE_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(AE)

// The image buffers of the buffer set pGlbBuffer: the mean image is pusPhaseMeanImgOuter when
// given (not owned), else iImgLen uint16 of the module's own; then the block tables. Counts the
// bytes in the buffer set only (the table's operation adds them to the handle). False (nothing
// held) when memory is short or iImgLen < 1 without an outer image.
bool AE_AllocateDynGlbBuffers(void* pGlbBuffer, int32_t iImgLen, uint16_t* pusPhaseMeanImgOuter);

// Empties a proposal filter.
void AE_InitFilterInfo(AE_INTFILTER* pstFilter);

// Window, thresholds and contrast of the dynamic configuration.
void AE_ApplyDynParas(GLB_BUFFERS* pstGlbBuffers, const CORR_DYNPARA* pstDynParas);

}  // namespace NAMESPACE_CORR
