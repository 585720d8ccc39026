#pragma once
// Creates the sensor back ends and device models a camera uses. The default factory builds the
// production classes; tests hand the camera a factory that builds scripted doubles.

#include <cstdint>
#include <memory>
#include <string>

#include "korvane/device.h"
#include "korvane/sensor.h"
#include "korvane/types.h"

namespace Korvane {

class BackendFactory {
public:
    virtual ~BackendFactory() = default;
    // CSI-2 camera behind the V4L2 video device `devicePath` ("/dev/videoN").
    virtual std::unique_ptr<KorvaneTOFSensor> createCsiSensor(const std::string& devicePath,
                                                              Platform platform);
    // USB camera number `index`; `configPath` is empty or the file given to openWithFile.
    virtual std::unique_ptr<KorvaneTOFSensor> createUsbSensor(const std::string& configPath,
                                                              int32_t index);
    virtual std::unique_ptr<KorvaneDevice> createDevice(DeviceType type, Platform platform);
};

// Production back ends, one translation unit each so that a back end can be left out of a build.
// Each returns null when that back end is not part of this build.
std::unique_ptr<KorvaneTOFSensor> makeCsiSensor(const std::string& devicePath, Platform platform);
std::unique_ptr<KorvaneTOFSensor> makeUsbSensor(const std::string& configPath, int32_t index);
std::unique_ptr<KorvaneDevice> makeVgaDevice(Platform platform);
// Why the USB library's last open in this thread failed ("" when it did not, or when the
// library does not say). The virtual camera gives the reason a scene or recording was refused,
// e.g. "scene.txt: line 3: unknown key 'wal'".
std::string usbLibraryLastError();
// Why the last VGA device opened in this thread could not create its processing library
// instance, e.g. another VGA camera of this process holds it; "" when it could, or when the
// reason was taken already (each reason is handed out once, so that it never describes a
// later open).
std::string takeVgaDeviceInitError();

}  // namespace Korvane
