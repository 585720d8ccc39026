/* libqy4c: the C interface of the Korvane Depth processing SDK (QYF7391 time-of-flight sensor).
 *
 * One raw sensor frame goes in per QySDKGetPhaseImage call; depth (millimetres), amplitude and
 * confidence come out as float images of the size given to QySDKInit. Results are 1 (true) or
 * 0 (false); no function throws or aborts on bad arguments.
 *
 * Calling order: QySDKCreate; optionally QySDKSetSingleFreq; QySDKInit; optionally
 * QySDKSetCaliData and QySDKSetConfig; QySDKStart; QySDKGetPhaseImage (or
 * QySDKGetPhaseImageTagged) once per raw frame from one thread; QySDKDestroy. Only one handle
 * may be alive at a time. QySDKSetSingleFreq and QySDKIsSingleFreq may be called from another
 * thread while QySDKGetPhaseImage runs; a change of mode reaches the pipeline at the next
 * QySDKInit and QySDKStart.
 *
 * Logging is off unless the environment variable QY4C_LOG_LEVEL names a level ("trace",
 * "debug", "info", "warn", "error", "critical"). */
#ifndef QY4C_H
#define QY4C_H

#include <stdint.h>

/* QY4C_VERSION_MAJOR, _MINOR, _PATCH (numbers) and QY4C_VERSION_STRING ("0.1.0"): the
 * version of the library this header belongs to. Below 1.0 a change of the minor number may
 * break compatibility (the library's SONAME carries major.minor). */
#include "qy4c_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of one SDK instance. */
typedef struct QySDKHandle_* QySDKHandle;

/* Creates the instance and stores it in *handle. False (handle null) when another instance is
 * alive or handle is null. A handle that is not the live one (destroyed already, a stray value)
 * is refused by every function: false, or nothing done. */
int32_t QySDKCreate(QySDKHandle* handle);

/* Stops the processing and frees the instance; always sets *handle to null. */
void QySDKDestroy(QySDKHandle* handle);

/* Sets the image size W x H (pixels); the raw frame is then the sensor's frame for this size
 * and the work mode (see QySDKSetSingleFreq). Restarts the two-frame warm-up.
 * Sizes the sensor and the frame layout can take: W from 116 to 640 and a multiple of 4, H from
 * 1 to 480, and (H + 1) x W a multiple of 16; 640 x 480 and 320 x 240 are the cameras'. Any
 * other size (0, negative, beyond the sensor, or not a whole number of 32-byte lines) is
 * refused: false, with an error log, and the size set before stays. */
int32_t QySDKInit(QySDKHandle handle, int32_t width, int32_t height);

/* Calibration block for the correction: `size` bytes at `data` are read and copied. Refused
 * (false, error log saying why, the block set before stays) unless it is a calibration
 * parameter blob the correction accepts, as `korvane cali` would: empty, all-zero, truncated
 * and random blocks are refused. A block taken here wins over the camera module's memory and
 * the "Cali_QYF73*.bin" file of the working directory for the life of the process. */
int32_t QySDKSetCaliData(QySDKHandle handle, const uint8_t* data, uint32_t size);

/* Directory holding "ConfigCamera.json" and "ConfigAlgorithm.json" (copied); null keeps the
 * previous one, "" names the working directory. A path that does not exist or is not a
 * directory is refused (false, error log saying why) and the previous one stays. */
int32_t QySDKSetConfig(QySDKHandle handle, const char* path);

/* Reads the configuration, configures the stages and starts the workers; may be called again
 * to restart with a new size or mode. False (error log) when the configuration cannot be read,
 * or when the calibration block found in the camera module's memory or in a "Cali_QYF73*.bin"
 * file of the working directory is one that `korvane cali` refuses. */
int32_t QySDKStart(QySDKHandle handle);

/* 1: single frequency (4 phases and a gray image, one MIPI frame); 0: double frequency
 * (4 phases and gray, 4 phases and background: two MIPI frames). */
void QySDKSetSingleFreq(QySDKHandle handle, uint8_t single);
int32_t QySDKIsSingleFreq(QySDKHandle handle);

