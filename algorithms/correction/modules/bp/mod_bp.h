// Bad pixels: the module's variables and buffer set.
#pragma once

#include "calibration/cali_records.h"
#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct CorrectBP_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bEnableCorrect;       // the switch (ucEnableCorrBP)
    uint8_t ucBPCorrectMethod;  // 0: neighbour median, the only method
    BBOOL bEnableDetectBPAuto;
    uint8_t ucCorrectNearRadius;
    BBOOL bHasThisFrmInitOnce;  // cleared at the start of every frame
    BBOOL bHasThisFlagCreated;
    BBOOL bCaliParaLoadSucc;
    uint32_t uiCaliParaLoadSuccFlag;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;  // works on output pixels: takes no map
};
using BP_GLBVAR = CorrectBP_Global_Variables;

// Image buffers (dynamic group, output size W x H): the flag image and the accepted entries in
// output coordinates, sized from the calibration counts and rebuilt with the flag image.
struct CorrectBP_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    BP_GLBVAR* pstGlbVars;
    BPCaliParas_V3* pstCaliParas;  // written by the calibration loader, null when not loaded
    uint8_t* pucBPFlagImg;         // W x H: 0 good, else the kind bits K of the covering entry
    uint32_t uiBPFlagImgBytes;
    COOR2D16S* pcoor2sBPListOut;  // accepted points (output column, row)
    int16_t* psBPRowsListOut;     // accepted rows, coded K * 1000 + output row
    int16_t* psBPColsListOut;     // accepted columns, coded K * 1000 + output column
    uint32_t uiBPListOutCap[3];   // capacity of the three lists (entries)
    uint32_t uiValidBPCntOut;
    uint32_t uiValidBPRowsCntOut;
    uint32_t uiValidBPColsCntOut;
};
using BP_GLB_BUFFERS = CorrectBP_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(BP)

}  // namespace NAMESPACE_CORR
