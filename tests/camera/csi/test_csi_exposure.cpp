// The VGA device's integration time on the CSI sensor of every board, on the fake kernel: a
// manual time and an auto-exposure proposal (from a scripted processing library) reach the
// board's exposure control in microseconds; a write the driver refuses reaches the user.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "board_scene.h"
#include "devices/vga_device.h"
#include "fake_kernel.h"
#include "scripted_sdk.h"
#include "sensors/csi_sensor.h"
#include "temp_files.h"

namespace Korvane {
namespace {

using test::FakeKernel;
using test::ScriptedSdk;

// The device writes its default files into the real working directory at start; the sensor
// meets the fake kernel before and after.
void startOnRealFiles(std::optional<ScopedSystemOverride>& use, FakeKernel& kernel,
                      KorvaneDeviceVGA& dev, std::vector<std::string>& logs) {
    KorvaneTest::TempDir dir;
    KorvaneTest::ScopedCwd cwd(dir.path());
    use.reset();
    ASSERT_EQ(dev.start(), 0) << (logs.empty() ? "" : logs.back());
    use.emplace(kernel);
}

// Guards the unit and the node per board: V4L2_CID_EXPOSURE takes microseconds on the sensor
// sub-device (media-controller boards) or the video device (the others), written by
// EXPOSURE from the caller and by auto exposure after a result.
TEST(CsiExposure, EveryBoardTakesMicrosecondsOnItsControlNode) {
    for (Platform p : test::kBoards) {
        SCOPED_TRACE(test::modelOf(p));
        ScriptedSdk& sdk = ScriptedSdk::instance();
        sdk.reset();
        FakeKernel kernel;
        const test::BoardScene scene = test::buildBoard(kernel, p, 320, 2410);
        std::optional<ScopedSystemOverride> use(std::in_place, kernel);
        KorvaneTOFCSISensor sensor(scene.video, p);
        CameraInfo info;
        ASSERT_EQ(sensor.open(info), 0);
        std::vector<std::string> logs;
        KorvaneDeviceVGA dev(p, ScriptedSdk::table(),
                             [&](const std::string& line) { logs.push_back(line); });
        ASSERT_EQ(dev.init(&sensor), 0);
        ASSERT_EQ(dev.setControl(FMT_WIDTH, 320), 0);
        ASSERT_EQ(dev.setControl(FMT_HEIGHT, 240), 0);
        ASSERT_EQ(dev.prepare(), 0);
        startOnRealFiles(use, kernel, dev, logs);
        auto& control = kernel.node(scene.controls).controls[test::kExposureControlId];

        ASSERT_EQ(dev.setControl(EXPOSURE, 1250), 0);
        EXPECT_EQ(control, 1250);
        int32_t v = 0;
        ASSERT_EQ(dev.getControl(EXPOSURE, &v), 0);
        EXPECT_EQ(v, 1250);

        ASSERT_EQ(dev.setControl(AUTO_EXPOSURE, 1), 0);
        sdk.propose(450);
        std::vector<uint16_t> raw(size_t(320) * 2410);
        std::vector<float> out(320 * 240 * 3);
        ASSERT_TRUE(dev.getPhaseImage(reinterpret_cast<const uint8_t*>(raw.data()), out.data(),
                                      out.data() + 320 * 240, out.data() + 2 * 320 * 240));
        EXPECT_EQ(control, 450);
        dev.release();
        sensor.close();
    }
}

// Guards a refused write: the driver's error text (perror style) and the device's line reach
// the user, the control answers -1, and the driver keeps its value.
TEST(CsiExposure, RefusedWriteIsAClearError) {
    ScriptedSdk::instance().reset();
    FakeKernel kernel;
    const test::BoardScene scene = test::buildBoard(kernel, PLATFORM_RASPBERRY_PI, 320, 2410);
    ScopedSystemOverride use(kernel);
    KorvaneTOFCSISensor sensor(scene.video, PLATFORM_RASPBERRY_PI);
    CameraInfo info;
    ASSERT_EQ(sensor.open(info), 0);
    std::vector<std::string> logs;
    KorvaneDeviceVGA dev(PLATFORM_RASPBERRY_PI, ScriptedSdk::table(),
                         [&](const std::string& line) { logs.push_back(line); });
    ASSERT_EQ(dev.init(&sensor), 0);
    kernel.failIoctl(VIDIOC_S_CTRL, ERANGE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dev.setControl(EXPOSURE, 1900), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VIDIOC_S_CTRL: Numerical result out of range\n");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "the sensor refused the integration time 1900 us (result -1)");
    EXPECT_EQ(kernel.node(scene.controls).controls[test::kExposureControlId], 100);
    dev.release();
    sensor.close();
}

}  // namespace
}  // namespace Korvane
