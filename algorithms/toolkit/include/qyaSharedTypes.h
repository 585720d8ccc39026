/* Value types shared by the two algorithm libraries (correction and post-processing) and the
 * toolkit they both link: switches, regions, coordinates, the per-pixel flag byte and the
 * vocabulary of output images. Defined once here; valid C99 and C++.
 *
 * Enumerations are 32-bit. In C++ they get int32_t as their fixed type, so that any value a
 * caller stores in a field (valid or not) can be read and checked. */
#ifndef QYA_SHARED_TYPES_H
#define QYA_SHARED_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
#define QYA_ENUM_BASE : int32_t
#else
#define QYA_ENUM_BASE
#endif

/* Unsigned 8-bit boolean, 0 or 1: every switch and state flag of the module records. */
typedef uint8_t BBOOL;

/* Region of interest in pixels, all four bounds inclusive. A rectangle whose bounds fall
 * outside the image, or whose four fields are all 0, stands for the whole image wherever a
 * toolkit routine normalises it (IF_NormalizeROIRect). */
typedef struct Rect_Short16 {
    int16_t sXL; /* left column */
    int16_t sYT; /* top row */
    int16_t sXR; /* right column (inclusive) */
    int16_t sYB; /* bottom row (inclusive) */
} Rect_Short16, RECT16S;

typedef struct Coordinate2D_Short16 {
    int16_t sX;
    int16_t sY;
} Coordinate2D_Short16, COOR2D16S;

typedef struct Coordinate2D_Float32 {
    float fX;
    float fY;
} Coordinate2D_Float32, COOR2D32F;

/* A point or a unit ray of the point clouds; millimetres for points. */
typedef struct Coordinate3D_Float32 {
    float fX;
    float fY;
    float fZ;
} Coordinate3D_Float32, COOR3D32F;

/* Per-pixel flag byte of depth images; bits from the least significant upwards. Written by
 * the correction modules, read by the post-processing library. */
typedef union FLAG_PIXEL {
    uint8_t ucFlagValue;
    struct {
        uint8_t ucIsPhSubLow31 : 1;    /* 0x01 low phase difference / motion pixel */
        uint8_t ucIsSaturation : 1;    /* 0x02 saturated, or abnormal gray pixel */
        uint8_t ucIsMask : 1;          /* 0x04 inside the calibration mask */
        uint8_t ucIsCorrNegative : 1;  /* 0x08 low bit of the periods added below zero */
        uint8_t ucIsFusionExpand : 1;  /* 0x10 high bit of that count */
        uint8_t ucIsFusionFail : 1;    /* 0x20 fusion clamped or found no wrap count */
        uint8_t ucIsFlyPixel : 1;      /* 0x40 flying pixel (post-processing) */
        uint8_t ucIsDepthAbnormal : 1; /* 0x80 abnormal depth (post-processing) */
    } stFlag;
} FLAG_PIXEL;

/* Who owns an output image's memory. */
typedef enum OUT_IMAGE_BUFFER_TYPE QYA_ENUM_BASE {
    OIMG_BUFFER_NULL = 0,  /* image not wanted */
    OIMG_BUFFER_USER = 1,  /* caller supplies the buffer */
    OIMG_BUFFER_INNER = 2, /* library owns the buffer and hands out its address */
} OUT_IMAGE_BUFFER_TYPE;

typedef enum OUT_IMAGE_NAME QYA_ENUM_BASE {
    OIMG_NAME_POINTCLOUD = 0,
    OIMG_NAME_DEPTH = 1,
    OIMG_NAME_AMP = 2,
    OIMG_NAME_GRAY = 3,
    OIMG_NAME_BG = 4,
    OIMG_NAME_FLAG = 5,
    OIMG_NAME_CONFIDENCE = 6,
    OIMG_NAME_REG_RGB = 7,
} OUT_IMAGE_NAME;

typedef enum OUT_IMAGE_DATA_TYPE QYA_ENUM_BASE {
    OIMG_DTYPE_UINT8 = 0,
    OIMG_DTYPE_UINT16 = 1,
    OIMG_DTYPE_FLOAT32 = 2,
    OIMG_DTYPE_DEPTH16 = 3,
    OIMG_DTYPE_PC32F = 4,
    OIMG_DTYPE_DEPTH_POINT_CLOUD = 5,
    OIMG_DTYPE_FLAG = 6,
    OIMG_DTYPE_RGB = 7,
    OIMG_DTYPE_INT16 = 8,
    OIMG_DTYPE_INT32 = 9,
} OUT_IMAGE_DATA_TYPE;

typedef enum DEPTH_VALUE_TYPE QYA_ENUM_BASE {
    DEPTH_VALUE_XYR = 0, /* radial distance along the pixel ray */
    DEPTH_VALUE_XYZ = 1, /* Z coordinate */
} DEPTH_VALUE_TYPE;

typedef enum DEPTH_DATA_TYPE QYA_ENUM_BASE {
    DEPTH_TYPE_UINT16 = 0,
    DEPTH_TYPE_DEPTH16 = 1, /* 13-bit depth in millimetres plus 3-bit confidence */
} DEPTH_DATA_TYPE;

typedef enum POINTCLOUD_DATA_TYPE QYA_ENUM_BASE {
    PC_TYPE_PC32F = 0,             /* x, y, z floats per pixel, 12 bytes */
    PC_TYPE_DEPTH_POINT_CLOUD = 1, /* four floats per pixel, 16 bytes */
} POINTCLOUD_DATA_TYPE;

#ifdef __cplusplus
static_assert(sizeof(FLAG_PIXEL) == 1, "FLAG_PIXEL must stay one byte");
static_assert(sizeof(RECT16S) == 8, "RECT16S is four packed int16 fields");
static_assert(sizeof(COOR3D32F) == 12, "COOR3D32F is three floats");
static_assert(sizeof(OUT_IMAGE_BUFFER_TYPE) == 4, "32-bit enumerations");
#else
typedef char qya_flag_pixel_is_one_byte[sizeof(FLAG_PIXEL) == 1 ? 1 : -1];
typedef char qya_rect16s_is_eight_bytes[sizeof(RECT16S) == 8 ? 1 : -1];
#endif

#endif /* QYA_SHARED_TYPES_H */
