/* Post-processing library: public records, enumerations, flag words and the qytpp entry points.
 *
 * One corrected depth frame (depth, amplitude, flags, optional confidence and point cloud) and
 * an optional gray image go in and are improved in place in the caller's buffers: denoising,
 * outlier and flying-pixel repair, confidence with a valid-distance window, point cloud, depth
 * value type, DEPTH16 packing, gray denoising and 8-bit gray mapping. Every entry point has C
 * linkage, never throws and never returns an error code: each outcome is OR-ed into two
 * caller-owned 32-bit words, the success word (hard failures, 0 = success) and the abnormal word
 * (soft problems: a value was corrected, an image was not used or a step was skipped). Both
 * words are cleared on entry.
 *
 * A handle serves one caller thread; separate handles may be used from separate threads (they
 * share the log file names in the working directory).
 *
 * Enumerations are 32-bit values. Images are row-major without row padding. */
#ifndef QYTPP_QYTPP_H
#define QYTPP_QYTPP_H

#include <stdint.h>

#include "qyaSharedTypes.h" /* BBOOL, RECT16S, coordinates, FLAG_PIXEL, output-image types */

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PP_DENOISE_LEVEL QYA_ENUM_BASE {
    PP_DENOISE_LEVEL_0 = 0, /* off */
    PP_DENOISE_LEVEL_1 = 1,
    PP_DENOISE_LEVEL_2 = 2,
    PP_DENOISE_LEVEL_3 = 3,
    PP_DENOISE_LEVEL_4 = 4,
    PP_DENOISE_LEVEL_5 = 5,
} PP_DENOISE_LEVEL;

typedef enum PP_TDENOISE_METHOD QYA_ENUM_BASE {
    PP_TDENOISE_METHOD_MF = 0,  /* temporal median over cached frames */
    PP_TDENOISE_METHOD_FIR = 1, /* recursive blend with the history image */
} PP_TDENOISE_METHOD;

typedef enum PP_SDENOISE_METHOD QYA_ENUM_BASE {
    PP_SDENOISE_METHOD_MF = 0,  /* median */
    PP_SDENOISE_METHOD_BF = 1,  /* bilateral / unilateral */
    PP_SDENOISE_METHOD_NLM = 2, /* non-local means */
} PP_SDENOISE_METHOD;

/* Settings that may change between frames. Out-of-range values are corrected (abnormal bits),
 * never refused. */
typedef struct PostProc_DynamicControlParameters {
    /* Region of interest in pixels, inclusive; left/right and top/bottom may come in either
     * order. Outside the image, or all four 0: the whole image. */
    int16_t sXL, sYT, sXR, sYB;
    uint8_t ucEnableOutPointCloud; /* 1: point cloud wanted (allocates its buffers) */
    PP_DENOISE_LEVEL eTDenoiseLvl_Depth;
    PP_DENOISE_LEVEL eSDenoiseLvl_Depth;
    PP_TDENOISE_METHOD eTDenoiseMethod_Depth;
    PP_SDENOISE_METHOD eSDenoiseMethod_Depth;
    PP_DENOISE_LEVEL eTDenoiseLvl_Gray;
    PP_DENOISE_LEVEL eSDenoiseLvl_Gray;
    PP_TDENOISE_METHOD eTDenoiseMethod_Gray;
    PP_SDENOISE_METHOD eSDenoiseMethod_Gray;
    PP_DENOISE_LEVEL eRDOLvl;        /* outlier removal; 0 switches it off */
    uint8_t ucEnableDeFlyPixelStyle; /* 1: flying pixels handled by the confidence step */
    uint8_t ucEnableDeHoles;         /* 1: confidence step repairs low-confidence depth */
    uint8_t ucThRepairLowConfidence; /* confidence 0..255 given to repaired pixels */
    uint8_t ucEnableAntiALI;         /* 0/1, stored only */
    uint8_t ucEnableAntiMCI;         /* 0/1, stored only */
    uint16_t usValidDistMinMM;       /* nearest valid distance, mm */
    uint16_t usValidDistMaxMM;       /* farthest valid distance, mm */
} PostProc_DynamicControlParameters, PP_DYNPARA;

