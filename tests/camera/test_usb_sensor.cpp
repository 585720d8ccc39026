// USB sensor back end against a scripted double of the USB library: what it passes to the
// library, and what it makes of the captures it gets back.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "sensors/usb_sensor.h"

namespace Korvane {
namespace {

struct Capture {
    int result = 0;  // non-zero: capture failed
    uint64_t time = 0;
    std::vector<uint8_t> bytes;  // delivered data
};

// The scripted library: one global script, since the library interface is plain functions.
struct Script {
    int open_result = 0, init_result = 0, start_result = 0;
    KorvaneCameraConfig config{240, 180, 30, 12, 2, {0, 0}, 0};
    std::deque<Capture> captures;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    int write_result = 0;
    KorvaneOpenParam last_param{};
    std::string last_config_file;
    int frees = 0, closes = 0, starts = 0, stops = 0;
};
Script* script = nullptr;
KorvaneEvkCamera* const kHandle = reinterpret_cast<KorvaneEvkCamera*>(0x1000);

const UsbLibrary kScripted{
    [](KorvaneOpenParam* p) {
        *p = KorvaneOpenParam{};
        return 0;
    },
    [](KorvaneHandle* h, const KorvaneOpenParam* p) {
        script->last_param = *p;
        script->last_config_file = p->config_file ? p->config_file : "";
        *h = script->open_result == 0 ? kHandle : nullptr;
        return script->open_result;
    },
    [](KorvaneHandle) { return script->init_result; },
    [](KorvaneHandle, KorvaneCameraConfig* c) {
        *c = script->config;
        return 0;
    },
    [](KorvaneHandle) {
        ++script->starts;
        return script->start_result;
    },
    [](KorvaneHandle, KorvaneImage* img, uint32_t timeout) {
        EXPECT_EQ(timeout, 2000u);
        if (script->captures.empty())
            return -2;
        Capture c = std::move(script->captures.front());
        script->captures.pop_front();
        if (c.result != 0)
            return c.result;
        auto* data = new uint8_t[c.bytes.size()];
        std::memcpy(data, c.bytes.data(), c.bytes.size());
        img->data = data;
        img->internal = data;
        img->size = static_cast<uint32_t>(c.bytes.size());
        img->time = c.time;
        return 0;
    },
    [](KorvaneHandle, KorvaneImage* img) {
        delete[] static_cast<uint8_t*>(img->internal);
        img->internal = nullptr;
        ++script->frees;
        return 0;
    },
    [](KorvaneHandle) {
        ++script->stops;
        return 0;
    },
    [](KorvaneHandle) {
        ++script->closes;
        return 0;
    },
    [](KorvaneHandle, uint32_t a, uint32_t v) {
        script->writes.emplace_back(a, v);
        return script->write_result;
    },
};

// A small camera (4 x 2 pixels) keeps frames readable.
class UsbSensorTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = &s;
        s.config = KorvaneCameraConfig{4, 2, 30, 12, 2, {0, 0}, 0};
    }
    void TearDown() override { script = nullptr; }

    // A 16-bit capture whose every sample is `value`.
    static Capture capture16(uint64_t time, uint16_t value, size_t samples = 8) {
        Capture c;
        c.time = time;
        for (size_t i = 0; i < samples; ++i) {
            c.bytes.push_back(static_cast<uint8_t>(value));
            c.bytes.push_back(static_cast<uint8_t>(value >> 8));
        }
        return c;
    }
    std::unique_ptr<KorvaneTOFUSBSensor> opened(const std::string& path = "") {
        auto sensor = std::make_unique<KorvaneTOFUSBSensor>(path, 0, kScripted);
        CameraInfo info;
        EXPECT_EQ(sensor->open(info), 0);
        return sensor;
    }
    static std::vector<uint16_t> samples(const std::vector<uint8_t>& buffer) {
        std::vector<uint16_t> out(buffer.size() / 2);
        std::memcpy(out.data(), buffer.data(), buffer.size());
        return out;
    }

    Script s;
};

// Guards against wrong or missing register values for either range, and against other
// controls reaching the registers.
TEST_F(UsbSensorTest, RangeWritesTheModulationRegisters) {
    auto sensor = opened();
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(sensor->setControl(RANGE, 2000), 0);
    EXPECT_EQ(s.writes, (W{{0x216C, 8}, {0x2179, 10}, {0x217A, 14}, {0x217B, 18}}));
    s.writes.clear();
    EXPECT_EQ(sensor->setControl(RANGE, 3000), 0);
    EXPECT_EQ(s.writes, (W{{0x216C, 16}, {0x2179, 14}, {0x217A, 22}, {0x217B, 30}}));
    s.writes.clear();
    EXPECT_EQ(sensor->setControl(FRAME_RATE, 10), 1);
    EXPECT_TRUE(s.writes.empty());
    int32_t value = 77;
    EXPECT_EQ(sensor->getControl(FRAME_RATE, &value), 4);
    EXPECT_EQ(value, 77);
}

