// Board detection from the device-tree model string, through the platform seam.
#include <gtest/gtest.h>

#include "korvane/camera.h"
#include "scripted_backends.h"

namespace Korvane {
namespace {

// Guards the board each model string selects; the board decides unpacking and sample shift.
TEST(PlatformDetection, EveryBoardString) {
    const struct {
        std::optional<std::string> model;
        Platform expected;
    } cases[] = {
        {std::nullopt, PLATFORM_UNKNOWN},
        {std::string(""), PLATFORM_UNKNOWN},
        {std::string("NVIDIA Jetson Xavier NX Developer Kit", 38), PLATFORM_JETSON},
        {std::string("NVIDIA Jetson Nano Developer Kit"), PLATFORM_JETSON_NANO},
        {std::string("NVIDIA Jetson TX1"), PLATFORM_JETSON_NANO},
        {std::string("NVIDIA Jetson Xavier Nano hybrid"), PLATFORM_JETSON},  // Xavier wins
        {std::string("NVIDIA Jetson AGX"), PLATFORM_JETSON},
        {std::string("NVIDIA Orin Nano Developer Kit"), PLATFORM_JETSON},
        {std::string("NVIDIAOrin"), PLATFORM_UNKNOWN},  // " Orin" needs the space
        {std::string("Raspberry Pi 4 Model B Rev 1.4"), PLATFORM_RASPBERRY_PI},
        {std::string("Raspberry Pi 5 Model B Rev 1.0"), PLATFORM_RASPBERRY_PI_5},
        {std::string("Radxa ROCK 5B"), PLATFORM_RADXA_ROCK},
        {std::string("radxa rock 5b"), PLATFORM_UNKNOWN},                  // case-sensitive
        {std::string("Generic x86\nRaspberry Pi 5"), PLATFORM_UNKNOWN},    // first line only
        {std::string(100, 'x') + "Jetson", PLATFORM_UNKNOWN},              // beyond 99 characters
        {std::string(93, 'x') + "Jetson", PLATFORM_JETSON},                // ends at character 99
        {std::string("Raspberry Pi 4\0Pi 5", 20), PLATFORM_RASPBERRY_PI},  // stops at NUL
    };
    for (const auto& c : cases) {
        test::FakeSystem fake;
        fake.model = c.model;
        ScopedSystemOverride use(fake);
        EXPECT_EQ(detectPlatform(), c.expected) << (c.model ? *c.model : "<unreadable>");
        KorvaneTOFCamera camera;
        EXPECT_EQ(camera.getPlatform(), c.expected);
    }
}

}  // namespace
}  // namespace Korvane
