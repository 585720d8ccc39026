// Auto exposure closed through the whole VGA stack: the virtual VGA camera behind the USB back
// end, the VGA device and libqy4c as linked. The test drives the capture thread's two calls
// (sensor getFrame, device getPhaseImage) itself, so each frame is seen at the sensor: the share
// of saturated pixels and the integration time its records carry, as the correction reads them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devices/vga_device.h"
#include "preprocess/embedded_data.h"
#include "sensors/usb_sensor.h"
#include "temp_files.h"

using namespace Korvane;
using KorvaneTest::ReadFile;
using KorvaneTest::ScopedCwd;
using KorvaneTest::TempDir;
using KorvaneTest::WriteFile;

namespace {

constexpr uint32_t kW = 640, kH = 480;
constexpr size_t kPixels = size_t(kW) * kH;
constexpr uint32_t kRows = 10 * (kH + 1);

// What one raw frame showed at the sensor.
struct Seen {
    double saturated = 0;  // share of pixels with a 120 MHz phase sample at 0 or 4095
    int integration_us = 0;
};
std::vector<Seen> g_seen;

int spyCapture(KorvaneHandle h, KorvaneImage* image, uint32_t timeout) {
    const int rc = KorvaneCaptureImage(h, image, timeout);
    if (rc != 0 || image->size != size_t(kW) * kRows * 2)
        return rc;
    const auto* s = reinterpret_cast<const uint16_t*>(image->data);
    const size_t stride = kPixels + kW;  // a sub-image and its information line
    size_t saturated = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        bool full = false;
        for (int k = 0; k < 4; ++k) {
            const uint16_t v = s[k * stride + i];
            full = full || v == 0 || v == 4095;
        }
        saturated += full ? 1 : 0;
    }
    NAMESPACE_CORR::EMBEDDED_DATA_t rec{};
    NAMESPACE_CORR::PRE_GetThisEbdStruct_7391(reinterpret_cast<char*>(image->data) + kPixels * 2,
                                              kW * 2, CORR_ADDINFO_AFTER_IMG, 0, 0, &rec);
    g_seen.push_back(
        {double(saturated) / kPixels,
         NAMESPACE_CORR::PRE_GetIntTimeFromEbd(rec, NAMESPACE_CORR::PRE_GetMaxFreqFromEbd(rec))});
    return rc;
}

const UsbLibrary& spyLibrary() {
    static UsbLibrary lib = [] {
        UsbLibrary l = linkedUsbLibrary();
        l.captureImage = spyCapture;
        return l;
    }();
    return lib;
}

// The camera on a scene, started for depth; each step() is one frame through the pipeline.
class Loop {
public:
    explicit Loop(const std::string& scene, const std::string& configDir = "")
        : sensor_(scene, 1, spyLibrary()) {
        g_seen.clear();
        CameraInfo info{};
        EXPECT_EQ(sensor_.open(info), 0);
        EXPECT_EQ(device_.init(&sensor_), 0);
        if (!configDir.empty()) {
            EXPECT_EQ(device_.setControlExt(CONFIG_DIR_EXT, configDir.c_str()), 0);
        }
        device_.prepare();
        EXPECT_EQ(sensor_.start(), 0);
        started_ = device_.start() == 0;
        EXPECT_TRUE(started_);
    }
    ~Loop() {
        sensor_.stop();
        device_.release();
        sensor_.close();
    }
    // One frame; the share of pixels with depth within 2 % of `truthMM` when a result came.
    double step(double truthMM) {
        uint64_t ts = 0;
        EXPECT_EQ(sensor_.getFrame(reinterpret_cast<uint8_t*>(raw_.data()), raw_.size() * 2, &ts),
                  0);
        if (!device_.getPhaseImage(reinterpret_cast<const uint8_t*>(raw_.data()), depth_.data(),
                                   amplitude_.data(), confidence_.data()))
            return -1;
        size_t good = 0;
        for (float d : depth_)
            good += std::fabs(d - truthMM) <= 0.02 * truthMM ? 1 : 0;
        return double(good) / kPixels;
    }
    KorvaneDeviceVGA& device() { return device_; }
    bool started() const { return started_; }

private:
    KorvaneTOFUSBSensor sensor_;
    KorvaneDeviceVGA device_{PLATFORM_UNKNOWN};
    std::vector<uint16_t> raw_ = std::vector<uint16_t>(size_t(kW) * kRows);
    std::vector<float> depth_ = std::vector<float>(kPixels), amplitude_ = depth_,
                       confidence_ = depth_;
    bool started_ = false;
};

class VgaExposureLoopTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1); }
    void TearDown() override { unsetenv("KORVANE_VIRTUALCAM_REALTIME"); }
    std::string scene(const std::string& name, const std::string& walls) {
        const std::string path = dir.path() + "/" + name;
        WriteFile(path, "model vga\nnoise 0\nrealtime 0\ngain 800\n" + walls);
        return path;
    }

    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

