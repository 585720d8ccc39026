#pragma once
// Device model of the 640 x 480 (or 320 x 240) camera: every whole raw frame goes to the
// processing library libqy4c, which returns depth (mm), amplitude and confidence.
//
// Raw frame: width x R samples of 16 bits in one driver buffer, R = 10 x (height + 1) in
// double-frequency mode (two MIPI frames of five sub-images, each followed by its information
// line), 5 x (height + 1) in single-frequency mode.
//
// Sizes: FMT_WIDTH, FMT_HEIGHT and MODE are requests. `prepare` freezes width, height and R;
// the layouts, getRawImages and the library calls of the next start use the frozen values until
// the next prepare, so a control changed while streaming never resizes a frame in flight.
//
// Start: the sensor's capture must be width x R (a camera whose geometry comes from its own
// configuration, as over USB, must match); then the three default configuration files are
// written into their folder (below), the library is initialised, handed "cali.bin" (from the
// working directory, else from the CONFIG_DIR_EXT directory), pointed at the configuration
// folder and started. A failed
// initialisation or library start destroys the library handle: every later start and frame
// fails, and the camera must be opened again.
//
// Configuration folder. With CONFIG_DIR_EXT set, that directory holds the user's own files: the
// defaults are written only where a file is missing, never over one. Without it the defaults
// go to a per-user folder, rewritten at every start (edited copies belong in a CONFIG_DIR_EXT
// directory): $XDG_CONFIG_HOME/korvane/vga-defaults, else ~/.config/korvane/vga-defaults, else
// (no home, or not writable) $XDG_RUNTIME_DIR/korvane/vga-defaults, else
// /tmp/korvane-<uid>/vga-defaults. The working directory is never written, so a camera starts
// from a read-only one (a service's /).
//
// Threading: getPhaseImage and getRawImages run on the capture thread and read only the frozen
// sizes and the library handle, which the caller's thread writes only while no capture thread
// runs (init, prepare, start, release). Controls come from the caller's thread or, for
// FRAME_RATE, from the capture thread, always serialised by the camera's control lock.
//
// Integration time (EXPOSURE, microseconds, 50 .. 2000 as the sensor and the library's auto
// exposure take it): AUTO_EXPOSURE 1 switches the library's auto exposure on (0 off; unset,
// the algorithm file's "AE" decides). After each result the capture thread asks the library
// for its proposal and writes a changed time to the sensor before the next frame is captured.
// A manual EXPOSURE switches auto exposure off and writes the time; exposure_mutex orders
// the two so that a proposal read before the switch never overwrites the manual time.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "korvane/device.h"
#include "qy4c.h"

namespace Korvane {

// The functions of the processing library the device calls; tests replace them with a
// scripted double.
struct QySdkLibrary {
    int32_t (*create)(QySDKHandle*);
    void (*destroy)(QySDKHandle*);
    int32_t (*init)(QySDKHandle, int32_t, int32_t);
    int32_t (*setCaliData)(QySDKHandle, const uint8_t*, uint32_t);
    int32_t (*setConfig)(QySDKHandle, const char*);
    int32_t (*start)(QySDKHandle);
    void (*setSingleFreq)(QySDKHandle, uint8_t);
    int32_t (*isSingleFreq)(QySDKHandle);
    int32_t (*getPhaseImage)(QySDKHandle, const uint8_t*, float*, float*, float*);
    // Frame tags.
    int32_t (*getPhaseImageTagged)(QySDKHandle, const uint8_t*, const QySDKFrameTag*,
                                   QySDKFrameTag*, float*, float*, float*);
    // Auto exposure.
    int32_t (*setAutoExposure)(QySDKHandle, uint8_t);
    int32_t (*getAutoExposure)(QySDKHandle);
    int32_t (*getAEIntTime)(QySDKHandle, uint32_t*, uint32_t);
    // Errors.
    int32_t (*getLastError)(QySDKHandle, char*, uint32_t);
};

// libqy4c as linked into this build.
const QySdkLibrary& linkedQySdkLibrary();

class KorvaneDeviceVGA final : public KorvaneDevice {
public:
    // Receives one line per failure worth telling the user (no trailing newline).
    using LogSink = std::function<void(const std::string&)>;

    static constexpr int32_t kRangeSingleMM = 1250;
    static constexpr int32_t kRangeDoubleMM = 4500;
    static constexpr const char* kCaliFile = "cali.bin";
    // Integration-time limits of the sensor, microseconds (also those of auto exposure).
    static constexpr int32_t kMinIntegrationUs = 50;
    static constexpr int32_t kMaxIntegrationUs = 2000;