// Guards the integration time: EXPOSURE writes microseconds to the integration-time register,
// a value the library refuses answers -1, a non-positive one writes nothing; the read comes
// from the camera's configuration, else the last value written, else "not implemented".
TEST_F(UsbSensorTest, ExposureWritesTheIntegrationTimeRegister) {
    auto sensor = opened();
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    int32_t value = 77;
    EXPECT_EQ(sensor->getControl(EXPOSURE, &value), 4);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(sensor->setControl(EXPOSURE, 0), 1);
    EXPECT_EQ(sensor->setControl(EXPOSURE, 650), 0);
    EXPECT_EQ(s.writes, (W{{KORVANE_EVK_REG_INTEGRATION_US, 650}}));
    EXPECT_EQ(sensor->getControl(EXPOSURE, &value), 0);
    EXPECT_EQ(value, 650);
    s.write_result = -1;
    EXPECT_EQ(sensor->setControl(EXPOSURE, 5000), -1);
    EXPECT_EQ(sensor->getControl(EXPOSURE, &value), 0);
    EXPECT_EQ(value, 650);
    s.config.integration_us = 1200;  // what the camera says it uses wins
    EXPECT_EQ(sensor->getControl(EXPOSURE, &value), 0);
    EXPECT_EQ(value, 1200);
}

// Guards against wrong sizes and bit widths reported to the camera, and a lost config path.
TEST_F(UsbSensorTest, OpenReportsConfigurationAndMarksBinaryFiles) {
    s.config = KorvaneCameraConfig{240, 180, 30, 10, 2, {0, 0}, 0};
    struct Case {
        const char* path;
        bool binary;
    } cases[] = {
        {"scene.bin", true}, {"scene.txt", false}, {"a", false}, {".bin", true}, {"", false}};
    for (const Case& c : cases) {
        KorvaneTOFUSBSensor sensor(c.path, 3, kScripted);
        CameraInfo info;
        ASSERT_EQ(sensor.open(info), 0) << c.path;  // a short path must not throw
        EXPECT_EQ(sensor.configIsBinary(), c.binary) << c.path;
        EXPECT_EQ(s.last_param.config_is_binary, c.binary ? 1 : 0) << c.path;
        EXPECT_EQ(s.last_config_file, c.path);
        EXPECT_EQ(s.last_param.index, 3);
        EXPECT_EQ(info.width, 240u);
        EXPECT_EQ(info.height, 180u);
        EXPECT_EQ(info.bit_width, 10u);
        EXPECT_EQ(info.bpp, 2u);
        EXPECT_EQ(sensor.getCameraInfo().width, 240u);
    }
    s.config.bit_width = 8;
    CameraInfo info;
    KorvaneTOFUSBSensor eight("", 0, kScripted);
    ASSERT_EQ(eight.open(info), 0);
    EXPECT_EQ(info.bpp, 1u);
}

// Guards against an open or init failure reported as success or leaking the handle.
TEST_F(UsbSensorTest, OpenFailuresReturnMinusOne) {
    s.open_result = 5;
    CameraInfo info;
    EXPECT_EQ(KorvaneTOFUSBSensor("", 0, kScripted).open(info), -1);
    s.open_result = 0;
    s.init_result = 7;
    EXPECT_EQ(KorvaneTOFUSBSensor("", 0, kScripted).open(info), -1);
    EXPECT_EQ(s.closes, 1);
}

// Guards against a second start reaching the library, and a failed start leaving the
// sensor marked as streaming.
TEST_F(UsbSensorTest, StartTwiceIsRefused) {
    auto sensor = opened();
    EXPECT_EQ(sensor->start(), 0);
    EXPECT_EQ(sensor->start(), -1);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(sensor->stop(), 0);
    s.start_result = 3;
    EXPECT_EQ(sensor->start(), -1);
    s.start_result = 0;
    EXPECT_EQ(sensor->start(), 0);
    EXPECT_EQ(sensor->close(), 0);
    EXPECT_EQ(s.closes, 1);
}

// Guards against each sample-width conversion into 12-bit samples.
TEST_F(UsbSensorTest, ConvertsEachBitWidthTo12Bits) {
    struct Case {
        uint8_t bit_width;
        uint16_t in;
        uint16_t out;
    } cases[] = {{8, 0xAB, 0xAB0}, {10, 0x2FF, 0xBFC}, {12, 0xABC, 0xABC}, {14, 0x3FFC, 0xFFF}};
    for (const Case& c : cases) {
        s.config.bit_width = c.bit_width;
        auto sensor = opened();
        sensor->setFramesPerRead(1);
        ASSERT_EQ(sensor->start(), 0);
        Capture cap;
        if (c.bit_width == 8) {
            cap.time = 1;
            cap.bytes.assign(8, static_cast<uint8_t>(c.in));
        } else {
            cap = capture16(1, c.in);
        }
        s.captures.push_back(cap);
        std::vector<uint8_t> buffer(16, 0);
        uint64_t ts = 0;
        ASSERT_EQ(sensor->getFrame(buffer.data(), buffer.size(), &ts), 0) << int(c.bit_width);
        EXPECT_EQ(samples(buffer), std::vector<uint16_t>(8, c.out)) << int(c.bit_width);
        EXPECT_EQ(ts, 1u);
    }
}

