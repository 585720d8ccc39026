// Calibration records: the header of a calibration blob (both layouts), the block index of
// every module for each frequency count, and the record each block loader fills. Records are
// allocated by the loaders, one calloc block each with its lists and images behind it, so one
// free() releases a record whatever it holds.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

constexpr int kCaliMaxBlocks = 255;  // header arrays; the block count is one byte
constexpr int kCaliMaxFreqs = 4;     // frequencies stored; offsets still use the declared count

// ---- header -------------------------------------------------------------------------------

// Header of either layout. Fields a layout does not carry stay 0; the optional 3.1 fields
// record whether they were present (a non-finite fMaxFreqMHz counts as absent).
struct CALI_COMMON_PARAS {
    CALI_PARAS_VERSION eVersion;
    uint32_t uiTotalBytesLen;
    char cVersion[9];
    char cCaliArithVersion[16];  // 3.1 only
    char cSensorID[24];
    uint8_t ucCaliModFreqsNum;  // F as stored (offsets use it even above 4)
    uint8_t ucParasModulesNum;  // M
    uint32_t uiParasFirstByteId[kCaliMaxBlocks];
    uint8_t ucParasValidFlag[kCaliMaxBlocks];
    uint8_t ucIsLenCaliFirst;   // version 3 only
    uint8_t ucIsTCaliFirst;     // version 3 only
    uint8_t ucOrderOfsWigFppn;  // version 3 only
    uint16_t usCaliModFreqMHZ[kCaliMaxFreqs];
    uint16_t usCaliExpoTimeUS[kCaliMaxFreqs];  // µs
    uint16_t usCaliWidth;
    uint16_t usCaliHeight;
    uint16_t usPixelRawResoWidth;
    uint16_t usPixelRawResoHeight;
    uint16_t usPixelOutStartRawX;
    uint16_t usPixelOutStartRawY;
    uint8_t ucCaliFlipMode;
    uint8_t ucCaliBinningType;    // CORR_PIXEL_BINNING_MODE
    uint8_t ucPixelLowResoStepX;  // always 1
    uint8_t ucPixelLowResoStepY;  // always 1
    // 3.1 only
    uint8_t ucPixelPhaseMode;  // CORR_PIXEL_PHASE_MODE
    float fErrPrecisionMM;     // mm
    float fMaxFreqMHz;         // MHz, 0 when absent
    uint8_t ucCaliWigType;
    uint8_t ucIsPluseMode;
    uint8_t ucIs2PhaseMode;
    BBOOL bHasMaxFreq;
    BBOOL bHasWigType;
    BBOOL bHasPulseMode;
    BBOOL bHas2PhaseMode;
    uint32_t uiHeaderBytes;  // bytes the header took
};
using CPD3_CaliParas_CommonParas = CALI_COMMON_PARAS;
using CPD3P1_CaliParas_CommonParas = CALI_COMMON_PARAS;

// Header outcome (same values in both layouts).
enum CPD3_CALIPARAS_SUCCESS_FLAG : uint32_t {
    CPD3_SUCCESS = 0,
    CPD3_FAIL_INVALID_CALIPARA_POINTER = 1,
    CPD3_FAIL_INVALID_COMMONPARA_POINTER = 2,
    CPD3_FAIL_INVALID_CALIVERSION = 4,
    CPD3_FAIL_INVALID_CALI_FILELEN = 8,
    CPD3_FAIL_INVALID_CALI_FREQNUM = 16,
    CPD3_FAIL_INVALID_CALI_MODULENUM = 32,
};
using CPD3P1_CALIPARAS_SUCCESS_FLAG = CPD3_CALIPARAS_SUCCESS_FLAG;

// ---- block index --------------------------------------------------------------------------

// Kind of a block; the index of each kind follows from the layout and F (CALI_BlockIndex).
enum CALI_BLOCK_KIND : int32_t {
    CALI_BLOCK_BP = 0,
    CALI_BLOCK_MASK,
    CALI_BLOCK_FPN,
    CALI_BLOCK_LEN,
    CALI_BLOCK_T,
    CALI_BLOCK_OFS,
    CALI_BLOCK_FPPN,
    CALI_BLOCK_WIG,
    CALI_BLOCK_AE,
    CALI_BLOCK_REG,
    CALI_BLOCK_LUMA,
    CALI_BLOCK_PHASE_FPPN,
    CALI_BLOCK_END,
    CALI_BLOCK_KIND_NUM
};

