#include "boards.h"

#include <array>
#include <cstring>

namespace Korvane {

namespace {

// Recognition order matters: the Jetson Nano row comes before the Jetson row (whose plain
// "Jetson" would take it), Raspberry Pi 5 before Raspberry Pi, and the unknown board last.
const std::array<BoardRow, 6>& table() {
    static const std::array<BoardRow, 6> rows = {
        [] {
            BoardRow r;
            r.platform = PLATFORM_JETSON_NANO;
            r.name = "Jetson Nano";
            r.models[0] = {"Jetson", "TX1"};
            r.models[1] = {"Jetson", "Nano"};
            r.modelExcept = "Xavier";  // a Xavier is a Jetson whatever else it says
            r.moduleBus = ModuleBus::VideoDeviceName;
            r.videoNameTag = "korvane";
            return r;
        }(),
        [] {
            BoardRow r;
            r.platform = PLATFORM_JETSON;
            r.name = "Jetson";
            r.models[0] = {"Jetson", nullptr};
            r.models[1] = {" Orin", nullptr};
            r.moduleBus = ModuleBus::VideoDeviceName;
            r.videoNameTag = "korvane";
            r.unpack = CsiUnpack::BlockPermutation;
            r.hqvgaSampleShift = 4;
            return r;
        }(),
        [] {
            BoardRow r;
            r.platform = PLATFORM_RASPBERRY_PI_5;
            r.name = "Raspberry Pi 5";
            r.models[0] = {"Raspberry", "Pi 5"};
            r.mediaController = true;
            r.link = {"csi2", 4, "rp1-cfe-csi2_ch0", 0};
            r.receiverEntity = "csi2";
            r.sensorEntityTag = "korvane-mirovanta";
            r.moduleBus = ModuleBus::SensorEntityName;
            r.controls = ControlNode::SensorSubdev;
            r.packedCapture = true;
            r.unpack = CsiUnpack::Packed12;
            return r;
        }(),
        [] {
            BoardRow r;
            r.platform = PLATFORM_RASPBERRY_PI;
            r.name = "Raspberry Pi";
            r.models[0] = {"Raspberry", nullptr};
            r.mediaController = true;
            r.sensorEntityTag = "korvane-mirovanta";
            r.moduleBus = ModuleBus::SensorEntityName;
            r.controls = ControlNode::SensorSubdev;
            return r;
        }(),
        [] {
            BoardRow r;
            r.platform = PLATFORM_RADXA_ROCK;
            r.name = "Radxa ROCK";
            r.models[0] = {"Radxa ROCK", nullptr};
            r.multiPlanar = true;
            r.mediaController = true;
            r.receiverEntity = "rockchip-csi2-dphy1";
            r.sensorEntityTag = "mirovanta";
            r.moduleBus = ModuleBus::SensorEntityName;
            r.controls = ControlNode::SensorSubdev;
            return r;
        }(),
        [] {
            BoardRow r;  // recognised by no model string: the defaults of a board not known
            r.platform = PLATFORM_UNKNOWN;
            r.name = "unknown board";
            return r;
        }(),
    };
    return rows;
}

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
    return {table().data(), table().size()};
}

const BoardRow& boardRow(Platform platform) {
    for (const BoardRow& row : table()) {
        if (row.platform == platform)
            return row;
    }
    return table().back();
}

Platform boardFromModel(const char* model) {
    for (const BoardRow& row : table()) {
        if (matches(row, model))
            return row.platform;
    }
    return PLATFORM_UNKNOWN;
}

}  // namespace Korvane
