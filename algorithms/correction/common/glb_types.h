// Internal records of the correction library: the handle, the fixed variables describing the
// configured stream, the library-owned output images and the per-frequency work images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/module_list.h"
#include "qytcorr/qytcorr.h"

namespace NAMESPACE_CORR {

constexpr int kMaxSubImages = 18;
constexpr int kMaxFreqs = 4;
constexpr int kMaxBgs = 2;
constexpr int kMaxWidth = 640;
constexpr int kMaxHeight = 480;
constexpr int kRealFreqTableSize = 30;
constexpr uint8_t kCaliFreqNotFound = 255;

enum IMAGE_TYPE : int32_t {
    IMAGE_TYPE_UNKNOWN = 0,
    IMAGE_TYPE_PHASE = 1,
    IMAGE_TYPE_DEPTH = 2,
    IMAGE_TYPE_AMP = 3,
    IMAGE_TYPE_GRAY = 4,
    IMAGE_TYPE_BG = 5,
};

// Runner chosen from the frame composition.
enum ARITH_WORK_MODE : int32_t {
    WORK_MODE_UNKNOWN = 0,
    WORK_MODE_GRAY = 1,
    WORK_MODE_BG = 2,
    WORK_MODE_GRAY_BG = 3,
    WORK_MODE_SFREQ = 4,
    WORK_MODE_DFREQ = 5,
    WORK_MODE_TFREQ = 6,
    WORK_MODE_FFREQ = 7,
};

enum CALI_PARAS_VERSION : int32_t {
    CALI_PARAS_UNKNOWN = 0,
    CALI_PARAS_V3 = 1,
    CALI_PARAS_V3_1 = 2,
};

// Relation between the calibration geometry and this frame's geometry.
enum CALI_CORR_PIXEL_MODE : int32_t {
    CALI_CORR_DISMATCH = 0,      // calibration cannot be applied
    CALI_CORR_RR_ONLY = 1,       // same reduced window and steps
    CALI_CORR_BINNING_ONLY = 2,  // both binned alike at full window
    CALI_CORR_FULL_OFF = 3,      // both full resolution, unbinned
    CALI_FULL_OFF_ONLY = 4,      // calibration full, work reduced or binned
};

// Laser-driver chip, named by the calibration data; decides the driver-temperature formula.
enum T_DRIVER_TYPE : int32_t {
    T_DRIVER_UNKNOWN = 0,
    T_DRIVER_GUANGZI3021 = 1,
    T_DRIVER_JUYOUOPN7011 = 2,
    T_DRIVER_ICHAUSTMP122 = 3,
};

// Sensor read-out of the current frame.
struct GLB_WORK_SENSOR_STATUS {
    uint16_t usPixelRawResoWidth;   // always 640
    uint16_t usPixelRawResoHeight;  // always 480
    uint16_t usPixelRoiStartX;
    uint16_t usPixelRoiStartY;
    uint8_t ucPixelLowResoStepX;
    uint8_t ucPixelLowResoStepY;
    CORR_PIXEL_BINNING_MODE ePixelBinningMode;
    CORR_PIXEL_MIRROR_MODE ePixelMirrorMode;
    CORR_PIXEL_PHASE_MODE ePixelPhaseMode;
};

// Read-out at calibration, filled by the calibration loader.
struct GLB_CALI_SENSOR_STATUS {
    uint16_t usCaliWidth;
    uint16_t usCaliHeight;
    uint16_t usCaliMaxFreq;
    uint16_t usCaliPixelRawResoWidth;
    uint16_t usCaliPixelRawResoHeight;
    uint16_t usCaliPixelRoiStartX;
    uint16_t usCaliPixelRoiStartY;
    uint8_t ucCaliFlipMode;
    CORR_PIXEL_BINNING_MODE eCaliBinningMode;
    uint8_t ucCaliPixelLowResoStepX;
    uint8_t ucCaliPixelLowResoStepY;
    CORR_PIXEL_PHASE_MODE eCaliPhaseMode;
};

// Output pixel -> calibration pixel. Entry t * unit length + x is the t-th calibration column of
// output column x (rows alike); times is 2 when two calibration columns fold into one.
struct CoordinateMap_Out2Cali {
    int32_t iRoiXMapUnitLen;
    int32_t iRoiYMapUnitLen;
    int32_t iRoiXMapTimes;
    int32_t iRoiYMapTimes;
    int32_t iRoiXMapLUT[kMaxWidth];
    int32_t iRoiYMapLUT[kMaxHeight];
};
using COOR_MAP = CoordinateMap_Out2Cali;

struct Global_Variables_Fixed {
    BBOOL bInitSuccFlag;
    char cSensorID[32];
    SENSOR_TYPE eSensorType;
    CORR_USECASE_ID eUsecaseID;
    uint32_t uiFrameID;
    uint8_t ucInSubFrmsNum;
    uint8_t ucModFreqsNum;
    uint8_t ucDepthPhaseNum;
    uint8_t ucIsHasBgPhase;
    uint8_t ucIsHasGray;
    uint8_t ucBgNum;
    int8_t cIn1stPhaseId[kMaxFreqs];
    int8_t cIn1stBgPhaseId[kMaxFreqs];
    int8_t cInGrayId;
    int8_t cInBgId[kMaxBgs];
    uint8_t ucValidBgId;  // background used for subtraction; 255 = none
    uint16_t* pusInImgs[kMaxSubImages];
    char* pcInEbds[kMaxSubImages];
    uint16_t usInWidth;
    uint16_t usInHeight;
    uint16_t usOutWidth;
    uint16_t usOutHeight;
    CORR_EBD_TYPE eIsHasEbd;
    uint32_t uiEbdBytes;
    float fModFreqsMHZ[kMaxFreqs];  // nominal, MHz
    GLB_WORK_SENSOR_STATUS stWorkSensorStatus;
    CORR_PIXEL_GRAYBG_MODE ePixelGrayBgMode;
    uint16_t usPixelGrayBgZeroValue;
    BBOOL bHasSetFixParasAtInit;
    CALI_PARAS_VERSION eCaliParasVersion;
    char cCaliArithVersion[16];
    GLB_CALI_SENSOR_STATUS stCaliSensorStatus;
    T_DRIVER_TYPE eTDriverType;
    CORR_HDE_MODE eHDRMode;
    uint8_t ucEnableDataSwapHighLowBits;
    uint8_t ucDataRightShiftBits;
    uint8_t ucEnableSubBgPhase;
    uint16_t usPhIntTimeUS[kMaxFreqs];  // µs
    uint16_t usBgIntTimeUS[kMaxBgs];    // µs
    uint16_t usGrayIntTimeUS;           // µs
    float fTSensorDEG[kMaxFreqs];       // raw 12-bit sensor temperature code, averaged
    float fTDriverDEG[kMaxFreqs];       // laser-driver temperature, °C, averaged
    BBOOL bEnableManualOffsetCorr;
    int16_t sManualOffsetCorretionMM[kMaxFreqs];
    OUT_IMAGE_BUFFER_TYPE eOutBufferType_PointCloud;
    OUT_IMAGE_BUFFER_TYPE eOutBufferType_Depth;
    OUT_IMAGE_BUFFER_TYPE eOutBufferType_Amp;
    OUT_IMAGE_BUFFER_TYPE eOutBufferType_Gray;
    OUT_IMAGE_BUFFER_TYPE eOutBufferType_Bg;
    OUT_IMAGE_BUFFER_TYPE eOutBufferType_Confidence;
    OUT_IMAGE_BUFFER_TYPE eOutBufferType_Flag;
    OUT_IMAGE_BUFFER_TYPE eOutBufferType_RegRgb;
    DEPTH_VALUE_TYPE eOutDepthValueType;
    DEPTH_DATA_TYPE eOutDepthType;
    POINTCLOUD_DATA_TYPE eOutPointCloudType;
    ARITH_WORK_MODE eArithWorkMode;
    uint8_t ucEnableCalcPointCloud;
    uint32_t uiArithFrmCnt;
    float fThisUnitOfDepthMM[kMaxFreqs];  // mm per depth unit; 0 for an unknown frequency
    float fUnitOfOutDepth;
    CORR_PIXEL_GRAYBG_MODE eOutGrayValueMode;
    CORR_PIXEL_GRAYBG_MODE eOutBgValueMode;
    uint16_t usOutWidthLastFrame;
    uint16_t usOutHeightLastFrame;
    GLB_WORK_SENSOR_STATUS stWorkSensorStatusLastFrame;
    BBOOL bThisWorkStatusChanged;
    BBOOL bThisWorkStatusChangedOnlyRRXY;
    BBOOL bMaxFreqLoadFromCaliParas;
    int32_t iMaxFreqFromCali;  // MHz
    int32_t iMaxFreqFromEBD;   // MHz
    int32_t iModFreqsRealCnt;
    int32_t iModFreqsDivNum[kRealFreqTableSize];
    float fModFreqsRealDivMHZ[kRealFreqTableSize];
    float fModFreqsRealMHZ[kMaxFreqs];
    float fSortedModFreqsRealMHz[kMaxFreqs];
    int32_t iSortedModFreqsIDArray[kMaxFreqs];
    uint8_t ucFusionBaseFreqID;
    uint8_t ucEBD2CaliFreqID[kMaxFreqs];  // 255 = not found
    uint16_t usCaliModFreqsMHZ[kMaxFreqs];
    BBOOL bLoadCaliParasSuccFlag;
    uint8_t bWBDetectSuccFlag;
    RECT16S rsWBRegionRect;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode;
    // 1 once a frame got through its preparation: the first-frame steps (frequency table from
    // the embedded data, coordinate maps) wait for a frame that could be read.
    BBOOL bHasPreparedFrame;
};
using GLB_FIXVAR = Global_Variables_Fixed;

// Library-owned output images; each exists only when its buffer type is OIMG_BUFFER_INNER,
// except the parameter line which always exists.
struct Global_Varables_OutDatas {
    char* pcOutParasLn;  // CORR_OUT_PARAS_LINE_BYTES, zero-filled
    char* pcOutPointCloud;
    uint16_t* pusOutDepth;
    uint16_t* pusOutAmp;
    uint16_t* pusOutGray;
    uint16_t* pusOutBg;
    uint8_t* pucOutConfidence;
    FLAG_PIXEL* pucOutFlag;
    uint8_t* pucOutRegRgb;
};
using GLB_OUTDATAS = Global_Varables_OutDatas;

// Per-frequency work images; slots beyond the frequency count stay null.
struct Global_Dynamic_Buffer_Pointer {
    int32_t* piDepths[kMaxFreqs];
    int32_t* piDepthFusion;
    uint16_t* pusAmps[kMaxFreqs];
    uint16_t* pusAmpTemp;
    FLAG_PIXEL* pucFlags[kMaxFreqs];
    FLAG_PIXEL* pucFlagTemp;
    uint8_t* pucConfidenceTemp;
    char* pcPointCloudTemp;
    int32_t* piXMapLUTOfCaliWidth;
    int32_t* piXMapLUTTempOfCaliWidth;
    int32_t* piYMapLUTOfCaliHeight;
    int32_t* piYMapLUTTempOfCaliHeight;
    BBOOL bAllocate_LENTempImg;
    uint16_t* pusLENTempImg;
    float* pfLENTempArrayOfCaliWidth[2];
    float* pfLENTempArrayOfCaliHeight[2];
    int32_t* piFPPNX2LUTOfCaliWidth[kMaxFreqs];
    int32_t* piFPPNX3LUTOfCaliWidth[kMaxFreqs];
    int32_t* piFPPNY2LUTOfCaliHeight[kMaxFreqs];
    int32_t* piFPPNY3LUTOfCaliHeight[kMaxFreqs];
    int32_t* piOut2PhaseCoorMap;
    int32_t* piZeroImg;
    int32_t* piZeroWigLUT;
};
using GLB_DYN_BUFFERS = Global_Dynamic_Buffer_Pointer;

// The handle.
struct Global_Buffer_Pointer {
    void* pGlbBufferAddress;  // own address; the handle is valid only while this equals it
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    GLB_FIXVAR* pstGlbFixVars;
    GLB_OUTDATAS* pstGlbOutDatas;
    // One block per module (common/module_list.h), in table order; each null while absent.
#define CORR_MODULE_SLOT(P) void* pGlbBuffer_##P;
    CORR_MODULES(CORR_MODULE_SLOT)
#undef CORR_MODULE_SLOT
    int16_t* psPhaseDiff[2 * kMaxFreqs];  // 640 x 480 each regardless of the configured size
    COOR_MAP* pstThis2CalicCoorMap;
    GLB_DYN_BUFFERS* pstGlbDynBuffers;
};
using GLB_BUFFERS = Global_Buffer_Pointer;

static_assert(offsetof(GLB_BUFFERS, pGlbBufferAddress) == 0, "self address comes first");

// Public record layouts the callers rely on.
static_assert(sizeof(OUT_IMAGE_BUFFER_TYPE) == 4 && sizeof(CORR_USECASE_ID) == 4, "32-bit enums");
static_assert(sizeof(CORR_OIMG_INFO) == 44, "output image info is 44 bytes");
static_assert(sizeof(CORR_DEPTH_INFO) == 44, "depth info fills the 44 bytes");
static_assert(sizeof(FLAG_PIXEL) == 1, "one flag byte per pixel");
static_assert(sizeof(RECT16S) == 8 && offsetof(RECT16S, sYB) == 6, "rectangle layout");
static_assert(sizeof(CORR_FRMPARA_FIX) == 32 && offsetof(CORR_FRMPARA_FIX, ePixelMirrorMode) == 24,
              "fixed frame parameters layout");
static_assert(offsetof(CORR_FIXPARA, eUsecaseID) == 32 &&
                  offsetof(CORR_FIXPARA, usInImgWidth) == 36,
              "fixed control parameters: sensor text first");
static_assert(offsetof(CORR_OUTDATAS, pstOutBg) == 4 * sizeof(void*), "output record order");
static_assert(sizeof(CORR_INDATAS::pcInSubframes) / sizeof(char*) == kMaxSubImages,
              "18 sub-images");
static_assert(sizeof(COOR_MAP) == 16 + 4 * (kMaxWidth + kMaxHeight), "coordinate map layout");

// Bytes of one phase-difference image (int16, the largest sensor window).
constexpr size_t kPhaseDiffBytes = size_t(kMaxWidth) * kMaxHeight * sizeof(int16_t);

}  // namespace NAMESPACE_CORR
