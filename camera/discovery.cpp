/*
 * Lists attached cameras. It scans /dev for videoN entries and probes each as a CSI sensor in
 * ascending N, then probes USB indices from 0 up to kMaxUsbCameras. Each probe opens and then
 * closes the sensor, and fills a CameraInfo from what the sensor reports. A caller-supplied
 * factory replaces the production backends.
 */
#include "korvane/discovery.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "korvane/camera.h"
#include "platform/system_api.h"

namespace Korvane {

namespace {

// N of a "videoN" entry of /dev; -1 for anything else.
int videoIndex(const std::string& name) {
    constexpr size_t kPrefix = 5;  // "video"
    // At most six digits keeps std::stoi within int range. Bare "video" or "video1a" gives -1, and
    // "video3" gives 3.
    if (name.size() <= kPrefix || name.compare(0, kPrefix, "video") != 0 ||
        name.size() > kPrefix + 6)
        return -1;
    for (size_t i = kPrefix; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
    }
    return std::stoi(name.substr(kPrefix));
}

// Opens and closes `sensor`; fills `info` when it opened.
bool probe(KorvaneTOFSensor* sensor, Connection connection, int32_t index, CameraInfo& info) {
    if (!sensor)
        return false;
    // The info is reset before opening, so a failed open leaves no stale fields.
    info = CameraInfo{};
    const bool opened = sensor->open(info) == 0;
    sensor->close();
    if (!opened)
        return false;
    info.index = static_cast<uint32_t>(index);
    info.connect = connection;
    // Only a 240 x 180 sensor counts as HQVGA; every other size is VGA.
    info.device_type = (info.width == 240 && info.height == 180) ? HQVGA : VGA;
    info.type = RAW;
    return true;
}

}  // namespace

std::vector<CameraInfo> discoverCameras(BackendFactory* factory) {
    BackendFactory production;
    BackendFactory& make = factory ? *factory : production;
    std::vector<CameraInfo> found;

    std::vector<int> videos;
    if (auto entries = sys().listDirectory("/dev")) {
        for (const std::string& name : *entries) {
            if (const int n = videoIndex(name); n >= 0)
                videos.push_back(n);
        }
    }
    // Sorting orders CSI cameras by number (video2 before video10), whatever order the listing
    // gives.
    std::sort(videos.begin(), videos.end());
    const Platform platform = detectPlatform();
    for (const int n : videos) {
        CameraInfo info;
        auto sensor = make.createCsiSensor("/dev/video" + std::to_string(n), platform);
        if (probe(sensor.get(), CSI, n, info))
            found.push_back(info);
    }

    for (int32_t index = 0; index < kMaxUsbCameras; ++index) {
        CameraInfo info;
        auto sensor = make.createUsbSensor("", index);
        // The first USB index that fails to open ends the scan, so no higher index is probed.
        if (!probe(sensor.get(), USB, index, info))
            break;
        found.push_back(info);
    }
    return found;
}

}  // namespace Korvane
