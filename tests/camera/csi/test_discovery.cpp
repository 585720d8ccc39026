// Camera discovery on the fake kernel's boards: which "/dev/videoN" entries count as cameras,
// with what index, device type and size, and that probing leaves nothing open.
#include <gtest/gtest.h>

#include "board_scene.h"
#include "fake_kernel.h"
#include "korvane/discovery.h"

namespace Korvane {
namespace {

using test::FakeKernel;

// The production CSI back end, no USB library: the CSI side alone.
class CsiOnlyFactory : public BackendFactory {
public:
    std::unique_ptr<KorvaneTOFSensor> createUsbSensor(const std::string&, int32_t) override {
        return nullptr;
    }
};

// Guards the CSI side on every board: the camera node is found and described as open would
// describe it; entries that are no camera (a node that fails to open, names that are not
// "video<digits>", sub-devices) are left out; every descriptor is closed again.
TEST(Discovery, FindsTheCsiCameraOnEveryBoard) {
    struct Case {
        Platform platform;
        uint32_t width, height;
        DeviceType type;
    };
    const Case cases[] = {
        {PLATFORM_RASPBERRY_PI, 240, 180, HQVGA}, {PLATFORM_RASPBERRY_PI_5, 240, 180, HQVGA},
        {PLATFORM_JETSON, 240, 180, HQVGA},       {PLATFORM_JETSON_NANO, 240, 180, HQVGA},
        {PLATFORM_RADXA_ROCK, 240, 180, HQVGA},   {PLATFORM_RASPBERRY_PI, 640, 4810, VGA},
        {PLATFORM_JETSON, 640, 4810, VGA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::modelOf(c.platform));
        FakeKernel kernel;
        test::buildBoard(kernel, c.platform, c.width, c.height);
        // video12 has no node (its open fails); "video", "videoX" and "video-0" are no
        // camera names.
        kernel.dirs["/dev"] = {"null",   "video12", "v4l-subdev0", "video",
                               "videoX", "video-0", "video0",      "media2"};
        ScopedSystemOverride use(kernel);
        CsiOnlyFactory factory;
        const std::vector<CameraInfo> found = discoverCameras(&factory);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].connect, CSI);
        EXPECT_EQ(found[0].index, 0u);
        EXPECT_EQ(found[0].device_type, c.type);
        EXPECT_EQ(found[0].width, c.width);
        EXPECT_EQ(found[0].height, c.height);
        EXPECT_EQ(found[0].bit_width, 12u);
        EXPECT_EQ(kernel.openFds(), 0u);
    }
}

// Guards the rest: a board the stack does not know (no I2C bus of the module) has no CSI
// camera, no /dev listing is no failure, and the USB cameras of the linked library (the
// virtual camera: 0 HQVGA, 1 VGA) follow, numbered as open numbers them.
TEST(Discovery, UnknownBoardAndUsbCameras) {
    FakeKernel kernel;
    test::buildBoard(kernel, PLATFORM_UNKNOWN);
    kernel.dirs["/dev"] = {"video0"};
    {
        ScopedSystemOverride use(kernel);
        CsiOnlyFactory factory;
        EXPECT_TRUE(discoverCameras(&factory).empty());
    }
    kernel.dirs.erase("/dev");
    ScopedSystemOverride use(kernel);
    const std::vector<CameraInfo> found = discoverCameras();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].connect, USB);
    EXPECT_EQ(found[0].index, 0u);
    EXPECT_EQ(found[0].device_type, HQVGA);
    EXPECT_EQ(found[1].connect, USB);
    EXPECT_EQ(found[1].index, 1u);
    EXPECT_EQ(found[1].device_type, VGA);
    EXPECT_EQ(found[1].width, 640u);
    EXPECT_EQ(found[1].height, 4810u);
}

}  // namespace
}  // namespace Korvane