typedef struct PP_DEPTH_INFO {
    DEPTH_VALUE_TYPE eInDepthValueType;  /* radial (XYR) or Z (XYZ) on entry */
    DEPTH_VALUE_TYPE eOutDepthValueType; /* asked for; reads what was delivered on return */
    float fUnitOfDepthMM;                /* mm per depth code; non-finite counts as 0 */
    float fModFreqMHZ[4];                /* modulation frequencies, unused entries 0 */
    float fLensParas[5];                 /* focus x, focus y, centre x, centre y, zoom */
} PP_DEPTH_INFO;

typedef struct PP_CONFID_INFO {
    float fConfidenceInt2Float; /* 1/255 on return: confidence byte to [0, 1] */
} PP_CONFID_INFO;

/* One image handed in and out. The buffer is caller-owned and holds usWidth x usHeight
 * pixels of eInDataType (point clouds: 12 or 16 bytes per pixel). */
typedef struct PostProc_Images {
    OUT_IMAGE_NAME eName;
    char* pcBuffer;
    uint16_t usWidth;
    uint16_t usHeight;
    OUT_IMAGE_DATA_TYPE eInDataType;  /* how the buffer holds the data on entry */
    OUT_IMAGE_DATA_TYPE eOutDataType; /* how the caller wants it on return */
    union {
        PP_DEPTH_INFO stDepthInfo;
        PP_CONFID_INFO stConfidInfo;
        char cBytes[48];
    } stInfo;
} PostProc_Images, PP_IMG;

/* The images of one frame; any pointer may be null. */
typedef struct PostProc_InputOutputDatas {
    PP_IMG* pstPointCloud;
    PP_IMG* pstDepth;
    PP_IMG* pstAmp;
    PP_IMG* pstGray;
    PP_IMG* pstBg[2]; /* not used by this library */
    PP_IMG* pstConfidence;
    PP_IMG* pstFlag;
    char* pcParasLn;         /* optional parameter line, cleared on every run */
    uint16_t usParasLnBytes; /* its length; at most 116 bytes are cleared */
    void* pGlbTempBuffer;    /* not used */
} PostProc_InputOutputDatas, PP_DATAS;

#define PP_PARAS_LINE_BYTES 116

/* Success word: a failure stops the call or a step. */
typedef enum PP_ARTIH_SUCCESS_FLAG QYA_ENUM_BASE {
    PP_ARITH_SUCCESS = 0,
    PP_ARITH_FAIL_INVALID_OUTER_BUFFER = 1,
    PP_ARITH_FAIL_GLB_BUFFER_ALLOCATE = 2,
    PP_ARITH_FAIL_OUTER_BUFFER_CHANGED = 4,
    PP_ARITH_FAIL_INVALID_GLB_FIXVAR_BUFFER = 8,
    PP_ARITH_FAIL_NOT_INITIALIZED = 16,
    PP_ARITH_FAIL_INVALID_INOUTDATAS_POINTER = 32,
    PP_ARITH_FAIL_CALC_POINTCLOUD = 64,
    PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER = 128,
    PP_ARITH_FAIL_INVALID_GRAY_MAPPING = 256,
} PP_ARTIH_SUCCESS_FLAG;

/* Init word: 2 for any allocation failure and for a refused image size. */
#define PP_INIT_FAIL_GLB_BUFFER_ALLOCATE 2u

/* Abnormal word: a warning; processing goes on with a corrected value or without the affected
 * output. 0x100 is shared with the gray-mapping failure. */