/* Feeds one raw frame and writes the oldest finished result.
 * Buffer sizes, with W x H the size given to QySDKInit (no length is passed: a shorter buffer
 * is read or written past its end):
 *   raw        read, 10 x W x (H + 1) bytes in single-frequency mode, 20 x W x (H + 1) in
 *              double-frequency mode (MIPI frames of five W x H sub-images of 16-bit samples,
 *              each followed by one W-sample line of embedded data); 640 x 480: 3,078,400
 *              and 6,156,800 bytes; 320 x 240: 771,200 and 1,542,400 bytes;
 *   depth, amplitude, confidence
 *              written, W x H floats each (4 x W x H bytes), row-major.
 * The mode is the one of the last QySDKInit before QySDKStart.
 * A raw frame whose embedded data cannot be this sensor's in this configuration (another
 * read-out window, a frame number or base frequency that differs between its sub-images, an
 * unmodulated phase image: random bytes, for example) is dropped and counted, never turned
 * into depth.
 * False, arrays untouched: during the first two calls after QySDKInit; as soon as the pipeline
 * drops a frame during the call (that frame brings no result; one still on its way waits for the
 * next call); when no result arrives within 500 ms; for null arguments. */
int32_t QySDKGetPhaseImage(QySDKHandle handle, const uint8_t* raw, float* depth, float* amplitude,
                           float* confidence);

/* ---- Frame tags: which raw frame a result was computed from ---- */

/* The caller's identity of one raw frame, carried through the processing unchanged. The SDK
 * gives the fields no meaning; the Korvane camera puts its frame number and the sensor's
 * capture time in milliseconds there. */
typedef struct QySDKFrameTag {
    uint64_t sequence;
    uint64_t timestamp;
} QySDKFrameTag;

/* QySDKGetPhaseImage that names the frames (same buffer sizes): feeds `raw` tagged with *tagIn and, when it returns
 * 1, writes into *tagOut the tag of the raw frame the result was computed from. That is usually
 * not the frame just fed: while streaming the result belongs to the previous call's frame, and
 * to the one before it when frames are fed back to back. A frame the pipeline drops never comes
 * out, so the tags of consecutive results skip it. A null tagIn tags the frame with the number
 * of frames this handle took in before it (from 0, QySDKGetPhaseImage's included) and the feed
 * time (steady clock, ms); a null tagOut is allowed. On 0, *tagOut is untouched. Same
 * thread and calling order as QySDKGetPhaseImage, with which it may be mixed. */
int32_t QySDKGetPhaseImageTagged(QySDKHandle handle, const uint8_t* raw, const QySDKFrameTag* tagIn,
                                 QySDKFrameTag* tagOut, float* depth, float* amplitude,
                                 float* confidence);
/* ---- Auto exposure ----
 * The correction proposes the integration time of the next frame from the current one (50 ..
 * 2000 microseconds, in steps of 50 above 125); the camera writes it to its sensor. Off unless
 * switched on: QySDKSetAutoExposure wins over the "AE" key of "ConfigAlgorithm.json" once
 * called; until then that key decides (default off).
 * These three may be called from any thread, also while QySDKGetPhaseImage runs. */

/* 1 on, 0 off. Takes effect from the next corrected frame when running, and at every later
 * QySDKStart. False only for a null handle. */
int32_t QySDKSetAutoExposure(QySDKHandle handle, uint8_t on);

/* 1 when auto exposure is on: the caller's switch when set, else the running configuration's. */
int32_t QySDKGetAutoExposure(QySDKHandle handle);

/* The latest proposal, microseconds, into us[0 .. min(count, 6)): phase integration times of
 * frequency slots 0 .. 3, gray, background (unused slots 0). The proposal equals the current
 * time when nothing needs to change. False, us untouched, while auto exposure is off, before
 * its first frame after a start, for a null us or count 0. */
int32_t QySDKGetAEIntTime(QySDKHandle handle, uint32_t* us, uint32_t count);

/* ---- Errors ---- */

/* Why processing stopped on its own (a stage that failed on frame after frame: every later
 * QySDKGetPhaseImage returns 0 at once) or why the last QySDKStart failed. Returns 1 and copies
 * the reason into text (cut to size - 1 characters, NUL-terminated); 0 when there is none, with
 * text set to "" when size > 0. The next successful QySDKStart clears it and processes again. */
int32_t QySDKGetLastError(QySDKHandle handle, char* text, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* QY4C_H */