constexpr int CALI_BlockIndexConst(int iLayout31, int eKind, int F, int f) {
    // iLayout31: 0 = version 3, 1 = version 3.1. -1 = the layout has no such block.
    return iLayout31 == 0 ? (eKind == CALI_BLOCK_BP     ? 0
                             : eKind == CALI_BLOCK_LEN  ? 1
                             : eKind == CALI_BLOCK_T    ? 2 + f
                             : eKind == CALI_BLOCK_OFS  ? 2 + F + f
                             : eKind == CALI_BLOCK_FPPN ? 2 + 2 * F
                             : eKind == CALI_BLOCK_WIG  ? 3 + 2 * F + f
                             : eKind == CALI_BLOCK_FPN  ? 3 + 3 * F
                             : eKind == CALI_BLOCK_AE   ? 4 + 3 * F
                             : eKind == CALI_BLOCK_REG  ? 5 + 3 * F
                             : eKind == CALI_BLOCK_END  ? 6 + 3 * F
                                                        : -1)
                          : (eKind == CALI_BLOCK_BP           ? 0
                             : eKind == CALI_BLOCK_MASK       ? 1
                             : eKind == CALI_BLOCK_FPN        ? 2
                             : eKind == CALI_BLOCK_LEN        ? 3
                             : eKind == CALI_BLOCK_T          ? 4 + f
                             : eKind == CALI_BLOCK_OFS        ? 4 + F + f
                             : eKind == CALI_BLOCK_FPPN       ? 4 + 2 * F
                             : eKind == CALI_BLOCK_WIG        ? 5 + 2 * F + f
                             : eKind == CALI_BLOCK_REG        ? 5 + 3 * F
                             : eKind == CALI_BLOCK_LUMA       ? 6 + 3 * F
                             : eKind == CALI_BLOCK_PHASE_FPPN ? 7 + 3 * F
                             : eKind == CALI_BLOCK_END        ? 8 + 3 * F
                                                              : -1);
}

// Index of block eKind (frequency f) in a blob of the given layout with F frequencies, -1 when
// the layout has no such block.
inline int CALI_BlockIndex(CALI_PARAS_VERSION eVersion, CALI_BLOCK_KIND eKind, int F, int f) {
    return CALI_BlockIndexConst(eVersion == CALI_PARAS_V3_1 ? 1 : 0, eKind, F, f);
}
const char* CALI_BlockKindName(CALI_BLOCK_KIND eKind);

// The per-count index enumerations (values from the table above).
#define CALI_V3_INDEX_ENUM(F)                                                 \
    enum CPD3_CALIPARAS_TYPE_##F##FREQ : int32_t{                             \
        CPD3_##F##FREQ_BP = CALI_BlockIndexConst(0, CALI_BLOCK_BP, F, 0),     \
        CPD3_##F##FREQ_LEN = CALI_BlockIndexConst(0, CALI_BLOCK_LEN, F, 0),   \
        CPD3_##F##FREQ_T = CALI_BlockIndexConst(0, CALI_BLOCK_T, F, 0),       \
        CPD3_##F##FREQ_OFS = CALI_BlockIndexConst(0, CALI_BLOCK_OFS, F, 0),   \
        CPD3_##F##FREQ_FPPN = CALI_BlockIndexConst(0, CALI_BLOCK_FPPN, F, 0), \
        CPD3_##F##FREQ_WIG = CALI_BlockIndexConst(0, CALI_BLOCK_WIG, F, 0),   \
        CPD3_##F##FREQ_FPN = CALI_BlockIndexConst(0, CALI_BLOCK_FPN, F, 0),   \
        CPD3_##F##FREQ_AE = CALI_BlockIndexConst(0, CALI_BLOCK_AE, F, 0),     \
        CPD3_##F##FREQ_REG = CALI_BlockIndexConst(0, CALI_BLOCK_REG, F, 0),   \
        CPD3_##F##FREQ_END = CALI_BlockIndexConst(0, CALI_BLOCK_END, F, 0),   \
    };
