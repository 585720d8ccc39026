// HQVGA device model: sample decoding, depth/amplitude/confidence and raw conversion, range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devices/hqvga_device.h"
#include "scripted_backends.h"

namespace Korvane {
namespace {

constexpr int kPix = KorvaneDeviceHQVGA::kPixels;

// Inverse of the decoding: the raw word whose decoded value is 16 * v (shift 0).
uint16_t encode(int v) {
    return static_cast<uint16_t>(v & 0x7FF);
}

struct Capture {
    std::vector<uint16_t> words = std::vector<uint16_t>(4 * kPix, 0);
    void setPixel(int i, int p0, int p1, int p2, int p3) {
        words[i] = encode(p0);
        words[i + kPix] = encode(p1);
        words[i + 2 * kPix] = encode(p2);
        words[i + 3 * kPix] = encode(p3);
    }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words.data()); }
};

struct Images {
    std::vector<float> depth = std::vector<float>(kPix, -1);
    std::vector<float> amp = std::vector<float>(kPix, -1);
    std::vector<float> conf = std::vector<float>(kPix, -1);
};

// Guards the 11-bit two's-complement decoding and the per-board shift.
TEST(HqvgaDecode, SamplesAndShift) {
    const struct {
        uint16_t raw;
        uint8_t shift;
        int16_t decoded;
    } cases[] = {
        {0x0400, 0, -16384}, {0x03FF, 0, 16368}, {0x3FF0, 4, 16368},  {0x0000, 0, 0},
        {0x07FF, 0, -16},    {0xF801, 0, 16},    {0x4000, 4, -16384}, {0x000F, 4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KorvaneDeviceHQVGA::decodeSample(c.raw, c.shift), c.decoded)
            << std::hex << c.raw << " >> " << int(c.shift);
    }
    EXPECT_EQ(KorvaneDeviceHQVGA(PLATFORM_JETSON).sampleShift(), 4);
    EXPECT_EQ(KorvaneDeviceHQVGA(PLATFORM_JETSON_NANO).sampleShift(), 0);
    EXPECT_EQ(KorvaneDeviceHQVGA(PLATFORM_RASPBERRY_PI).sampleShift(), 0);

    // A USB camera delivers its samples in the low bits on every board: no shift on a Jetson.
    for (Connection conn : {CSI, USB}) {
        test::ScriptedSensor sensor(240, 180, conn);
        KorvaneDeviceHQVGA dev(PLATFORM_JETSON);
        dev.init(&sensor);
        EXPECT_EQ(dev.sampleShift(), conn == CSI ? 4 : 0) << conn;
    }
    // The same device given a CSI sensor after a USB one shifts again.
    test::ScriptedSensor usb(240, 180, USB), csi(240, 180, CSI);
    KorvaneDeviceHQVGA dev(PLATFORM_JETSON);
    dev.init(&usb);
    dev.init(&csi);
    EXPECT_EQ(dev.sampleShift(), 4);
}

// Guards the phase arrangement of each range, the frequency scale and the amplitude.
TEST(HqvgaDepth, ChosenPhases) {
    const struct {
        int range;
        int p0, p1, p2, p3;
        float depth, amplitude;
    } cases[] = {
        // equal phases: no signal
        {4000, 100, 100, 100, 100, 0.0f, 0.0f},
        // range 4000: y = p2 - p0, x = p3 - p1; pi/4 is 500 mm at 37.5 MHz
        {4000, 0, 0, 50, 50, 500.0f, 0.5f * std::sqrt(2.0f) * 800},
        // pi/2 and pi
        {4000, 0, 0, 50, 0, 1000.0f, 400.0f},
        {4000, 0, 50, 0, 0, 2000.0f, 400.0f},
        // negative phase wraps: -pi/2 becomes 3pi/2
        {4000, 50, 0, 0, 0, 3000.0f, 400.0f},
        // range 2000: y = p1 - p3, x = p2 - p0; pi/4 is 250 mm at 75 MHz
        {2000, 0, 50, 50, 0, 250.0f, 0.5f * std::sqrt(2.0f) * 800},
        {2000, 0, 0, 50, 0, 0.0f, 400.0f},
        // range 3000 keeps 37.5 MHz and the 4000 arrangement
        {3000, 0, 0, 50, 50, 500.0f, 0.5f * std::sqrt(2.0f) * 800},
    };
    for (const auto& c : cases) {
        KorvaneDeviceHQVGA dev(PLATFORM_UNKNOWN);
        ASSERT_EQ(dev.setControl(RANGE, c.range), 0);
        Capture cap;
        for (int i = 0; i < kPix; i += 997)
            cap.setPixel(i, c.p0, c.p1, c.p2, c.p3);
        Images img;
        ASSERT_TRUE(
            dev.getPhaseImage(cap.bytes(), img.depth.data(), img.amp.data(), img.conf.data()));
        for (int i = 0; i < kPix; i += 997) {
            EXPECT_NEAR(img.depth[i], c.depth, 0.05f) << "range " << c.range << " pixel " << i;
            EXPECT_NEAR(img.amp[i], c.amplitude, 1e-3f);
            EXPECT_EQ(img.conf[i], img.amp[i]);
        }
        EXPECT_EQ(img.depth[1], 0.0f);  // untouched pixels are all-zero phases
    }
}

