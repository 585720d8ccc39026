#pragma once
// libkorvane_evk_sdk: the USB camera library the USB sensor back end talks to.
//
// This build provides it as a virtual USB time-of-flight camera (see docs/virtualcam.md): it
// synthesises the raw phase captures of a described scene, or replays a recording of raw
// frames. The functions, their order of use and the record fields below are what the USB
// back end relies on; every function returns 0 on success.
//
// Threading: one thread captures while another may write sensor registers or query the
// configuration; everything else is called from one thread at a time.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KorvaneEvkCamera* KorvaneHandle;

// Parameters of KorvaneOpenCamera; fill with KorvaneDefaultParam first.
typedef struct KorvaneOpenParam {
    const char* config_file;   // scene description or recording; null: built-in scene `index`
    uint8_t config_is_binary;  // 1 when config_file names a ".bin" file
    int32_t index;             // camera index: 0 the HQVGA camera, 1 the VGA camera
} KorvaneOpenParam;

// Camera configuration. width and height stay the first two fields.
typedef struct KorvaneCameraConfig {
    uint32_t width;     // samples per capture line
    uint32_t height;    // lines per capture (VGA: the whole raw frame, R lines)
    uint32_t fps;       // depth frames per second (HQVGA: four captures each; VGA: one)
    uint8_t bit_width;  // significant bits per sample
    uint8_t bytes_per_sample;
    uint8_t reserved[2];
    uint32_t integration_us;  // integration time in use, microseconds (0: the camera does not say)
} KorvaneCameraConfig;

// Sensor register holding the integration time, microseconds (VGA camera: 1 .. 2730, the range
// its 16-bit integration count at 24 counts per microsecond holds; default 1000). A value
// outside makes KorvaneWriteSensorReg fail and changes nothing. The HQVGA camera ignores it.
#define KORVANE_EVK_REG_INTEGRATION_US 0x0476u
#define KORVANE_EVK_INTEGRATION_US_MAX 2730u

// One capture, filled by KorvaneCaptureImage and given back with KorvaneFreeImage.
typedef struct KorvaneImage {
    uint64_t time;   // capture time, milliseconds
    uint32_t size;   // bytes at data
    uint8_t* data;   // little-endian samples, width x height
    void* internal;  // owned by the library
} KorvaneImage;

// Lens of a camera opened from a scene: a pinhole in pixels of the depth image (HQVGA 240 x 180;
// VGA the scene's W x H), fy = fx, no distortion. `radial` is 1 when the depth the camera's
// device model computes is the distance along each pixel's ray (HQVGA), 0 when it is Z (VGA).
typedef struct KorvaneLens {
    double fx, fy, cx, cy;   // pixels
    uint32_t width, height;  // depth image the lens applies to, pixels
    uint8_t fov_from_scene;  // 1 when the scene's `fov` set fx, 0 for the model's default lens
    uint8_t radial;
    uint8_t reserved[2];
} KorvaneLens;

// Error results.
#define KORVANE_EVK_ERROR (-1)          // bad argument, wrong state, unreadable configuration
#define KORVANE_EVK_TIMEOUT (-2)        // no capture within the time-out
#define KORVANE_EVK_NOT_STREAMING (-3)  // capture without start, or stopped while waiting

int KorvaneDefaultParam(KorvaneOpenParam* param);
int KorvaneOpenCamera(KorvaneHandle* handle, const KorvaneOpenParam* param);
int KorvaneInitCamera(KorvaneHandle handle);
int KorvaneGetCameraConfig(KorvaneHandle handle, KorvaneCameraConfig* config);
int KorvaneStartCamera(KorvaneHandle handle);
int KorvaneCaptureImage(KorvaneHandle handle, KorvaneImage* image, uint32_t timeout_ms);
int KorvaneFreeImage(KorvaneHandle handle, KorvaneImage* image);
int KorvaneStopCamera(KorvaneHandle handle);
int KorvaneCloseCamera(KorvaneHandle handle);
// KORVANE_EVK_ERROR for a value the register cannot take (see above).
int KorvaneWriteSensorReg(KorvaneHandle handle, uint32_t address, uint32_t value);
// The lens of an opened camera. KORVANE_EVK_ERROR for a replayed recording, which holds no lens.
int KorvaneGetLens(KorvaneHandle handle, KorvaneLens* lens);

// Text of the last failure of KorvaneOpenCamera in this thread ("" when none). Never null.
const char* KorvaneLastError(void);

#ifdef __cplusplus
}
#endif
