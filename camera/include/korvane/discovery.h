#pragma once
// Which cameras this board has: CSI cameras behind "/dev/video<N>" and USB cameras of the USB
// library (in this build the virtual camera: 0 the HQVGA camera, 1 the VGA camera).
//
// Each candidate is opened with the same back end `open` uses and closed again at once, so a
// camera counts exactly when `open` would accept it. A camera another process holds open, or
// one that is streaming, may refuse the probe and is then left out. Call it while none of this
// process's cameras is open: probing a camera re-runs its set-up (media links, I2C bus lookup).

#include <vector>

#include "korvane/backend_factory.h"
#include "korvane/types.h"

namespace Korvane {

// USB indices probed: from 0 up to the first one the library refuses, at most this many.
constexpr int32_t kMaxUsbCameras = 8;

// One CameraInfo per camera found, CSI cameras first in index order, then USB cameras: `index`
// (the N of "/dev/videoN", or the USB index), `connect`, `device_type` (240 x 180 is HQVGA,
// any other size VGA, as the camera decides at open), and the sensor's capture size in
// `width`, `height`, `bit_width`, `bpp` (the VGA camera's raw frame: 640 x 4810 for a
// 640 x 480 depth image in double frequency). `type` is RAW. Null `factory`: the production
// back ends.
std::vector<CameraInfo> discoverCameras(BackendFactory* factory = nullptr);

}  // namespace Korvane