// Guards a range other than 2000 and 4000: it keeps the frequency in force (75 MHz after
// 2000) and uses the 4000 arrangement of the phases, so pi/4 reads 250 mm, not 500.
TEST(HqvgaDepth, OtherRangeKeepsThePreviousFrequency) {
    KorvaneDeviceHQVGA dev(PLATFORM_UNKNOWN);
    ASSERT_EQ(dev.setControl(RANGE, 2000), 0);
    ASSERT_EQ(dev.setControl(RANGE, 3000), 0);
    EXPECT_EQ(dev.modFrequencyHz(), 75e6f);
    Capture cap;
    cap.setPixel(0, 0, 0, 50, 50);  // 4000 arrangement: y = p2 - p0, x = p3 - p1
    Images img;
    ASSERT_TRUE(dev.getPhaseImage(cap.bytes(), img.depth.data(), img.amp.data(), img.conf.data()));
    EXPECT_NEAR(img.depth[0], 250.0f, 0.05f);
}

// Depth stays inside [0, range) for every direction of the phase vector.
TEST(HqvgaDepth, FullTurnStaysInRange) {
    KorvaneDeviceHQVGA dev(PLATFORM_UNKNOWN);
    Capture cap;
    for (int i = 0; i < 360; ++i) {
        const double a = i * 3.14159265358979 / 180.0;
        const int y = static_cast<int>(std::lround(500 * std::sin(a)));
        const int x = static_cast<int>(std::lround(500 * std::cos(a)));
        cap.setPixel(i, 0, 0, y, x);  // range 4000: y = p2 - p0, x = p3 - p1
    }
    Images img;
    dev.getPhaseImage(cap.bytes(), img.depth.data(), img.amp.data(), img.conf.data());
    for (int i = 0; i < 360; ++i) {
        EXPECT_GE(img.depth[i], 0.0f);
        EXPECT_LT(img.depth[i], 4000.0f);
        EXPECT_NEAR(img.depth[i], i * 4000.0f / 360.0f, 4000.0f / 360.0f) << i;
    }
}

// Guards the raw interleaving: row r of phases 0..3, then row r + 1.
TEST(HqvgaRaw, RowsOfTheFourPhasesInterleaved) {
    KorvaneDeviceHQVGA dev(PLATFORM_UNKNOWN);
    Capture cap;
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < kPix; ++i)
            cap.words[p * kPix + i] = encode((p * 7 + i) % 1000 - 500);
    std::vector<int16_t> out(4 * kPix, 0);
    ASSERT_TRUE(dev.getRawImages(cap.bytes(), out.data()));
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 180; r += 37)
            for (int c = 0; c < 240; c += 13) {
                const int i = r * 240 + c;
                EXPECT_EQ(out[(4 * r + p) * 240 + c], ((p * 7 + i) % 1000 - 500) * 16);
            }
    ImageLayout raw, output;
    dev.getLayouts(raw, output);
    EXPECT_EQ(raw.width, 240);
    EXPECT_EQ(raw.height, 720);
    EXPECT_EQ(output.width, 240);
    EXPECT_EQ(output.height, 180);
    EXPECT_EQ(raw.bytes_per_sample, 2);
}

// Guards the range fault: the sensor must modulate at the frequency the conversion uses, in
// its own unit (metres on CSI, millimetres on USB); other values do not reach the sensor.
TEST(HqvgaControls, RangeReachesTheSensorInItsUnit) {
    const struct {
        Connection conn;
        int range;
        bool told;
        int sensorValue;
        float frequency;
    } cases[] = {
        {CSI, 2000, true, 2, 75e6f},    {CSI, 4000, true, 4, 37.5e6f},
        {USB, 2000, true, 2000, 75e6f}, {USB, 4000, true, 4000, 37.5e6f},
        {USB, 3000, false, 0, 37.5e6f},
    };
    for (const auto& c : cases) {
        test::ScriptedSensor sensor(240, 180, c.conn);
        KorvaneDeviceHQVGA dev(PLATFORM_UNKNOWN);
        dev.init(&sensor);
        EXPECT_EQ(dev.setControl(RANGE, c.range), 0);
        int32_t v = 0;
        EXPECT_EQ(dev.getControl(RANGE, &v), 0);
        EXPECT_EQ(v, c.range);
        EXPECT_EQ(dev.modFrequencyHz(), c.frequency);
        auto calls = sensor.setCalls();
        if (c.told) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].first, RANGE);
            EXPECT_EQ(calls[0].second, c.sensorValue);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// Everything but RANGE is refused on write and read from the sensor.
TEST(HqvgaControls, OtherControls) {
    test::ScriptedSensor sensor(240, 180);
    KorvaneDeviceHQVGA dev(PLATFORM_UNKNOWN);
    dev.init(&sensor);
    EXPECT_EQ(dev.setControl(EXPOSURE, 100), 1);
    EXPECT_EQ(dev.setControl(FRAME_RATE, 10), 1);
    EXPECT_EQ(dev.setControlExt(CONFIG_DIR_EXT, "x"), 1);
    const char* text = nullptr;
    EXPECT_EQ(dev.getControlExt(CONFIG_DIR_EXT, &text), 1);
    int32_t v = 0;
    EXPECT_EQ(dev.getControl(EXPOSURE, &v), 0);
    EXPECT_EQ(v, 500);
    EXPECT_EQ(dev.getControl(MODE, &v), 1);  // the sensor does not know MODE
    EXPECT_TRUE(sensor.setCalls().empty());
    EXPECT_EQ(dev.getDeviceType(), HQVGA);
}

}  // namespace
}  // namespace Korvane