#define CALI_V31_INDEX_ENUM(F)                                                              \
    enum CPD3P1_CALIPARAS_TYPE_##F##FREQ : int32_t{                                         \
        CPD3P1_##F##FREQ_BP = CALI_BlockIndexConst(1, CALI_BLOCK_BP, F, 0),                 \
        CPD3P1_##F##FREQ_MASK = CALI_BlockIndexConst(1, CALI_BLOCK_MASK, F, 0),             \
        CPD3P1_##F##FREQ_FPN = CALI_BlockIndexConst(1, CALI_BLOCK_FPN, F, 0),               \
        CPD3P1_##F##FREQ_LEN = CALI_BlockIndexConst(1, CALI_BLOCK_LEN, F, 0),               \
        CPD3P1_##F##FREQ_T = CALI_BlockIndexConst(1, CALI_BLOCK_T, F, 0),                   \
        CPD3P1_##F##FREQ_OFS = CALI_BlockIndexConst(1, CALI_BLOCK_OFS, F, 0),               \
        CPD3P1_##F##FREQ_FPPN = CALI_BlockIndexConst(1, CALI_BLOCK_FPPN, F, 0),             \
        CPD3P1_##F##FREQ_WIG = CALI_BlockIndexConst(1, CALI_BLOCK_WIG, F, 0),               \
        CPD3P1_##F##FREQ_REG = CALI_BlockIndexConst(1, CALI_BLOCK_REG, F, 0),               \
        CPD3P1_##F##FREQ_LUMA = CALI_BlockIndexConst(1, CALI_BLOCK_LUMA, F, 0),             \
        CPD3P1_##F##FREQ_PHASE_FPPN = CALI_BlockIndexConst(1, CALI_BLOCK_PHASE_FPPN, F, 0), \
        CPD3P1_##F##FREQ_END = CALI_BlockIndexConst(1, CALI_BLOCK_END, F, 0),               \
    };
CALI_V3_INDEX_ENUM(1)
CALI_V3_INDEX_ENUM(2)
CALI_V3_INDEX_ENUM(3)
CALI_V3_INDEX_ENUM(4)
CALI_V31_INDEX_ENUM(1)
CALI_V31_INDEX_ENUM(2)
CALI_V31_INDEX_ENUM(3)
CALI_V31_INDEX_ENUM(4)
#undef CALI_V3_INDEX_ENUM
#undef CALI_V31_INDEX_ENUM

// ---- block records ------------------------------------------------------------------------

struct BPCaliParas_V3 {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    COOR2D16S* pcoor2sBPList;  // sX = calibration column, sY = coded value (kind * 1000 + row)
    uint32_t uiValidBPCnt;
    int16_t* psBPRowsList;  // coded values
    uint32_t uiValidBPRowsCnt;
    int16_t* psBPColsList;  // coded values
    uint32_t uiValidBPColsCnt;
};
using CALIPARAS_BP_V3 = BPCaliParas_V3;
constexpr uint32_t kBPMaxPoints = 4096;
constexpr uint32_t kBPMaxRows = 240;
constexpr uint32_t kBPMaxCols = 320;

enum MASK_CALI_FILE_TYPE : int32_t {
    MASK_CALI_FILE_TYPE_NONE = 0,
    MASK_CALI_FILE_TYPE_ROWS = 1,
    MASK_CALI_FILE_TYPE_IMG = 2,
};
struct MaskCaliParas {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    MASK_CALI_FILE_TYPE eMaskCaliFileType;
    uint16_t* pusMaskValidCoorXMinList;  // per calibration row, inclusive
    uint16_t* pusMaskValidCoorXMaxList;
    uint8_t* pucCaliMaskImg;  // per calibration pixel, 128 = masked
};
using CALIPARAS_MASK = MaskCaliParas;

struct CaliParas_LenV3 {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    float fLenParas[9];  // fx, fy, cx, cy (cx, cy reduced by 1), k1, k2, p1, p2, k3
    float fZoomCoef;
    float fSkew;
    float fLenParasOut[9];
    float fZoomCoefOut;
};
using CALIPARAS_LEN_V3 = CaliParas_LenV3;

struct CaliParas_TemperatureV3 {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    uint16_t usCaliModFreqMHZ;
    uint8_t eTSensorType;   // 0 or 1
    uint8_t eTDriverType;   // T_DRIVER_TYPE, 0..3
    float fTSensor;         // calibration sensor temperature
    float fTDriver;         // calibration driver temperature
    float fErrPrecisionMM;  // mm per fit unit
    uint8_t ucFitMode;      // polynomial order, < 4
    float fTempFitParas[10];
};

