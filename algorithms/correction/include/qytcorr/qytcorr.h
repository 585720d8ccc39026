/* Correction library: public records, enumerations, flag words and the qytcorr entry points.
 *
 * One raw time-of-flight frame of the QYF7391 sensor (phase, gray and background sub-images with
 * their embedded-data blocks) goes in; corrected depth, amplitude, gray, background, flags,
 * confidence and point cloud come out. Every entry point has C linkage, never throws and never
 * returns an error code: each outcome is OR-ed into two caller-owned 32-bit words, the success
 * word (hard failures, 0 = success) and the abnormal word (soft problems: a parameter was
 * replaced by its default or a correction was skipped). Both words are cleared on entry.
 *
 * A handle is not safe for concurrent calls; separate handles may be used from separate threads
 * (they share the log file names in the working directory).
 *
 * All enumerations are 32-bit values. Images are row-major without row padding, at most
 * 640 x 480 pixels. Sub-image indices are signed 8-bit values, -1 meaning "absent". */
#ifndef QYTCORR_QYTCORR_H
#define QYTCORR_QYTCORR_H

#include <stdint.h>

#include "qyaSharedTypes.h" /* BBOOL, RECT16S, coordinates, FLAG_PIXEL, output-image types */

#ifdef __cplusplus
extern "C" {
#endif

/* Enumerations are 32-bit. In C++ they get int32_t as their fixed type, so that any value a
 * caller stores in a field (valid or not) can be read and checked. */
#define QYTCORR_ENUM_BASE QYA_ENUM_BASE

/* Where the embedded-data block of each sub-image sits. */
typedef enum CORR_EBD_TYPE QYTCORR_ENUM_BASE {
    CORR_NO_EBD = 0,
    CORR_EBD_BEFORE_IMG = 1,
    CORR_EBD_AFTER_IMG = 2,
    CORR_EBD_INDEPENDENT = 3,   /* one separate block per sub-image in pcInEbds */
    CORR_ADDINFO_AFTER_IMG = 4, /* after the image, one 16-bit sample per record byte */
} CORR_EBD_TYPE;

typedef enum CORR_PIXEL_BINNING_MODE QYTCORR_ENUM_BASE {
    CORR_PIXEL_BINNING_OFF = 0,
    CORR_PIXEL_BINNING_1x2 = 1,
    CORR_PIXEL_BINNING_2x1 = 2,
    CORR_PIXEL_BINNING_2x2 = 3,
    CORR_PIXEL_BINNING_4x4 = 4,
} CORR_PIXEL_BINNING_MODE;

typedef enum CORR_PIXEL_MIRROR_MODE QYTCORR_ENUM_BASE {
    CORR_PIXEL_MIRROR_OFF = 0,
    CORR_PIXEL_MIRROR_UD = 1,
    CORR_PIXEL_MIRROR_LR = 2,
    CORR_PIXEL_MIRROR_UDLR = 3,
} CORR_PIXEL_MIRROR_MODE;

typedef enum CORR_PIXEL_PHASE_MODE QYTCORR_ENUM_BASE {
    CORR_PIXEL_PHASE_MODE_OFF = 0,
    CORR_PIXEL_PHASE_MODE_2 = 1,
    CORR_PIXEL_PHASE_MODE_4 = 2,
    CORR_PIXEL_PHASE_MODE_8 = 3,
    CORR_PIXEL_PHASE_MODE_16 = 4,
} CORR_PIXEL_PHASE_MODE;

/* Coding of gray and background values relative to usPixelGrayBgZeroValue. */
typedef enum CORR_PIXEL_GRAYBG_MODE QYTCORR_ENUM_BASE {
    CORR_PIXEL_GRAYBG_MODE_NORMAL = 0,
    CORR_PIXEL_GRAYBG_MODE_2048DOWN = 1,
    CORR_PIXEL_GRAYBG_MODE_2048UP = 2,
} CORR_PIXEL_GRAYBG_MODE;

typedef enum CORR_HDE_MODE QYTCORR_ENUM_BASE {
    CORR_HDR_OFF = 0,
    CORR_HDR_SF_1FRAME = 1,
    CORR_HDR_DF_1FRAME = 2,
    CORR_HDR_DF_2FRAME = 3,
} CORR_HDE_MODE;

typedef enum SENSOR_TYPE QYTCORR_ENUM_BASE {
    SENSOR_TYPE_UNKNOWN = 0,
    SENSOR_TYPE_7391 = 1,
} SENSOR_TYPE;

/* Frame composition: which sub-images a frame carries and in which order. */
typedef enum CORR_USECASE_ID QYTCORR_ENUM_BASE {
    CORR_USECASE_ID_UNKNOWN = 0,
    CORR_USECASE_ID_GRAY = 1,
    CORR_USECASE_ID_BG = 2,
    CORR_USECASE_ID_GRAY_BG = 3,
    CORR_USECASE_ID_BG_GRAY = 4,
    CORR_USECASE_ID_SF = 5,
    CORR_USECASE_ID_SF_GRAY = 6,
    CORR_USECASE_ID_SF_BG = 7,
    CORR_USECASE_ID_SF_GRAY_BG = 8,
    CORR_USECASE_ID_SF_BG_GRAY = 9,
    CORR_USECASE_ID_BG_GRAY_BG_SF = 10,
    CORR_USECASE_ID_BG_SF_BG_GRAY = 11,
    CORR_USECASE_ID_GRAY_BG_SF_GRAY_BG = 12,
    CORR_USECASE_ID_SF_BGPH = 13,
    CORR_USECASE_ID_SF_BGPH_GRAY = 14,
    CORR_USECASE_ID_DF = 15,
    CORR_USECASE_ID_DF_GRAY = 16,
    CORR_USECASE_ID_DF_BG = 17,
    CORR_USECASE_ID_DF_GRAY_BG = 18,
    CORR_USECASE_ID_DF_BG_GRAY = 19,
    CORR_USECASE_ID_DF_BGPH = 20,
    CORR_USECASE_ID_DF_BGPH_GRAY = 21,
    CORR_USECASE_ID_DF_BGPH_BG_GRAY = 22,
    CORR_USECASE_ID_TF = 23,
    CORR_USECASE_ID_TF_GRAY = 24,
    CORR_USECASE_ID_TF_BG = 25,
    CORR_USECASE_ID_TF_GRAY_BG = 26,
    CORR_USECASE_ID_TF_BG_GRAY = 27,
    CORR_USECASE_ID_FF = 28,
    CORR_USECASE_ID_FF_GRAY = 29,
    CORR_USECASE_ID_FF_BG = 30,
    CORR_USECASE_ID_FF_GRAY_BG = 31,
    CORR_USECASE_ID_FF_BG_GRAY = 32,
} CORR_USECASE_ID;

/* ---- Success and abnormal bits ------------------------------------------------------------- */

/* qytcorrInit success word. Two names share 65536. */
typedef enum CORR_ARITH_INIT_SUCCESS_FLAG QYTCORR_ENUM_BASE {
    CORR_INIT_SUCCESS = 0,
    CORR_INIT_FAIL_GLB_BUFFER_SIZE_CALC_ERROR = 1,
    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE = 2,
    CORR_INIT_FAIL_INVALID_FIXPARA_POINTER = 4,
    CORR_INIT_FAIL_INVALID_PARA_SENSORID = 8,
    CORR_INIT_FAIL_INVALID_PARA_USECASEID = 16,
    CORR_INIT_FAIL_INVALID_PARA_IN_IMG_WIDTH = 32,
    CORR_INIT_FAIL_INVALID_PARA_IN_IMG_HEIGHT = 64,
    CORR_INIT_FAIL_INVALID_PARA_IS_HAS_EBD = 128,
    CORR_INIT_FAIL_INVALID_PARA_EBD_BYTES = 256,
    CORR_INIT_FAIL_INVALID_PARA_ENABLE_FIX_FRM_PARA = 512,
    CORR_INIT_FAIL_INVALID_PARA_FIX_FRM_PARA = 1024,
    CORR_INIT_FAIL_INVALID_PARA_MOD_FREQ = 2048,
    CORR_INIT_FAIL_INVALID_PARA_PIXEL_ROI_START_XY = 4096,
    CORR_INIT_FAIL_INVALID_PARA_PIXEL_LOW_RESO_STEP_XY = 8192,
    CORR_INIT_FAIL_INVALID_PARA_PIXEL_MIRROR_MODE = 16384,
    CORR_INIT_FAIL_INVALID_PARA_PIXEL_PHASE_MODE = 32768,
    CORR_INIT_FAIL_INVALID_PARA_PIXEL_BINNING_MODE = 65536,
    CORR_INIT_FAIL_INVALID_PARA_DEPTH_PHASE_NUM = 65536,
    CORR_INIT_FAIL_INVALID_PARA_PIXEL_GRAYBG_MODE = 131072,
    CORR_INIT_FAIL_INVALID_PARA_HDR_MODE = 262144,
    CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH = 524288,
    CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_HEIGHT = 1048576,
    CORR_INTI_FAIL_INVALID_WORKMODE = 2097152,
    CORR_INIT_FAIL_MODULE_INIT_PRECALC = 4194304,
} CORR_ARITH_INIT_SUCCESS_FLAG;

/* qytcorrInit abnormal word. */
typedef enum CORR_ARITH_INTI_ABNORMAL_FLAG QYTCORR_ENUM_BASE {
    CORR_INIT_NORMAL = 0,
    CORR_INIT_ABNORMAL_INVALID_PARA_ENABLE_DATA_SWAP_BITS = 1,
    CORR_INIT_ABNORMAL_INVALID_PARA_DATA_RIGHT_SHIFT_BITS = 2,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_PC = 4,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_DEPTH = 8,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_AMP = 16,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_GRAY = 32,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_BG = 64,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_CONFI = 128,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_BUFFER_TYPE_FLAG = 256,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_DEPTH_VALUE_TYPE = 512,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_DEPTH_TYPE = 1024,
    CORR_INIT_ABNORMAL_INVALID_PARA_ENABLE_OUT_POINT_CLOUE = 2048,
    CORR_INIT_ABNORMAL_INVALID_PARA_OUT_POINT_CLOUE_TYPE = 4096,
    CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER = 8192,
    CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_FPPN_POINTER = 16384,
    CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_FPN_POINTER = 32768,
    CORR_INIT_ABNORMAL_INVALID_COOR_MAP = 65536,
} CORR_ARITH_INTI_ABNORMAL_FLAG;

/* Success word of qytcorrSetDynamicConfig and qytcorrRunCorrection. */
typedef enum CORR_ARTIH_SUCCESS_FLAG QYTCORR_ENUM_BASE {
    CORR_ARITH_SUCCESS = 0,
    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER = 1,
    CORR_ARITH_FAIL_OUTER_BUFFER_CHANGED = 2,
    CORR_ARITH_FAIL_NOT_INITIALIZED = 4,
    CORR_ARITH_FAIL_INVALID_INDATAS_POINTER = 8,
    CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP = 16,
    CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES = 32,
    CORR_ARITH_FAIL_INVALID_IN_EBDS = 64,
    CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER = 128,
    CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER = 256,
    CORR_ARITH_FAIL_INVALID_OUT_POINTCLOUD_POINTER = 512,
    CORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER = 1024,
    CORR_ARITH_FAIL_INVALID_OUT_AMP_POINTER = 2048,
    CORR_ARITH_FAIL_INVALID_OUT_GRAY_POINTER = 4096,
    CORR_ARITH_FAIL_INVALID_OUT_BG_POINTER = 8192,
    CORR_ARITH_FAIL_INVALID_OUT_FLAG_POINTER = 16384,
    CORR_ARITH_FAIL_INVALID_OUT_CONFIDENCE_POINTER = 32768,
    CORR_ARITH_FAIL_INVALID_PHASE_POINTER = 65536,
    CORR_ARITH_FAIL_MULTI_FREQS_INVALID_INPUT_FREQS_NUM = 131072,
    CORR_ARITH_FAIL_ALLOCATE = 262144,
    CORR_ARITH_FAIL_CALC_DEPTH = 524288,
    CORR_ARITH_FAIL_MULTI_FREQ_FUSION = 1048576,
    CORR_ARITH_FAIL_CALC_CONFIDENCE = 2097152,
    CORR_ARITH_FAIL_CALC_POINTCLOUD = 4194304,
    CORR_ARITH_FAIL_CORR_SINGLE_DEPTH = 8388608,
    CORR_ARITH_FAIL_CALI_CORR_PIXEL_MODE_DISMATCH = 16777216,
    CORR_ARITH_FAIL_MODULE_INIT_PRECALC = 33554432,
    CORR_ARITH_FAIL_INVALID_PHASE_DIFF = 67108864,
    CORR_ARITH_FAIL_INVALID_DEMOTION_BLUR = 134217728,
    CORR_ARITH_FAIL_INVALID_OPENCL_INIT = 268435456, /* reserved; never raised */
} CORR_ARTIH_SUCCESS_FLAG;

/* Abnormal word of qytcorrSetDynamicConfig and qytcorrRunCorrection. */
typedef enum CORR_ARITH_ABNORMAL_FLAG QYTCORR_ENUM_BASE {
    CORR_ARITH_NORMAL = 0,
    CORR_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER = 1,
    CORR_ARITH_ABNORMAL_INVALID_DYNPARA = 2,
    CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET = 4,
    CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE = 8,
    CORR_ARITH_ABNORMAL_BUFFER_TYPE_INNER_BUT_NO_ALLOCATE = 16,
    CORR_ARITH_ABNORMAL_BUFFER_TYPE_INIT_NOT_INNER = 32,
    CORR_ARITH_ABNORMAL_BUFFER_TYPE_NULL_BUT_NO_INFIXPARA = 64,
    CORR_ARITH_ABNORMAL_BUFFER_TYPE_NULL_SET_UNKNOWN = 128,
    CORR_ARITH_ABNORMAL_INVALID_INNER_IMG_BUFFER = 256,
    CORR_ARITH_ABNORMAL_INVALID_OUT_GRAY_POINTER = 512,
    CORR_ARITH_ABNORMAL_INVALID_OUT_BG_POINTER = 1024,
    CORR_ARITH_ABNORMAL_CALC_POINTCLOUD = 2048,
    CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL = 4096,
    CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL = 8192,
    CORR_ARITH_ABNORMAL_CORRECT_T_FAIL = 16384,
    CORR_ARITH_ABNORMAL_CORRECT_FPPN_FAIL = 32768,
    CORR_ARITH_ABNORMAL_CORRECT_OFS_FAIL = 65536,
    CORR_ARITH_ABNORMAL_CORRECT_WIG_FAIL = 131072,
    CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL = 262144,
    CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL = 524288,
    CORR_ARITH_ABNORMAL_INVALID_COOR_MAP = 1048576,
    CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ = 2097152,
} CORR_ARITH_ABNORMAL_FLAG;

/* ---- Records ------------------------------------------------------------------------------- */

/* Frame parameters fixed at initialisation, for frames without usable embedded data. */
typedef struct Correction_FixedFrameParameters {
    float fModFreqMHZ[4];        /* nominal modulation frequency of each slot, MHz */
    uint16_t usPixelRoiStartX;   /* first raw sensor column of the read-out window */
    uint16_t usPixelRoiStartY;   /* first raw sensor row */
    uint8_t ucPixelLowResoStepX; /* read-out step in X (1 = every pixel, 0 = 32) */
    uint8_t ucPixelLowResoStepY; /* read-out step in Y */
    CORR_PIXEL_MIRROR_MODE ePixelMirrorMode;
    CORR_PIXEL_PHASE_MODE ePixelPhaseMode;
} Correction_FixedFrameParameters, CORR_FRMPARA_FIX;

/* Fixed control parameters, given once to qytcorrInit (corrected in place where a value is
 * replaced by its default). */
typedef struct Correction_FixedControlParameters {
    char cSensorID[32];         /* must begin with "QYF7391" */
    CORR_USECASE_ID eUsecaseID; /* 1..32 */
    uint16_t usInImgWidth;      /* pixels of each input sub-image, 1..640 */
    uint16_t usInImgHeight;     /* 1..480 */
    CORR_EBD_TYPE eIsHasEbd;
    uint32_t uiEbdBytes;             /* bytes of embedded data per sub-image */
    uint8_t ucEnableFixFrmPara;      /* 1: frequencies and window from pstFixFrmPara */
    CORR_FRMPARA_FIX* pstFixFrmPara; /* read at initialisation only */
    CORR_PIXEL_BINNING_MODE ePixelBinningMode;
    uint8_t ucDepthPhaseNum; /* phase images per frequency: 2 or 4 */
    CORR_PIXEL_GRAYBG_MODE ePixelGrayBgMode;
    uint16_t usPixelGrayBgZeroValue; /* 0..4096 */
    CORR_HDE_MODE eHDRMode;
    uint8_t ucEnableDataSwapHighLowBits; /* 1: swap the two bytes of every input sample */
    uint8_t ucDataRightShiftBits;        /* 0..16, applied after the swap */
    uint16_t usOutImgWidth;              /* input width, or half of it with digital binning */
    uint16_t usOutImgHeight;             /* input height */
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
    char* pcInCaliParas;      /* main calibration block */
    char* pcInCaliParasFPPN;  /* separate FPPN block (version 3.1 blocks) */
    char* pcInCaliParasFPN;   /* separate FPN block (version 3.1 blocks) */
    char* pcInCaliGroundTrue; /* reserved; not read */
} Correction_FixedControlParameters, CORR_FIXPARA;

/* Dynamic control parameters (qytcorrSetDynamicConfig); a null record selects the defaults. */
typedef struct Correction_DynamicControlParameters {
    uint8_t ucEnableCorrBP;               /* default 1 */
    uint8_t ucEnableCorrLen;              /* default 1 */
    uint8_t ucEnableCorrT;                /* default 1 */
    uint8_t ucEnableCorrOFS;              /* default 1 */
    uint8_t ucEnableCorrFPPN;             /* default 1 */
    uint8_t ucEnableCorrWig;              /* default 1 */
    uint8_t ucEnableCorrFPN;              /* default 1 */
    uint8_t ucEnableCorrLUMA;             /* default 0 */
    uint8_t ucEnableCorrMask;             /* default 0 */
    uint8_t ucEnableLenFillInvalidPixels; /* default 1 */
    uint8_t ucEnableLenCutInalidPixels;   /* default 1 */
    uint8_t ucEnableCorrOffset;           /* default 0 */
    int16_t sOffsetCorretion[4];          /* manual offset per frequency, mm; default 0 */
    uint8_t ucEnableCorrSingleDepth;      /* default 1 */
    uint8_t ucEnableAE;                   /* default 0 */
    uint16_t usAERoiXMin;                 /* default 0 */
    uint16_t usAERoiYMin;                 /* default 0 */
    uint16_t usAERoiXMax;                 /* default 639 */
    uint16_t usAERoiYMax;                 /* default 479 */
    uint16_t usAEOverExposureThres;       /* 0..2055, default 240 */
    uint16_t usAEOptAmpThres;             /* 10..4095, default 200 */
    uint16_t usAEContrast;                /* 10..2055, default 100 */
    uint8_t ucEnableDeALI;                /* default 0 */
    uint16_t usPresetMaxDist;             /* mm, default 4000 */
    float fFusionErrorExpandMinTsh;       /* (0, 0.501]; 0 with a null record */
    uint8_t ucEnableDeMotionBlur;         /* default 0 */
    uint8_t ucEnableRegistration;         /* default 0 */
} Correction_DynamicControlParameters, CORR_DYNPARA;

/* One frame. */
typedef struct Correction_InputDatas {
    uint8_t ucIsInDatasUsed; /* 1: whole frame in pcInDepthMapBuffer; else pcInSubframes */
    char* pcInDepthMapBuffer;
    char* pcInSubframes[18];
    char* pcInEbds[18]; /* embedded-data blocks for CORR_EBD_INDEPENDENT */
    uint8_t ucInImagesNum;
    uint8_t* pucInYuvImg; /* colour image for registration, or null */
} Correction_InputDatas, CORR_INDATAS;

typedef struct CORR_DEPTH_INFO {
    DEPTH_VALUE_TYPE eOutDepthValueType;
    float fUnitOfDepth; /* millimetres per depth unit */
    float fModFreqMHZ[4];
    float fLensParas[5]; /* focal X, focal Y, centre X, centre Y, zoom */
} CORR_DEPTH_INFO;

typedef union CORR_OIMG_INFO {
    CORR_DEPTH_INFO stDepthInfo;
    float fConfidenceInt2Float;
    char cBytes[44];
} CORR_OIMG_INFO;

/* One output image descriptor. */
typedef struct Correction_OutputImages {
    OUT_IMAGE_BUFFER_TYPE eBufferType;
    char* pcBuffer;
    OUT_IMAGE_NAME eName;
    OUT_IMAGE_DATA_TYPE eDataType;
    uint16_t usWidth;
    uint16_t usHeight;
    CORR_OIMG_INFO stInfo;
} Correction_OutputImages, CORR_OIMG;

/* The caller's result record. */
typedef struct Correction_OutputDatas {
    CORR_OIMG* pstOutPointCloud;
    CORR_OIMG* pstOutDepth;
    CORR_OIMG* pstOutAmp;
    CORR_OIMG* pstOutGray;
    CORR_OIMG* pstOutBg[2];
    CORR_OIMG* pstOutConfidence;
    CORR_OIMG* pstOutFlag;
    CORR_OIMG* pstOutRegRgb;
    char* pcOutParasLn;         /* set by the library: the output parameter line */
    uint16_t usOutParasLnBytes; /* set by the library: its length (116) */
    uint8_t ucSetAEIntTimeFlag; /* set by the library: 1 when new integration times are proposed */
    uint16_t usAEIntTimeUS[7];  /* µs: four phase slots, gray, background 0, background 1 */
    uint8_t ucRegRgbSuccFlag;   /* set by the library: 1 when the registered RGB image is valid */
} Correction_OutputDatas, CORR_OUTDATAS;

/* The record behind the output parameter line. */
typedef struct Correction_OutputParasLine {
    char cHeaderVersion[16]; /* "CORROPL_V0100" */
    uint32_t uiFrameID;
    char cSensorID[32];
    uint8_t ucSensorType;
    uint16_t usWidth;
    uint16_t usHeight;
    uint8_t ucModFreqsNum;
    float fModFreqMHZ[4];
    uint16_t usPhIntTimeUS[4];
    uint8_t ucIsHasBgPhase;
    uint8_t ucIsHasGray;
    uint16_t usGrayIntTimeUS;
    uint8_t ucBgNum;
    uint16_t usBgIntTimeUS[2];
    uint16_t usPixelRawResoWidth;
    uint16_t usPixelRawResoHeight;
    uint16_t usPixelRoiStartX;
    uint16_t usPixelRoiStartY;
    uint8_t ucPixelLowResoStepX;
    uint8_t ucPixelLowResoStepY;
    uint8_t ucPixelBinningStepX;
    uint8_t ucPixelBinningStepY;
    uint8_t ucEnableSWBinning;
    uint8_t ucSWBinningXStep;
    uint8_t ucSWBinningYStep;
    uint8_t ucPixelPhaseMode;
    float fLensParas[5];
    uint8_t ucDepthType;
    uint8_t ucDepthValueType;
    float fUnitOfDepth;
    uint8_t ucPointCloudType;
    uint8_t ucEnableCorrBP;
    uint8_t ucEnableCorrLen;
    uint8_t ucEnableCorrT;
    uint8_t ucEnableCorrFPPN;
    uint8_t ucEnableCorrWig;
    uint8_t ucEnableCorrFPN;
    uint8_t ucEnableLenFillInvalidPixels;
    uint8_t ucEnableLenCutInalidPixels;
    uint8_t ucEnableSDA;
    uint8_t ucEnableAE;
    uint8_t ucEnableDeALI;
    uint32_t uiArithFrmCnt;
    uint8_t ucIsSuccCorrBP;
    uint8_t ucIsSuccCorrLEN;
    uint8_t ucIsSuccCorrT;
    uint8_t ucIsSuccCorrOFS;
    uint8_t ucIsSuccCorrFPPN;
    uint8_t ucIsSuccCorrWIG;
    uint8_t ucIsSuccCorrFPN;
    uint8_t ucIsSuccSDA;
} Correction_OutputParasLine, CORROPL_PARALN_OUT;

/* Bytes of the output parameter line the library hands out. */
#define CORR_OUT_PARAS_LINE_BYTES 116

/* ---- Entry points -------------------------------------------------------------------------- */
/* ucEnableLogFile: 1 writes the call's text log into the working directory; any other value
 * keeps the call silent. No call lets an exception out: one raised inside (an allocation that
 * failed) ends the call with its allocation-failure bit in the success word (init: null). */

/* Checks and completes *pstFixParas, allocates everything and returns the handle, or null.
 * A handle returned with a nonzero success word is a failed initialisation: release it. */
void* qytcorrInit(CORR_FIXPARA* pstFixParas, uint32_t* puiInitSuccFlag,
                  uint32_t* puiInitAbnormalFlag, uint8_t ucEnableLogFile,
                  uint8_t ucEnableCostTimeLogFile);

/* Checks a private copy of *pstDynParas (null: defaults) and applies it. */
void qytcorrSetDynamicConfig(void* pGlbBuffer, CORR_DYNPARA* pstDynParas, uint32_t* puiSuccFlag,
                             uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

/* Processes one frame. */
void qytcorrRunCorrection(void* pGlbBuffer, CORR_INDATAS* pstInDatas, CORR_OUTDATAS* pstOutDatas,
                          uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                          uint8_t ucEnableLogFile);

/* Frees everything the handle owns and sets *pGlbBuffer to null. */
void qytcorrRelease(void** pGlbBuffer, uint8_t ucEnableLogFile);

/* Writes "zuzeda_TofCorrection_V2.0.7.2_YYMMDD" (room for 40 characters); with null, writes
 * the version file "zuzeda_tofcorrection_version.txt" instead. */
void qytcorrGetVersion(char* pcDllVersion);

/* Usecase queries (no handle needed). Usecases outside 1..32 have no sub-images. */
uint8_t qytcorrGetUsecaseImagesCnt(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum);
uint8_t qytcorrGetUsecaseModFreqsCnt(uint8_t ucUsecaseID);
/* Index of the first phase image of frequency iIndex (0..3), or -1. */
int8_t qytcorrGetUsecaseThisFreq1stPhIdx(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum,
                                         int32_t iIndex);
/* Index of the first background-phase image of frequency iIndex (0..3), or -1. */
int8_t qytcorrGetUsecaseThisFreq1stBgPhIdx(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum,
                                           int32_t iIndex);
int8_t qytcorrGetUsecaseGrayIdx(uint8_t ucUsecaseID, uint8_t m_ucDepthPhaseNum);
/* Index of background image iIndex (0 or 1), or -1. */
int8_t qytcorrGetUsecaseBackgroundIdx(uint8_t ucUsecaseID, uint8_t m_ucDepthPhaseNum,
                                      int32_t iIndex);

#ifdef __cplusplus
}
#endif

#endif /* QYTCORR_QYTCORR_H */