typedef enum PP_ARITH_ABNORMAL_FLAG QYA_ENUM_BASE {
    PP_ARITH_NORMAL = 0,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER = 0x1,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI = 0x2,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_LVL = 0x4,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_LVL = 0x8,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_METHOD = 0x10,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_METHOD = 0x20,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_LVL = 0x40,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_STYLE = 0x80,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_DEHOLES = 0x100,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_REPAIR_LOWCONF_TSH = 0x200,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIALI = 0x400,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIMCI = 0x800,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_VALID_DIST_MIN_MAX_MM = 0x1000,
    PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH = 0x2000,
    PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY = 0x4000,
    PP_ARITH_ABNORMAL_FAIL_MALLOC = 0x8000,
    PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT = 0x10000,
    PP_ARITH_ABNORMAL_CALC_CONFIDENCE = 0x20000,
    /* A step asked to run has no processing yet and left its images unchanged. The frame is
     * delivered as usual. */
    PP_ARITH_ABNORMAL_STEP_PASS_THROUGH = 0x40000000,
} PP_ARITH_ABNORMAL_FLAG;

/* No call lets an exception out: one raised inside (an allocation that failed) ends the call
 * with PP_ARITH_FAIL_GLB_BUFFER_ALLOCATE in the success word (init: null and
 * PP_INIT_FAIL_GLB_BUFFER_ALLOCATE). */

/* Allocates a handle for iImgWidth x iImgHeight images (each 1..32767). Returns null with
 * *puiInitSuccFlag |= 2 on a refused size or an allocation failure. The handle starts with
 * the default settings (full-frame region) and their buffers, so a run before any
 * configuration is valid. Log switches: 1 = on. */
void* qytppInit(uint32_t* puiInitSuccFlag, int iImgWidth, int iImgHeight, uint8_t ucEnableLogFile,
                uint8_t ucEnableCostTimeLogFile);

/* Stores checked and corrected settings (null: the defaults, abnormal 0x1) and allocates or
 * releases the module buffers they need. */
void qytppSetDynamicConfig(void* pGlbBuffer, PP_DYNPARA* pstDynParas, int iImgWidth, int iImgHeight,
                           uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                           uint8_t ucEnableLogFile);

/* Processes one frame in place in the caller's buffers. */
void qytppRunPostProcess(void* pGlbBuffer, PP_DATAS* pstInOutDatas, uint32_t* puiSuccFlag,
                         uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

/* Frees everything the handle owns and sets *pGlbBuffer to null. A null, released or foreign
 * handle is left alone. */
void qytppRelease(void** pGlbBuffer, uint8_t ucEnableLogFile);

/* Writes "zuzeda_TofPostProc_V2.0.5.3_YYMMDD" (room for 40 characters); with null, writes the
 * version file "zuzeda_tofpostproc_version.txt" instead. */
void qytppGetVersion(char* pcDllVersion);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(PP_DEPTH_INFO) == 48, "the depth information fills the 48-byte union");
static_assert(sizeof(((PP_IMG*)nullptr)->stInfo) == 48, "PP_IMG carries a 48-byte union");
static_assert(offsetof(PP_DYNPARA, ucEnableOutPointCloud) == 8, "region first, then switches");
static_assert(offsetof(PP_DYNPARA, eTDenoiseLvl_Depth) == 12, "32-bit enumerations");
static_assert(offsetof(PP_DYNPARA, ucEnableDeFlyPixelStyle) == 48, "nine enumerations");
static_assert(offsetof(PP_DYNPARA, usValidDistMaxMM) == 56, "distance window last");
static_assert(sizeof(PP_DYNPARA) == 60, "PP_DYNPARA layout");
static_assert(offsetof(PP_DATAS, pstConfidence) == 6 * sizeof(void*), "two background slots");
#else
typedef char qytpp_depth_info_is_48_bytes[sizeof(PP_DEPTH_INFO) == 48 ? 1 : -1];
typedef char qytpp_dynpara_is_60_bytes[sizeof(PP_DYNPARA) == 60 ? 1 : -1];
#endif

#endif /* QYTPP_QYTPP_H */