struct CaliParas_OFS {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    uint16_t usCaliModFreqMHZ;
    float fOffsetGlobalMM;
    uint8_t ucBlockOffsetLen;  // n
    float* pfOffsetBlocksMM;   // n values
};

enum FPPN_ERR_IMG_TYPE : int32_t {
    FPPN_ERR_IMG_8C = 0,
    FPPN_ERR_IMG_16S = 1,
    FPPN_ERR_IMG_32F = 2,
};
enum FPPN_CALI_FILE_TYPE : int32_t {
    FPPN_CALI_FILE_IMG = 1,
    FPPN_CALI_FILE_FIT = 2,
    FPPN_CALI_FILE_IMG_FIT = 3,
};
// The error image (and its smoothed copy) is one per blob, shared by every frequency; the
// records point at it.
struct CALI_FPPN_IMAGE {
    FPPN_ERR_IMG_TYPE eFPPNErrImgType;
    uint8_t ucIntZoomMultiple;
    uint32_t uiPixels;
    void* pFPPNErrImgMM;        // as stored: int8, int16 or float per calibration pixel
    void* pFPPNErrImgMMFilter;  // 3 x 3 mean of it (3.1); equal to the stored image in 3
};
struct CaliParas_FPPN_V3 {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    uint16_t usCaliModFreqMHZ;
    uint8_t ucCaliFileType;    // FPPN_CALI_FILE_TYPE after the outcome rules
    uint8_t ucFPPNErrImgType;  // source: 0 = this block, 1 = side blob
    float fErrPrecisionMM;
    uint8_t ucFitMode;  // 2 or 3 = valid fit
    float fFPPNFitParas[10];
    uint8_t ucIntZoomMultiple;
    FPPN_ERR_IMG_TYPE eFPPNErrImgType;
    const void* pFPPNErrImgMM;
    const void* pFPPNErrImgMMFilter;
};

enum WIG_CALI_FILE_TYPE : int32_t {
    WIG_CALI_FILE_LUT = 1,
    WIG_CALI_FILE_FIT = 2,
};
struct CaliParas_Wiggling_V3 {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    uint16_t usCaliModFreqMHZ;
    uint8_t ucCaliFileType;
    float fErrPrecisionMM;
    // look-up table
    uint16_t usLUTLen;
    uint8_t ucDistIntZoomMultiple;
    uint8_t ucErrIntZoomMultiple;
    uint16_t usLUT_StartDistMM;
    uint8_t ucLUT_StepDistMM;
    int16_t* psLUT_ErrMM;  // usLUTLen values
    // fit
    uint8_t ucFitMode;
    uint8_t ucFitParasLen;
    float fWigFitParas[100];
};

enum FPN_CALI_ERR_TYPE : int32_t {
    FPN_CALI_ERR_TYPE_UNKNOWN = 0,
    FPN_CALI_ERR_TYPE_COLS = 1,
    FPN_CALI_ERR_TYPE_IMG = 2,
};
struct CaliParas_GrayFPN {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    uint8_t ucCaliFileType;
    int16_t* psCaliFPNErr;  // W values (type 1) or W * H (type 2)
};
using CALIPARAS_FPN = CaliParas_GrayFPN;

enum LUMA_CALI_ERR_TYPE : int32_t {
    LUMA_CALI_ERR_TYPE_UNKNOWN = 0,
    LUMA_CALI_ERR_TYPE_BLOCK = 1,
};
struct CaliParas_GrayLuma {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    uint8_t ucCaliFileType;
    uint8_t ucBlockXpixel;
    uint8_t ucBlockYpixel;
    float* fLumaFitParas;  // (W / bx) * (H / by) gains, row-major
};
using CALIPARAS_LUMA = CaliParas_GrayLuma;

struct CaliParas_PhaseFPPN {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    uint8_t ucIs2PhaseMode;
    uint16_t* usPhaseFPPNParas;  // per calibration pixel
};

struct CaliParas_Registration {
    const GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus;
    float fTofIntrinsicMatrix[9];
    float fRgbIntrinsicMatrix[9];
    float fRotationMatrix[9];
    float fTranslationMatrix[3];
    uint8_t bIsRgbCameraLeft;
};

}  // namespace NAMESPACE_CORR
