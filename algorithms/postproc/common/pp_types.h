// Internal records of the post-processing library: the handle, its fixed variables and the
// working buffers every step shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

constexpr int kMaxSide = 32767;              // image sides the handle accepts
constexpr int kExpandBorder = 20;            // working buffers carry 10 pixels on every side
constexpr int kWinSizeMax = 441;             // largest filter window (21 x 21)
constexpr int kGatherBytesPerWinPixel = 18;  // median gather space per window pixel and thread

struct PP_STEP_TRACE;

struct Global_Variables_Fixed {
    BBOOL bInitSuccFlag;           // set by a successful qytppInit
    PP_DYNPARA stDynParas;         // settings in force
    PP_DYNPARA stDynParasLastFrm;  // settings of the previous frame
    uint16_t usWidth;              // size given to qytppInit
    uint16_t usHeight;
    BBOOL bIsROIChanged;     // 0
    uint32_t uiArithFrmCnt;  // runs since init
};
using GLB_FIXVAR = Global_Variables_Fixed;

// Working buffers sized from the init size W x H (N = W x H). Each comes with its byte size so
// borrowers can check what they need.
struct Global_Dynamic_Buffer_Pointer {
    uint16_t* pusDepth;             // 4N bytes: DEPTH16 input and DEPTH16 output staging
    FLAG_PIXEL* pucFlag;            // (W+20)(H+20) bytes: flags when the caller gives none
    uint16_t* pusExpandImgTemp;     // 4 (W+20)(H+20) bytes: replicate-expanded image copies
    FLAG_PIXEL* pucExpandFlagTemp;  // (W+20)(H+20) bytes: expanded flag copies
    uint8_t* pucConfidenceTemp;     // max(N, 1764) bytes: confidence when the caller gives none,
                                    // the median offset list of IF_ImageMedianFilter_PP
    char* pcPointCloudTemp;         // never allocated: the point cloud is off at init
    uint16_t* pusTemp;              // max(2N, 1764 + 18 x 441 x T) bytes: offset lists and
                                    // gather space of _SelectedNear and the repairs
    char* pcMedianGatherTemp;       // 18 x 441 x T bytes: gather space of _PP
    uint32_t uiDepthBytes, uiFlagBytes, uiExpandImgTempBytes, uiExpandFlagTempBytes;
    uint32_t uiConfidenceTempBytes, uiTempBytes, uiMedianGatherTempBytes;
    int iGatherThreads;  // T the gather space was sized for
};
using GLB_DYN_BUFFERS = Global_Dynamic_Buffer_Pointer;

struct Global_Buffer_Pointer {
    void* pGlbBufferAddress;  // the record itself, for validation
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    GLB_FIXVAR* pstGlbFixVars;
    void* pGlbBuffer_BF;
    void* pGlbBuffer_MF;
    void* pGlbBuffer_FIR;
    void* pGlbBuffer_NLM;
    void* pGlbBuffer_RDO;
    void* pGlbBuffer_CC;
    void* pGlbBuffer_CPC;
    void* pGlbBuffer_GM;
    void* pGlbBuffer_DBG;
    GLB_DYN_BUFFERS* pstGlbDynBuffers;
    PP_STEP_TRACE* pstStepTrace;  // tests only: null in production
};
using GLB_BUFFERS = Global_Buffer_Pointer;

}  // namespace NAMESPACE_PP
