/*
 * Builds the camera's sensors and device models: the CSI and USB sensors come from the make
 * functions, the HQVGA device model is constructed here, and every other device type goes to
 * makeVgaDevice.
 */
#include "korvane/backend_factory.h"

#include "devices/hqvga_device.h"

namespace Korvane {

std::unique_ptr<KorvaneTOFSensor> BackendFactory::createCsiSensor(const std::string& devicePath,
                                                                  Platform platform) {
    return makeCsiSensor(devicePath, platform);
}

std::unique_ptr<KorvaneTOFSensor> BackendFactory::createUsbSensor(const std::string& configPath,
                                                                  int32_t index) {
    return makeUsbSensor(configPath, index);
}

std::unique_ptr<KorvaneDevice> BackendFactory::createDevice(DeviceType type, Platform platform) {
    if (type == HQVGA)
        return std::make_unique<KorvaneDeviceHQVGA>(platform);
    // Any type but HQVGA gets the VGA model, which is null in a build without it; the camera then
    // answers KorvaneNotImplemented.
    return makeVgaDevice(platform);
}

}  // namespace Korvane
