#pragma once
// The boards the camera stack knows, one row each: how the board is recognised from its
// device-tree model string and every fact the back ends need about it (media entities, where
// the module's I2C bus is named, which node takes the driver controls, capture format and
// unpacking, sample shift). The back ends read the row of their board and never compare boards
// themselves: a new board is a new row here (with its Platform value in korvane/types.h),
// plus its scene and cases in tests/camera/csi/.

#include <cstddef>
#include <cstdint>

#include "korvane/types.h"
#include "sensors/csi_unpack.h"

namespace Korvane {

// Where the CSI sensor finds the name of the camera module's I2C bus.
enum class ModuleBus : uint8_t {
    None,              // nowhere: the lookup by the empty name fails the open
    SensorEntityName,  // the sensor's media entity, "korvane-mirovanta 10-000c" names bus 10
    VideoDeviceName,   // "/sys/dev/char/M:m/name" of the video device, "... korvane 30-000c"
};

// The node taking the driver controls (range, exposure).
enum class ControlNode : uint8_t {
    SensorSubdev,  // the sensor's sub-device (the video device while none was opened)
    VideoDevice,
};

// Matches a model string holding `text` and, when not null, `alsoText` too (case-sensitive).
struct ModelMatch {
    const char* text = nullptr;
    const char* alsoText = nullptr;
};

// A media link enabled at open, from pad `sourcePad` of entity `source` to pad `sinkPad` of
// entity `sink` (entity names as the drivers give them). `source` null: no link to set up.
struct MediaLink {
    const char* source = nullptr;
    uint16_t sourcePad = 0;
    const char* sink = nullptr;
    uint16_t sinkPad = 0;
};

struct BoardRow {
    Platform platform = PLATFORM_UNKNOWN;
    const char* name = "";  // for messages and tests

    // Recognition: the row matches a model string when any of `models` does (a null text ends
    // the list) and `modelExcept`, when not null, does not occur in it. Rows are tried in table
    // order, the first match wins.
    ModelMatch models[2] = {};
    const char* modelExcept = nullptr;

    // CSI capture through V4L2.
    bool multiPlanar = false;      // capture queue multi-planar (one plane), else single-plane
    bool mediaController = false;  // format and controls through the media graph's sub-devices
    MediaLink link;                // enabled before the entities are walked
    // CSI-2 receiver's entity (exact name), opened as a sub-device too so that its pad takes
    // the capture format; null when the board has none to set.
    const char* receiverEntity = nullptr;
    // Text within the name of the sensor's entity; null on boards without a media controller.
    const char* sensorEntityTag = nullptr;
    ModuleBus moduleBus = ModuleBus::None;
    // With ModuleBus::VideoDeviceName: the text of the video device's name whose next word
    // starts with the bus number.
    const char* videoNameTag = nullptr;
    uint16_t moduleAddress = 0x0C;  // 7-bit I2C address of the camera module's controller
    ControlNode controls = ControlNode::VideoDevice;
    bool packedCapture = false;  // single-plane pixel format Y12P (else Y12)
    // Unpacking of a driver buffer; a buffer of kCsiLineCopyBufferBytes is always line-copied.
    CsiUnpack unpack = CsiUnpack::PlainCopy;

    // HQVGA device: bits the raw samples carry above their 12 significant bits.
    uint8_t hqvgaSampleShift = 0;
};

// The row of `platform`; the row of the unknown board for any value not in the table.
const BoardRow& boardRow(Platform platform);

// Every row in recognition order; the unknown board's row is the last.
struct BoardRows {
    const BoardRow* first = nullptr;
    size_t count = 0;
    const BoardRow* begin() const { return first; }
    const BoardRow* end() const { return first + count; }
};
BoardRows boardRows();

// The board a device-tree model string names (PLATFORM_UNKNOWN when no row matches).
Platform boardFromModel(const char* model);

}  // namespace Korvane
