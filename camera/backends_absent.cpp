// Back ends that are not part of this build yet. Each is replaced by its own translation unit
// when it arrives; the camera answers KorvaneNotImplemented for a connection without one.
#include "korvane/backend_factory.h"

namespace Korvane {

std::unique_ptr<KorvaneDevice> makeVgaDevice(Platform) {
    return nullptr;
}

}  // namespace Korvane
