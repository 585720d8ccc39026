#include "boards.h"

#include <cstring>
#include <iterator>

namespace Korvane {

namespace {

constexpr uint16_t kModule = 0x0C;  // the module's controller answers at 0x0C on every board
constexpr ModuleBus kByEntity = ModuleBus::SensorEntityName;
constexpr ModuleBus kByVideoName = ModuleBus::VideoDeviceName;
constexpr ControlNode kOnSubdev = ControlNode::SensorSubdev;
constexpr ControlNode kOnVideo = ControlNode::VideoDevice;

// Recognition order matters: the Jetson Nano row comes before the Jetson row (whose plain
// "Jetson" would take it), Raspberry Pi 5 before Raspberry Pi, and the unknown board last.
// Columns, in the order of BoardRow:
//   platform, name, {model matches}, model exception,
//   multi-planar, media controller, {link source, pad, sink, pad}, receiver, sensor entity tag,
//   module bus named by, video name tag, module address, control node,
//   Y12P capture, unpacking, HQVGA sample shift.
constexpr BoardRow kRows[] = {
    {PLATFORM_JETSON_NANO, "Jetson Nano", {{"Jetson", "TX1"}, {"Jetson", "Nano"}}, "Xavier",
     false, false, {}, nullptr, nullptr,
     kByVideoName, "korvane", kModule, kOnVideo,
     false, CsiUnpack::PlainCopy, 0},
    {PLATFORM_JETSON, "Jetson", {{"Jetson", nullptr}, {" Orin", nullptr}}, nullptr,
     false, false, {}, nullptr, nullptr,
     kByVideoName, "korvane", kModule, kOnVideo,
     false, CsiUnpack::BlockPermutation, 4},
    {PLATFORM_RASPBERRY_PI_5, "Raspberry Pi 5", {{"Raspberry", "Pi 5"}, {}}, nullptr,
     false, true, {"csi2", 4, "rp1-cfe-csi2_ch0", 0}, "csi2", "korvane-mirovanta",
     kByEntity, nullptr, kModule, kOnSubdev,
     true, CsiUnpack::Packed12, 0},
    {PLATFORM_RASPBERRY_PI, "Raspberry Pi", {{"Raspberry", nullptr}, {}}, nullptr,
     false, true, {}, nullptr, "korvane-mirovanta",
     kByEntity, nullptr, kModule, kOnSubdev,
     false, CsiUnpack::PlainCopy, 0},
    {PLATFORM_RADXA_ROCK, "Radxa ROCK", {{"Radxa ROCK", nullptr}, {}}, nullptr,
     true, true, {}, "rockchip-csi2-dphy1", "mirovanta",
     kByEntity, nullptr, kModule, kOnSubdev,
     false, CsiUnpack::PlainCopy, 0},
    // Recognised by no model string: what the stack assumes of a board it does not know.
    {PLATFORM_UNKNOWN, "unknown board", {}, nullptr,
     false, false, {}, nullptr, nullptr,
     ModuleBus::None, nullptr, kModule, kOnVideo,
     false, CsiUnpack::PlainCopy, 0},
};

bool matches(const BoardRow& row, const char* model) {
    auto has = [model](const char* needle) { return std::strstr(model, needle) != nullptr; };
    if (row.modelExcept && has(row.modelExcept))
        return false;
    for (const ModelMatch& m : row.models) {
        if (!m.text)
            break;
        if (has(m.text) && (!m.alsoText || has(m.alsoText)))
            return true;
    }
    return false;
}

}  // namespace

BoardRows boardRows() {
    return {kRows, std::size(kRows)};
}

const BoardRow& boardRow(Platform platform) {
    for (const BoardRow& row : kRows) {
        if (row.platform == platform)
            return row;
    }
    return kRows[std::size(kRows) - 1];
}

Platform boardFromModel(const char* model) {
    for (const BoardRow& row : kRows) {
        if (matches(row, model))
            return row.platform;
    }
    return PLATFORM_UNKNOWN;
}

}  // namespace Korvane
