// Fuzzes the CSI sensor's reading of the names the drivers give: the first line of the
// video device's sysfs name (Jetson boards) and the camera sensor's media entity name, from
// which the module's I2C bus is taken. First byte even: the rest is the sysfs name on a Jetson
// board; odd: the rest (up to 31 bytes) follows "korvane-mirovanta " as the entity name on a
// Raspberry Pi.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "board_scene.h"
#include "sensors/csi_sensor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    using namespace Korvane;
    test::FakeKernel kernel;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Platform board = (data[0] & 1) ? PLATFORM_RASPBERRY_PI : PLATFORM_JETSON;
    test::buildBoard(kernel, board);
    if (board == PLATFORM_JETSON) {
        kernel.files["/sys/dev/char/81:0/name"] = rest;
    } else {
        kernel.node("/dev/media2").entities[2].name = ("korvane-mirovanta " + rest).substr(0, 31);
    }
    kernel.files["/proc/bus/i2c"] = "i2c-10\ti2c\tcam\tI2C adapter\n";
    ScopedSystemOverride use(kernel);
    {
        KorvaneTOFCSISensor sensor("/dev/video0", board);
        CameraInfo info;
        sensor.open(info);
    }
    if (kernel.openFds() != 0)
        __builtin_trap();  // every path must release what it opened
    return 0;
}