    // `log` null: messages go to standard error.
    explicit KorvaneDeviceVGA(Platform platform, const QySdkLibrary& library = linkedQySdkLibrary(),
                              LogSink log = nullptr);
    // Destroys a library handle that release did not.
    ~KorvaneDeviceVGA() override;
    KorvaneDeviceVGA(const KorvaneDeviceVGA&) = delete;
    KorvaneDeviceVGA& operator=(const KorvaneDeviceVGA&) = delete;

    DeviceType getDeviceType() override { return VGA; }
    // The stacked sub-images of one raw frame arrive as one driver buffer.
    int32_t framesPerRead() const override { return 1; }
    // Raw: 2 bytes per sample, width x R; output: width x height (frozen values).
    void getLayouts(ImageLayout& raw, ImageLayout& output) override;
    // 1 for a null sensor; -1 when the library handle cannot be created.
    int32_t init(KorvaneTOFSensor* sensor) override;
    // Destroys the library handle (the library joins its workers); returns 0.
    int32_t release() override;
    // Freezes width, height and R and asks the sensor for width x R (results ignored: a USB
    // camera refuses format controls).
    int32_t prepare() override;
    // The start sequence above; 0 or -1.
    int32_t start() override;
    int32_t stop() override;
    int32_t setControl(CameraCtrl ctrl, int32_t value) override;
    // CONFIG_DIR_EXT: stores a copy of the directory (empty: none); 1 for other controls.
    int32_t setControlExt(CameraCtrl ctrl, const char* value) override;
    int32_t getControl(CameraCtrl ctrl, int32_t* value) override;
    // CONFIG_DIR_EXT: the stored directory, valid until the next setControlExt.
    int32_t getControlExt(CameraCtrl ctrl, const char** value) override;
    // Copies width x R samples unchanged.
    bool getRawImages(const uint8_t* capture, int16_t* out) override;
    bool getPhaseImage(const uint8_t* capture, float* depth, float* amplitude,
                       float* confidence) override;
    // The library's result with the number and time of the raw frame it came from: the frame
    // fed by the previous call while streaming, two calls back when frames come back to back.
    // False (nothing delivered) during the library's warm-up and when no result arrives.
    bool getPhaseImageOf(const uint8_t* capture, const FrameOrigin& fed, FrameOrigin& result,
                         float* depth, float* amplitude, float* confidence) override;
    // The library's reason when its processing stopped (a stage failed on frame after frame);
    // "" while it runs. Cleared by the next start.
    std::string streamError() override;

    // Raw frame height for a depth image height: 5 or 10 sub-images of height + 1 lines.
    static int32_t rawRows(int32_t height, bool single) { return (single ? 5 : 10) * (height + 1); }
    // Frame-rate maximum (fps) of a size and mode; 0 for a size the camera does not offer.
    static int32_t maxFrameRate(int32_t width, int32_t height, bool single);

    Platform boardPlatform() const { return platform; }

private:
    // Mode and size the controls report: in force while streaming, requested otherwise.
    bool reportedSingle();
    // Writes the defaults (see above) and returns the folder the library is to read; empty
    // after a failure, which has been reported.
    std::string writeDefaultFiles();
    void passCalibration();
    void fail(const std::string& message) const;
    // Destroys the library handle, if any, and counts it out.
    void destroyHandle();
    // Capture thread: writes the library's auto-exposure proposal when it changed.
    void applyAutoExposure();
    // Writes an integration time to the sensor (exposure_mutex held); the sensor's result.
    int32_t writeIntegrationTime(int32_t us);

    Platform platform;
    const QySdkLibrary& lib;
    LogSink log_;
    KorvaneTOFSensor* sensor = nullptr;
    QySDKHandle sdk = nullptr;
    std::string init_error;  // why init could not create the handle ("" when it could)
    std::string config_dir;
    // Requested size (FMT_WIDTH, FMT_HEIGHT).
    int32_t width = 640;
    int32_t height = 480;
    // Frozen by prepare. The library starts in double-frequency mode.
    int32_t frozen_width = 640;
    int32_t frozen_height = 480;
    bool frozen_single = false;
    int32_t frozen_rows = 4810;
    bool frame_rate_set = false;
    bool streaming = false;  // between a successful start and stop / release
    std::mutex exposure_mutex;
    int32_t applied_us = 0;  // last integration time written (0: none); exposure_mutex
    int32_t refused_us = 0;  // last proposal the sensor refused, told once; exposure_mutex
};

}  // namespace Korvane
