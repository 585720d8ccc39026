// Back ends left out of a build. A build without the processing library libqy4c (the AArch64
// kernel-test project, KORVANE_CAMERA_VGA OFF) has no VGA device model; the camera answers
// KorvaneNotImplemented for such a camera.
#include "korvane/backend_factory.h"

namespace Korvane {

std::unique_ptr<KorvaneDevice> makeVgaDevice(Platform) {
    return nullptr;
}

std::string takeVgaDeviceInitError() {
    return {};
}

}  // namespace Korvane