// Guards the loop on a near, bright wall that saturates at the default 1000 us: once auto
// exposure is on, the saturated share falls below 1 % within 10 frames and the share of
// correct depth rises; the time stays in the sensor's range.
TEST_F(VgaExposureLoopTest, NearBrightSceneLeavesSaturation) {
    Loop loop(scene("near.scene", "wall 500 1\n"));
    ASSERT_TRUE(loop.started());
    double before = -1;
    for (int i = 0; i < 4; ++i)
        before = loop.step(500);
    ASSERT_GE(before, 0);
    ASSERT_GT(g_seen.back().saturated, 0.5);
    ASSERT_EQ(g_seen.back().integration_us, 1000);
    ASSERT_EQ(loop.device().setControl(AUTO_EXPOSURE, 1), 0);
    const size_t on = g_seen.size();
    double after = -1;
    for (int i = 0; i < 10; ++i)
        after = loop.step(500);
    std::string trace;
    for (size_t i = on; i < g_seen.size(); ++i)
        trace += std::to_string(g_seen[i].integration_us) + " us " +
                 std::to_string(g_seen[i].saturated) + "; ";
    SCOPED_TRACE(trace);
    RecordProperty("correct_share_before", std::to_string(before));
    RecordProperty("correct_share_after", std::to_string(after));
    RecordProperty("times_us", trace);
    EXPECT_LT(g_seen.back().saturated, 0.01);
    EXPECT_GE(g_seen.back().integration_us, 50);
    EXPECT_LT(g_seen.back().integration_us, 1000);
    EXPECT_GT(after, before);
    int32_t v = 0;
    EXPECT_EQ(loop.device().getControl(AUTO_EXPOSURE, &v), 0);
    EXPECT_EQ(v, 1);
}

// Guards the other direction and the off state: a far, dark wall makes auto exposure raise the
// time; with auto exposure off (the default) the time never changes; a manual time is what
// the frames' records then carry.
TEST_F(VgaExposureLoopTest, FarDarkSceneRaisesTheTimeOffKeepsItManualSetsIt) {
    Loop loop(scene("far.scene", "wall 4000 0.3\n"));
    ASSERT_TRUE(loop.started());
    for (int i = 0; i < 12; ++i)
        loop.step(4000);
    for (const Seen& s : g_seen)
        EXPECT_EQ(s.integration_us, 1000);
    ASSERT_EQ(loop.device().setControl(AUTO_EXPOSURE, 1), 0);
    for (int i = 0; i < 10; ++i)
        loop.step(4000);
    EXPECT_GT(g_seen.back().integration_us, 1000);
    EXPECT_LE(g_seen.back().integration_us, 2000);

    ASSERT_EQ(loop.device().setControl(EXPOSURE, 700), 0);
    const size_t manual = g_seen.size();
    for (int i = 0; i < 8; ++i)
        loop.step(4000);
    for (size_t i = manual; i < g_seen.size(); ++i)
        EXPECT_EQ(g_seen[i].integration_us, 700) << "frame " << i;
    int32_t v = 0;
    EXPECT_EQ(loop.device().getControl(EXPOSURE, &v), 0);
    EXPECT_EQ(v, 700);
    EXPECT_EQ(loop.device().getControl(AUTO_EXPOSURE, &v), 0);
    EXPECT_EQ(v, 0);
}

// Guards the configuration file's switch: "AE=1" in the directory's ConfigAlgorithm.json turns
// auto exposure on without any control.
TEST_F(VgaExposureLoopTest, ConfigurationFileSwitchesItOn) {
    const std::string cfg = dir.path() + "/cfg";
    ASSERT_EQ(::mkdir(cfg.c_str(), 0755), 0);
    const std::string defaults = KORVANE_VGA_CONFIG_DIR;
    WriteFile(cfg + "/ConfigCamera.json", ReadFile(defaults + "/ConfigCamera.json"));
    WriteFile(cfg + "/ConfigAlgorithm.json",
              ReadFile(defaults + "/ConfigAlgorithm.json") + "\n\n[OthersParams]\nAE=1\n");
    Loop loop(scene("far.scene", "wall 4000 0.3\n"), cfg);
    ASSERT_TRUE(loop.started());
    for (int i = 0; i < 8; ++i)
        loop.step(4000);
    EXPECT_GT(g_seen.back().integration_us, 1000);
    int32_t v = 0;
    EXPECT_EQ(loop.device().getControl(AUTO_EXPOSURE, &v), 0);
    EXPECT_EQ(v, 1);
    // The control wins over the file.
    ASSERT_EQ(loop.device().setControl(AUTO_EXPOSURE, 0), 0);
    loop.step(4000);
    const int held = g_seen.back().integration_us;
    for (int i = 0; i < 6; ++i)
        loop.step(4000);
    EXPECT_EQ(g_seen.back().integration_us, held);
}

}  // namespace