// Guards against a frame that mixes captures of two exposures: a gap of 6 or more starts the
// frame again with the capture after the gap.
TEST_F(UsbSensorTest, TimeGapRestartsTheFrame) {
    auto sensor = opened();
    sensor->setFramesPerRead(3);
    ASSERT_EQ(sensor->start(), 0);
    // 100, 101 belong to an old frame; 107 starts a new one (gap 6); 108, 112 follow (gap < 6).
    for (auto [t, v] :
         {std::pair<uint64_t, uint16_t>{100, 1}, {101, 2}, {107, 3}, {108, 4}, {112, 5}}) {
        s.captures.push_back(capture16(t, v));
    }
    std::vector<uint8_t> buffer(3 * 16, 0);
    uint64_t ts = 0;
    ASSERT_EQ(sensor->getFrame(buffer.data(), buffer.size(), &ts), 0);
    std::vector<uint16_t> expected;
    for (uint16_t v : {3, 4, 5})
        expected.insert(expected.end(), 8, v);
    EXPECT_EQ(samples(buffer), expected);
    EXPECT_EQ(ts, 112u);
    EXPECT_EQ(s.frees, 5);
}

// Guards against wrong-sized captures being converted (reading past the library's buffer).
TEST_F(UsbSensorTest, WrongCaptureSizeDropsTheFrame) {
    auto sensor = opened();
    sensor->setFramesPerRead(2);
    ASSERT_EQ(sensor->start(), 0);
    s.captures.push_back(capture16(1, 1));
    s.captures.push_back(capture16(2, 2, 7));  // one sample short
    std::vector<uint8_t> buffer(32, 0);
    uint64_t ts = 0;
    EXPECT_EQ(sensor->getFrame(buffer.data(), buffer.size(), &ts), -1);
    EXPECT_EQ(s.frees, 2);
}

// Guards against delivering a frame short of captures (stale phases from the previous frame)
// and against counting a failed capture as data.
TEST_F(UsbSensorTest, FailedCapturesUseUpAttemptsAndDropAShortFrame) {
    auto sensor = opened();
    sensor->setFramesPerRead(2);
    ASSERT_EQ(sensor->start(), 0);
    s.captures.push_back(Capture{-2, 0, {}});
    s.captures.push_back(capture16(5, 9));
    std::vector<uint8_t> buffer(32, 0xEE);
    uint64_t ts = 0;
    EXPECT_EQ(sensor->getFrame(buffer.data(), buffer.size(), &ts), -1);
    EXPECT_EQ(s.captures.size(), 0u);  // two attempts, no more
    s.captures.push_back(capture16(10, 1));
    s.captures.push_back(capture16(11, 2));
    EXPECT_EQ(sensor->getFrame(buffer.data(), buffer.size(), &ts), 0);
    EXPECT_EQ(ts, 11u);
}

// Guards against writing past the capture buffer when it is smaller than the frame.
TEST_F(UsbSensorTest, NeverWritesPastTheCaptureBuffer) {
    auto sensor = opened();
    sensor->setFramesPerRead(2);
    ASSERT_EQ(sensor->start(), 0);
    s.captures.push_back(capture16(1, 1));
    s.captures.push_back(capture16(2, 2));
    std::vector<uint8_t> buffer(24, 0xEE);  // room for one and a half captures
    uint64_t ts = 0;
    EXPECT_EQ(sensor->getFrame(buffer.data(), 16, &ts), -1);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 16, buffer.end()),
              std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(s.frees, 2);
}

// Guards against a hang: captures that always arrive far apart must not keep getFrame (and
// with it the capture thread) looping forever.
TEST_F(UsbSensorTest, EndlessRestartsGiveUp) {
    auto sensor = opened();
    sensor->setFramesPerRead(2);
    ASSERT_EQ(sensor->start(), 0);
    for (uint64_t i = 0; i < 100; ++i)
        s.captures.push_back(capture16(i * 10, 1));
    std::vector<uint8_t> buffer(32, 0);
    uint64_t ts = 0;
    EXPECT_EQ(sensor->getFrame(buffer.data(), buffer.size(), &ts), -1);
    EXPECT_GT(s.captures.size(), 50u);
}

// Guards against reading when the camera asks for no captures at all.
TEST_F(UsbSensorTest, NoCapturesRequestedDoesNothing) {
    auto sensor = opened();
    sensor->setFramesPerRead(0);
    uint64_t ts = 42;
    EXPECT_EQ(sensor->getFrame(nullptr, 0, &ts), 0);
    EXPECT_EQ(ts, 42u);
}

}  // namespace
}  // namespace Korvane
