// The VGA device model on a scripted processing library: controls, layouts, the start sequence
// and its failures, the configuration folder, "cali.bin", sizes frozen while streaming, the sensor
// geometry check, and the device inside a streaming camera. Every test runs in its own temporary
// working directory, with XDG_CONFIG_HOME and HOME pointing into it, so that the default files
// land there.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cali_writer.h"
#include "devices/vga_device.h"
#include "platform/system_api.h"
#include "scripted_backends.h"
#include "scripted_sdk.h"
#include "temp_files.h"

using namespace Korvane;
using Korvane::test::ScriptedFactory;
using Korvane::test::ScriptedSdk;
using Korvane::test::ScriptedSensor;
using KorvaneTest::ReadFile;
using KorvaneTest::ScopedCwd;
using KorvaneTest::TempDir;
using KorvaneTest::WriteFile;
using Calls = std::vector<std::string>;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Sets (value non-null) or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { had_ ? ::setenv(name_.c_str(), old_.c_str(), 1) : ::unsetenv(name_.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// The real system, except that opening a file whose name ends in `name` fails with EACCES.
class RefusesFile : public RealSystem {
public:
    explicit RefusesFile(std::string name) : name_(std::move(name)) {}
    int open(const char* path, int flags) override {
        const std::string p(path);
        if (p.size() >= name_.size() &&
            p.compare(p.size() - name_.size(), name_.size(), name_) == 0) {
            errno = EACCES;
            return -1;
        }
        return RealSystem::open(path, flags);
    }

private:
    std::string name_;
};

// True when this process holds "cali.bin" open or mapped.
bool holdsCaliFile() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("cali.bin") != std::string::npos)
            return true;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[512] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).find("cali.bin") != std::string::npos)
            return true;
    }
    return false;
}

class VgaDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { sdk.reset(); }

    std::unique_ptr<KorvaneDeviceVGA> make() {
        return std::make_unique<KorvaneDeviceVGA>(
            PLATFORM_UNKNOWN, ScriptedSdk::table(),
            [this](const std::string& line) { logs.push_back(line); });
    }
    // A device bound to `s` with its library handle created.
    std::unique_ptr<KorvaneDeviceVGA> opened(ScriptedSensor& s) {
        auto dev = make();
        EXPECT_EQ(dev->init(&s), 0);
        return dev;
    }
    // What the camera does around the device at start.
    int32_t cameraStart(KorvaneDeviceVGA& dev, ScriptedSensor& s) {
        dev.prepare();
        s.start();
        return dev.start();
    }
    bool logged(const std::string& needle) const {
        return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) {
            return l.find(needle) != std::string::npos;
        });
    }

    TempDir dir;
    ScopedCwd cwd{dir.path()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir.path() + "/xdg").c_str()};
    ScopedEnv home{"HOME", (dir.path() + "/home").c_str()};
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", nullptr};
    // Where the defaults go without a configuration directory.
    const std::string defaults = dir.path() + "/xdg/korvane/vga-defaults";
    ScriptedSensor sensor{640, 4810};
    ScriptedSdk& sdk = ScriptedSdk::instance();
    std::vector<std::string> logs;
};

// Guards the three default files: exact bytes of the one source copy, written at every start
// (a file changed in between is restored) into the per-user folder the library is pointed at;
// nothing in the working directory.
TEST_F(VgaDeviceTest, EveryStartWritesTheDefaultFilesByteExact) {
    auto dev = opened(sensor);
    ASSERT_EQ(cameraStart(*dev, sensor), 0);
    const std::string in = defaults + "/";
    const struct {
        const char* name;
        size_t size;
    } files[] = {
        {"ConfigAlgorithm.json", 273}, {"ConfigCamera.json", 9476}, {"register.json", 946}};
    for (const auto& f : files) {
        const std::string text = ReadFile(in + f.name);
        EXPECT_EQ(text.size(), f.size) << f.name;
        EXPECT_FALSE(exists(f.name)) << f.name;
        EXPECT_EQ(text, ReadFile(std::string(KORVANE_VGA_CONFIG_DIR) + "/" + f.name)) << f.name;
    }
    WriteFile(in + "ConfigCamera.json", "[Mine]\nWorkMode=1\n");
    WriteFile(in + "register.json", "");
    dev->stop();
    ASSERT_EQ(cameraStart(*dev, sensor), 0);
    for (const auto& f : files)
        EXPECT_EQ(ReadFile(in + f.name),
                  ReadFile(std::string(KORVANE_VGA_CONFIG_DIR) + "/" + f.name));
    EXPECT_EQ(sdk.calls(), (Calls{"create", "init 640x480", "config " + defaults, "start",
                                  "init 640x480", "config " + defaults, "start"}));
    EXPECT_TRUE(logs.empty());
}

// Guards every settable control: accepted values, refused ones (the stored value stays), and
// what the control reads afterwards.
TEST_F(VgaDeviceTest, SetControlTable) {
    const struct Case {
        CameraCtrl ctrl;
        int32_t value;
        int32_t result;
        CameraCtrl read;
        int32_t expected;
    } cases[] = {
        {FMT_WIDTH, 320, 0, FMT_WIDTH, 320},
        {FMT_WIDTH, 640, 0, FMT_WIDTH, 640},
        {FMT_WIDTH, 800, 1, FMT_WIDTH, 640},
        {FMT_WIDTH, 0, 1, FMT_WIDTH, 640},
        {FMT_WIDTH, -320, 1, FMT_WIDTH, 640},
        {FMT_HEIGHT, 240, 0, FMT_HEIGHT, 240},
        {FMT_HEIGHT, 480, 0, FMT_HEIGHT, 480},
        {FMT_HEIGHT, 4810, 1, FMT_HEIGHT, 480},
        {MODE, 0, 0, MODE, 0},
        {MODE, 1, 0, MODE, 1},
        {MODE, 2, 1, MODE, 1},
        {MODE, -1, 1, MODE, 1},
        {MODE, 0, 0, RANGE, 1250},
        {MODE, 1, 0, RANGE, 4500},
        {RANGE, 4500, 1, RANGE, 4500},
        {RANGE, 1250, 1, MODE, 1},
        {EXPOSURE, 20, 1, EXPOSURE, 500},
        {SKIP_FRAME, 1, 1, MODE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("control " + std::to_string(c.ctrl) + " = " + std::to_string(c.value));
        sdk.reset();
        auto dev = opened(sensor);
        EXPECT_EQ(dev->setControl(c.ctrl, c.value), c.result);
        int32_t v = -12345;
        EXPECT_EQ(dev->getControl(c.read, &v), 0);
        EXPECT_EQ(v, c.expected);
    }
    // FRAME_MODE is reserved: 4 (not implemented) both ways, the output untouched.
    auto dev = opened(sensor);
    int32_t v = -1;
    EXPECT_EQ(dev->setControl(FRAME_MODE, 1), 4);
    EXPECT_EQ(dev->getControl(FRAME_MODE, &v), 4);
    EXPECT_EQ(v, -1);
    // Other reads go to the sensor with its result (it knows EXPOSURE, not SKIP_FRAME).
    EXPECT_EQ(dev->getControl(EXPOSURE, &v), 0);
    EXPECT_EQ(v, 500);
    EXPECT_EQ(dev->getControl(SKIP_FRAME, &v), 1);
    EXPECT_EQ(dev->getControl(MODE, nullptr), 1);
}

// Guards the frame-rate maximum per size and mode (a size outside the table answers 1), and
// the hand-over to the sensor once a rate was accepted, not before.
TEST_F(VgaDeviceTest, FrameRateMaximumUntilTheSensorAcceptsARate) {
    const struct Case {
        int32_t width, height, mode, result, maximum;
    } cases[] = {{640, 480, 1, 0, 23}, {640, 480, 0, 0, 41}, {320, 240, 1, 0, 36},
                 {320, 240, 0, 0, 61}, {640, 240, 1, 1, 0},  {320, 480, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " +
                     std::to_string(c.mode));
        sdk.reset();
        auto dev = opened(sensor);
        dev->setControl(FMT_WIDTH, c.width);
        dev->setControl(FMT_HEIGHT, c.height);
        dev->setControl(MODE, c.mode);
        int32_t v = -1;
        EXPECT_EQ(dev->getControl(FRAME_RATE, &v), c.result);
        if (c.result == 0) {
            EXPECT_EQ(v, c.maximum);
        }
    }

    // A sensor that refuses the rate leaves the maximum in place.
    struct RefusingSensor : ScriptedSensor {
        using ScriptedSensor::ScriptedSensor;
        int32_t setControl(CameraCtrl, int32_t) override { return 1; }
    } refusing(640, 4810);
    sdk.reset();
    auto dev = opened(refusing);
    int32_t v = 0;
    EXPECT_EQ(dev->setControl(FRAME_RATE, 30), 1);
    EXPECT_EQ(dev->getControl(FRAME_RATE, &v), 0);
    EXPECT_EQ(v, 23);

    sdk.reset();
    dev = opened(sensor);
    EXPECT_EQ(dev->setControl(FRAME_RATE, 12), 0);
    EXPECT_EQ(sensor.setCalls().back(), std::make_pair(FRAME_RATE, 12));
    EXPECT_EQ(dev->getControl(FRAME_RATE, &v), 0);
    EXPECT_EQ(v, 12);  // the sensor's value from now on
}

// Guards the configuration directory: stored as given, read back unchanged, passed to the
// library between init and start, a user's file there kept and only missing defaults added;
// an empty one sends the library back to the per-user defaults; other controls answer 1.
TEST_F(VgaDeviceTest, ConfigurationDirectory) {
    auto dev = opened(sensor);
    const char* text = "untouched";
    EXPECT_EQ(dev->getControlExt(CONFIG_DIR_EXT, &text), 0);
    EXPECT_STREQ(text, "");
    std::string path = dir.path() + "/my cfg";
    EXPECT_EQ(dev->setControlExt(CONFIG_DIR_EXT, path.c_str()), 0);
    path[0] = 'X';  // the device keeps its own copy
    EXPECT_EQ(dev->getControlExt(CONFIG_DIR_EXT, &text), 0);
    EXPECT_EQ(std::string(text), dir.path() + "/my cfg");
    text = "untouched";
    EXPECT_EQ(dev->setControlExt(RANGE, "x"), 1);
    EXPECT_EQ(dev->getControlExt(RANGE, &text), 1);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(dev->setControlExt(CONFIG_DIR_EXT, nullptr), 1);
    EXPECT_EQ(dev->getControlExt(CONFIG_DIR_EXT, nullptr), 1);

    // A missing directory: the start stops before the library is initialised and says why.
    EXPECT_EQ(cameraStart(*dev, sensor), -1);
    EXPECT_TRUE(logged("\"ConfigAlgorithm.json\" missing in \"" + dir.path() +
                       "/my cfg\": No such file or directory"));
    EXPECT_EQ(sdk.calls(), Calls{"create"});

    ASSERT_EQ(mkdir((dir.path() + "/my cfg").c_str(), 0755), 0);
    const std::string mine = "[Mine]\nWorkMode=1\n";
    WriteFile(dir.path() + "/my cfg/ConfigCamera.json", mine);
    ASSERT_EQ(cameraStart(*dev, sensor), 0);
    EXPECT_EQ(ReadFile(dir.path() + "/my cfg/ConfigCamera.json"), mine);
    EXPECT_EQ(ReadFile(dir.path() + "/my cfg/ConfigAlgorithm.json"),
              ReadFile(std::string(KORVANE_VGA_CONFIG_DIR) + "/ConfigAlgorithm.json"));
    EXPECT_FALSE(exists(defaults));
    EXPECT_EQ(dev->setControlExt(CONFIG_DIR_EXT, ""), 0);
    dev->stop();
    ASSERT_EQ(cameraStart(*dev, sensor), 0);
    EXPECT_EQ(sdk.calls(), (Calls{"create", "init 640x480", "config " + dir.path() + "/my cfg",
                                  "start", "init 640x480", "config " + defaults, "start"}));
}

// Guards the raw frame height per size and mode, pushed to the sensor by prepare, given to
// the library at start, and reported by the layouts only from prepare on.
TEST_F(VgaDeviceTest, LayoutsPerSizeAndMode) {
    const struct Case {
        int32_t width, height, mode, rows;
    } cases[] = {
        {640, 480, 1, 4810}, {640, 480, 0, 2405}, {320, 240, 1, 2410}, {320, 240, 0, 1205}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " +
                     std::to_string(c.mode));
        sdk.reset();
        ScriptedSensor s(c.width, c.rows);
        auto dev = opened(s);
        ASSERT_EQ(dev->setControl(FMT_WIDTH, c.width), 0);
        ASSERT_EQ(dev->setControl(FMT_HEIGHT, c.height), 0);
        ASSERT_EQ(dev->setControl(MODE, c.mode), 0);
        ImageLayout raw{}, out{};
        dev->getLayouts(raw, out);
        EXPECT_EQ(raw.width, 640);  // requests wait for the next prepare
        EXPECT_EQ(raw.height, 4810);
        ASSERT_EQ(cameraStart(*dev, s), 0);
        dev->getLayouts(raw, out);
        EXPECT_EQ(raw.bytes_per_sample, 2);
        EXPECT_EQ(raw.width, c.width);
        EXPECT_EQ(raw.height, c.rows);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        const std::vector<std::pair<CameraCtrl, int32_t>> pushed{{FMT_WIDTH, c.width},
                                                                 {FMT_HEIGHT, c.rows}};
        EXPECT_EQ(s.setCalls(), pushed);
        EXPECT_EQ(sdk.initGeometry(), (std::vector<int32_t>{c.width, c.height, c.rows}));
    }
}

// Guards each failing start step: what the library saw, whether the handle was destroyed, the
// message naming the cause, and that later calls fail cleanly (or, with the handle kept, that
// the next start works once the cause is gone).
TEST_F(VgaDeviceTest, StartFailures) {
    const struct Case {
        const char* name;  // for a null `arrange`: the file that cannot be written
        std::function<void(ScriptedSdk::Script&)> arrange;
        Calls calls;
        std::string message;
        bool destroyed;
    } cases[] = {
        {"init refused", [](ScriptedSdk::Script& s) { s.init = false; },
         Calls{"create", "init 640x480", "destroy"}, "refused 640 x 480", true},
        {"start refused", [](ScriptedSdk::Script& s) { s.start = false; },
         Calls{"create", "init 640x480", "config " + defaults, "start", "destroy"},
         "did not start (configuration in \"" + defaults + "\")", true},
        // A file that cannot be written in any of the folders (the last one, under /tmp, too).
        {"ConfigAlgorithm.json", nullptr, Calls{"create"},
         "\"" + defaults + "/ConfigAlgorithm.json\": Permission denied", false},
        {"ConfigCamera.json", nullptr, Calls{"create"},
         "\"" + defaults + "/ConfigCamera.json\": Permission denied", false},
        {"register.json", nullptr, Calls{"create"},
         "\"" + defaults + "/register.json\": Permission denied", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        ScopedCwd in(caseDir.path());
        sdk.reset();
        logs.clear();
        auto dev = opened(sensor);
        std::unique_ptr<RefusesFile> refuses;
        std::unique_ptr<ScopedSystemOverride> installed;
        if (c.arrange) {
            c.arrange(*sdk.script());
        } else {
            refuses = std::make_unique<RefusesFile>(std::string("/") + c.name);
            installed = std::make_unique<ScopedSystemOverride>(*refuses);
        }
        EXPECT_EQ(cameraStart(*dev, sensor), -1);
        EXPECT_EQ(sdk.calls(), c.calls);
        EXPECT_TRUE(logged(c.message)) << (logs.empty() ? "(no log)" : logs.back());
        EXPECT_EQ(sdk.alive(), !c.destroyed);
        std::vector<float> out(640 * 480);
        std::vector<uint8_t> frame(640 * 4810 * 2);
        if (c.destroyed) {
            *sdk.script() = ScriptedSdk::Script{};
            EXPECT_EQ(cameraStart(*dev, sensor), -1);
            EXPECT_TRUE(logged("open the camera again"));
            EXPECT_FALSE(dev->getPhaseImage(frame.data(), out.data(), out.data(), out.data()));
            EXPECT_EQ(dev->setControl(MODE, 0), -1);
            EXPECT_EQ(sdk.calls(), c.calls);  // nothing reached the library
        } else {
            EXPECT_TRUE(logged("cannot write the default configuration files"));
            installed.reset();
            EXPECT_EQ(cameraStart(*dev, sensor), 0);
            EXPECT_TRUE(dev->getPhaseImage(frame.data(), out.data(), out.data(), out.data()));
        }
        EXPECT_EQ(dev->release(), 0);
        EXPECT_FALSE(sdk.alive());
    }
}

// Guards the choice of the per-user folder: the first one that can be made and written, in the
// order XDG_CONFIG_HOME, HOME, XDG_RUNTIME_DIR, /tmp/korvane-<uid>; a variable that is not an
// absolute path counts as unset, one naming a file is passed over.
TEST_F(VgaDeviceTest, PerUserFolderFallsBackInOrder) {
    const std::string file = dir.path() + "/a-file";
    WriteFile(file, "not a folder");
    const std::string runDir = dir.path() + "/run";
    const std::string tmp = "/tmp/korvane-" + std::to_string(geteuid()) + "/vga-defaults";
    const struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        const char* runtime;
        std::string expected;
    } cases[] = {
        {"XDG_CONFIG_HOME", "xdg", "home", nullptr, defaults},
        {"relative XDG_CONFIG_HOME", "relative", "home", nullptr,
         dir.path() + "/home/.config/korvane/vga-defaults"},
        {"XDG_CONFIG_HOME a file", "file", "home", nullptr,
         dir.path() + "/home/.config/korvane/vga-defaults"},
        {"HOME a file too", "file", "file", "run", runDir + "/korvane/vga-defaults"},
        {"nothing else writable", "file", "file", "file", tmp},
    };
    auto pick = [&](const char* which) -> std::string {
        if (!which)
            return {};
        const std::string w(which);
        return w == "file" ? file : w == "relative" ? "xdg" : dir.path() + "/" + w;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.reset();
        const std::string x = pick(c.xdg), h = pick(c.home), r = pick(c.runtime);
        ScopedEnv e1("XDG_CONFIG_HOME", x.c_str());
        ScopedEnv e2("HOME", h.c_str());
        ScopedEnv e3("XDG_RUNTIME_DIR", c.runtime ? r.c_str() : nullptr);
        auto dev = opened(sensor);
        ASSERT_EQ(cameraStart(*dev, sensor), 0);
        EXPECT_EQ(sdk.calls(), (Calls{"create", "init 640x480", "config " + c.expected, "start"}));
        EXPECT_EQ(ReadFile(c.expected + "/register.json"),
                  ReadFile(std::string(KORVANE_VGA_CONFIG_DIR) + "/register.json"));
        struct stat st {};
        ASSERT_EQ(stat(c.expected.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);  // a new folder is the user's alone
        EXPECT_EQ(dev->release(), 0);
    }
}

// Guards a read-only working directory: nothing is written there, so the camera starts (root
// ignores directory permissions; the tool's tests cover root through a read-only mount).
TEST_F(VgaDeviceTest, ReadOnlyWorkingDirectory) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    auto dev = opened(sensor);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    ScopedEnv elsewhere("XDG_CONFIG_HOME", nullptr);
    ScopedEnv nohome("HOME", dir.path().c_str());  // read-only as well: the /tmp fallback
    EXPECT_EQ(cameraStart(*dev, sensor), 0);
    chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(logs.empty()) << logs.front();
}

// Guards the sensor geometry check: a capture that is not width x R stops the start before
// anything is written or initialised, naming both sizes; the handle survives, so matching the
// mode to the camera and starting again works.
TEST_F(VgaDeviceTest, SensorOfAnotherSizeIsRefused) {
    ScriptedSensor single(640, 2405);
    auto dev = opened(single);
    EXPECT_EQ(cameraStart(*dev, single), -1);
    EXPECT_TRUE(logged("captures 640 x 2405 samples"));
    EXPECT_TRUE(logged("640 x 480 double-frequency depth needs 640 x 4810"));
    EXPECT_FALSE(exists(defaults));
    EXPECT_EQ(sdk.calls(), Calls{"create"});

    ASSERT_EQ(dev->setControl(MODE, 0), 0);
    EXPECT_EQ(cameraStart(*dev, single), 0);
    EXPECT_EQ(sdk.calls(),
              (Calls{"create", "single 1", "init 640x480", "config " + defaults, "start"}));

    // A narrower capture of the right height is refused as well.
    sdk.reset();
    ScriptedSensor narrow(320, 4810);
    dev = opened(narrow);
    EXPECT_EQ(cameraStart(*dev, narrow), -1);
    EXPECT_TRUE(logged("captures 320 x 4810 samples"));
}

// Guards "cali.bin": missing or empty passes nothing and says nothing; present (in the working
// directory, or else in the configuration directory) passes exactly the file's bytes; refused is
// logged and the start goes on; in every case neither the file nor a mapping of it stays open.
TEST_F(VgaDeviceTest, CalibrationFile) {
    CaliWriter writer;
    const std::vector<uint8_t> blob = writer.build();
    ASSERT_GT(blob.size(), 100u);
    const std::string blobSize = std::to_string(blob.size());
    const struct Case {
        const char* name;
        bool present;
        bool inConfigDir;  // the file in the CONFIG_DIR_EXT directory, not the working one
        std::vector<uint8_t> bytes;
        bool accepted;
        Calls calls;
        const char* message;
    } cases[] = {
        {"missing", false, false, {}, true, Calls{"create", "init 640x480", "start"}, nullptr},
        {"empty", true, false, {}, true, Calls{"create", "init 640x480", "start"}, nullptr},
        {"present", true, false, blob, true,
         Calls{"create", "init 640x480", "cali " + blobSize, "start"}, nullptr},
        {"refused", true, false, blob, false,
         Calls{"create", "init 640x480", "cali " + blobSize, "start"}, "refused \"cali.bin\""},
        {"in the configuration directory", true, true, blob, true,
         Calls{"create", "init 640x480", "cali " + blobSize, "start"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        ScopedCwd in(caseDir.path());
        sdk.reset();
        logs.clear();
        sdk.script()->cali = c.accepted;
        const std::string cfg = caseDir.path() + "/cfg";
        ASSERT_EQ(mkdir(cfg.c_str(), 0755), 0);
        if (c.present)
            WriteFile(c.inConfigDir ? cfg + "/cali.bin" : std::string("cali.bin"), c.bytes);
        auto dev = opened(sensor);
        if (c.inConfigDir) {
            ASSERT_EQ(dev->setControlExt(CONFIG_DIR_EXT, cfg.c_str()), 0);
        }
        EXPECT_EQ(cameraStart(*dev, sensor), 0);
        Calls expected = c.calls;
        expected.insert(expected.end() - 1, "config " + (c.inConfigDir ? cfg : defaults));
        EXPECT_EQ(sdk.calls(), expected);
        if (!c.bytes.empty()) {
            EXPECT_EQ(sdk.cali(), c.bytes);
        }
        if (c.message) {
            EXPECT_TRUE(logged(c.message));
            EXPECT_TRUE(logged(blobSize + " bytes"));
        } else {
            EXPECT_TRUE(logs.empty()) << logs.front();
        }
        EXPECT_FALSE(holdsCaliFile());
    }
}

// Guards release and re-creation: release destroys the handle; a device dropped without
// release destroys its own, so the next device of the process can create one.
TEST_F(VgaDeviceTest, ReleaseAndDestructionFreeTheHandle) {
    {
        auto dev = opened(sensor);
        EXPECT_TRUE(sdk.alive());
    }
    EXPECT_FALSE(sdk.alive());
    auto dev = opened(sensor);
    EXPECT_EQ(dev->release(), 0);
    EXPECT_FALSE(sdk.alive());
    EXPECT_EQ(sdk.calls(), (Calls{"create", "destroy", "create", "destroy"}));
    EXPECT_EQ(make()->init(nullptr), 1);
}

// Guards the integration-time controls: a time outside the sensor's 50 .. 2000 us is refused
// with a message and never written; a manual time ends auto exposure in the library.
TEST_F(VgaDeviceTest, ManualExposureWithinTheSensorLimits) {
    const struct Case {
        int32_t us, result, reads;
    } cases[] = {{49, 1, 500},   {50, 0, 50}, {1234, 0, 1234}, {2000, 0, 2000},
                 {2001, 1, 500}, {0, 1, 500}, {-100, 1, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        sdk.reset();
        logs.clear();
        ScriptedSensor s{640, 4810};
        auto dev = opened(s);
        ASSERT_EQ(dev->setControl(AUTO_EXPOSURE, 1), 0);
        EXPECT_EQ(dev->setControl(EXPOSURE, c.us), c.result);
        int32_t v = 0;
        EXPECT_EQ(dev->getControl(EXPOSURE, &v), 0);
        EXPECT_EQ(v, c.reads);
        EXPECT_EQ(logged("outside the sensor's 50 .. 2000 us"), c.result != 0);
        // A refused value leaves auto exposure as it was.
        EXPECT_EQ(sdk.aeSwitch(), c.result == 0 ? 0 : 1);
        EXPECT_EQ(s.setCalls().size(), c.result == 0 ? 1u : 0u);
    }
    sdk.reset();
    auto dev = opened(sensor);
    int32_t v = -1;
    EXPECT_EQ(dev->setControl(AUTO_EXPOSURE, 2), 1);
    EXPECT_EQ(dev->getControl(AUTO_EXPOSURE, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(dev->setControl(AUTO_EXPOSURE, 1), 0);
    EXPECT_EQ(dev->getControl(AUTO_EXPOSURE, &v), 0);
    EXPECT_EQ(v, 1);
    // A sensor that refuses the write: its result, and the user is told.
    sensor.set_results[EXPOSURE] = -1;
    EXPECT_EQ(dev->setControl(EXPOSURE, 700), -1);
    EXPECT_TRUE(logged("the sensor refused the integration time 700 us"));
}

// Guards the loop after each result: the library's proposal reaches the sensor only while auto
// exposure is on, only when it changed, and a proposal the sensor refuses is told once, not on
// every frame.
TEST_F(VgaDeviceTest, ProposalsReachTheSensorWhileAutoExposureIsOn) {
    auto dev = opened(sensor);
    ASSERT_EQ(cameraStart(*dev, sensor), 0);
    std::vector<uint16_t> raw(size_t(640) * 4810);
    std::vector<float> depth(640 * 480), amplitude(640 * 480), confidence(640 * 480);
    auto exposures = [&] {
        std::vector<int32_t> out;
        for (const auto& call : sensor.setCalls())
            if (call.first == EXPOSURE)
                out.push_back(call.second);
        return out;
    };
    auto frame = [&] {
        ASSERT_TRUE(dev->getPhaseImage(reinterpret_cast<const uint8_t*>(raw.data()), depth.data(),
                                       amplitude.data(), confidence.data()));
    };
    using Times = std::vector<int32_t>;
    sdk.propose(300);
    frame();  // auto exposure never switched on: the file's default, off
    ASSERT_EQ(dev->setControl(EXPOSURE, 800), 0);
    frame();
    EXPECT_EQ(exposures(), (Times{800}));
    ASSERT_EQ(dev->setControl(AUTO_EXPOSURE, 1), 0);
    frame();
    frame();  // unchanged proposal: not written again
    sdk.propose(350);
    frame();
    EXPECT_EQ(exposures(), (Times{800, 300, 350}));
    sensor.set_results[EXPOSURE] = -1;
    sdk.propose(400);
    frame();
    frame();
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const std::string& l) {
                                return l.find(
                                           "auto exposure: the sensor refused the "
                                           "integration time 400 us") != std::string::npos;
                            }),
              1);
    sensor.set_results.clear();
    ASSERT_EQ(dev->setControl(AUTO_EXPOSURE, 0), 0);
    sdk.propose(900);
    frame();
    EXPECT_EQ(exposures(), (Times{800, 300, 350, 400}));
    int32_t v = 0;
    ASSERT_EQ(dev->getControl(EXPOSURE, &v), 0);
    EXPECT_EQ(v, 350);
}

// ---------------------------------------------------------------------------------------------
// The device inside a camera

class VgaFactory : public ScriptedFactory {
public:
    explicit VgaFactory(std::vector<std::string>* logs, uint32_t w = 640, uint32_t rows = 4810)
        : ScriptedFactory(w, rows), logs_(logs) {}
    std::unique_ptr<KorvaneDevice> createDevice(DeviceType, Platform platform) override {
        return std::make_unique<KorvaneDeviceVGA>(
            platform, ScriptedSdk::table(),
            [this](const std::string& line) { logs_->push_back(line); });
    }

private:
    std::vector<std::string>* logs_;
};

// Guards sizes frozen while streaming: MODE and FMT_WIDTH changed while frames flow neither
// resize a frame in flight nor the library's frames (the scripted library reads the whole
// frame of its init size, so a mismatch is an overflow under AddressSanitizer); MODE, RANGE and
// the frame-rate maximum report the mode in force while streaming and the requested one once
// stopped; the restart then meets the sensor's unchanged geometry and is refused. Runs under
// ThreadSanitizer: controls on this thread, frames on the capture thread.
TEST_F(VgaDeviceTest, StreamingKeepsFrozenSizesUntilRestart) {
    for (const FrameType type : {DEPTH, RAW}) {
        SCOPED_TRACE(type == DEPTH ? "DEPTH" : "RAW");
        sdk.reset();
        logs.clear();
        auto factory = std::make_shared<VgaFactory>(&logs);
        KorvaneTOFCamera cam(factory);
        ASSERT_EQ(cam.open(USB, 0), 0);
        ASSERT_EQ(cam.setControl(AUTO_FRAME_RATE, 0), 0);
        ASSERT_EQ(cam.start(type), 0);
        ScriptedSensor& s = *factory->sensor;
        s.sampleFor = [](int frame, size_t i) { return uint16_t(i == 0 ? frame : 7); };

        auto takeFrame = [&](int n) {
            s.grant(1);
            KorvaneFrameBuffer* f = cam.requestFrame(5000);
            ASSERT_NE(f, nullptr);
            FrameDataFormat fmt;
            if (type == DEPTH) {
                ASSERT_EQ(f->getFormat(DEPTH, fmt), 0);
                EXPECT_EQ(fmt.width, 640u);
                EXPECT_EQ(fmt.height, 480u);
                const float* depth = static_cast<const float*>(f->getData(DEPTH));
                EXPECT_EQ(depth[0], float(n));
                EXPECT_EQ(depth[640 * 480 - 1], float(n));
            } else {
                ASSERT_EQ(f->getFormat(RAW, fmt), 0);
                EXPECT_EQ(fmt.width, 640u);
                EXPECT_EQ(fmt.height, 4810u);
                const int16_t* raw = static_cast<const int16_t*>(f->getData(RAW));
                EXPECT_EQ(raw[0], n);
                EXPECT_EQ(raw[640 * 4810 - 1], 7);
            }
            cam.releaseFrame(f);
        };
        takeFrame(1);
        EXPECT_EQ(cam.setControl(MODE, 0), 0);
        EXPECT_EQ(cam.setControl(FMT_WIDTH, 320), 0);
        EXPECT_EQ(cam.setControl(FMT_HEIGHT, 240), 0);
        int32_t v = 0;
        EXPECT_EQ(cam.getControl(MODE, &v), 0);
        EXPECT_EQ(v, 1);
        EXPECT_EQ(cam.getControl(RANGE, &v), 0);
        EXPECT_EQ(v, 4500);
        EXPECT_EQ(cam.getControl(FRAME_RATE, &v), 0);
        EXPECT_EQ(v, 23);
        for (int n = 2; n <= 4; ++n)
            takeFrame(n);
        if (type == DEPTH) {
            EXPECT_EQ(sdk.initGeometry(), (std::vector<int32_t>{640, 480, 4810}));
        }

        EXPECT_EQ(cam.stop(), 0);
        EXPECT_EQ(cam.getControl(MODE, &v), 0);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(cam.getControl(RANGE, &v), 0);
        EXPECT_EQ(v, 1250);
        EXPECT_EQ(cam.getControl(FRAME_RATE, &v), 0);
        EXPECT_EQ(v, 61);

        // The sensor still captures 640 x 4810; the device now needs 320 x 1205.
        EXPECT_EQ(cam.start(type), -1);
        EXPECT_FALSE(cam.isRunning());
        EXPECT_TRUE(logged("captures 640 x 4810 samples"));
        EXPECT_TRUE(logged("needs 320 x 1205"));
        EXPECT_EQ(cam.close(), 0);
        EXPECT_FALSE(sdk.alive());
    }
}

// Guards the camera's forwarding of the directory text (under its control lock) and a camera
// opened again without close: the old device's handle goes before the new one is created.
TEST_F(VgaDeviceTest, CameraForwardsDirectoryAndReopens) {
    auto factory = std::make_shared<VgaFactory>(&logs);
    KorvaneTOFCamera cam(factory);
    const char* text = nullptr;
    EXPECT_EQ(cam.getControlExt(CONFIG_DIR_EXT, &text), -1);  // not open
    ASSERT_EQ(cam.open(USB, 0), 0);
    EXPECT_EQ(cam.setControlExt(CONFIG_DIR_EXT, "/etc/korvane"), 0);
    EXPECT_EQ(cam.getControlExt(CONFIG_DIR_EXT, &text), 0);
    EXPECT_STREQ(text, "/etc/korvane");
    ASSERT_EQ(cam.open(USB, 0), 0);
    EXPECT_EQ(sdk.calls(), (Calls{"create", "destroy", "create"}));
    EXPECT_EQ(cam.getControlExt(CONFIG_DIR_EXT, &text), 0);
    EXPECT_STREQ(text, "");  // a new device
    EXPECT_EQ(cam.close(), 0);
}

// Guards B9, each depth frame stamped with the number and time of a later raw frame than the one
// its depth came from: with the library one or two frames behind (streaming live, fed back to
// back), losing frames itself, or the camera dropping them (skip rule, a consumer that falls
// behind), every one of 200 depth frames in a row carries the number and time of the raw frame
// its depth was computed from (the sensor fills frame n, numbered n - 1, with the value n and
// stamps it n ms), numbers only grow, and drops show as gaps.
TEST_F(VgaDeviceTest, DepthFramesCarryTheirOwnRawFramesNumberAndTime) {
    struct Case {
        const char* name;
        int latency, dropEvery;
        int32_t skip, skipLoop;  // SKIP_FRAME, SKIP_FRAME_LOOP (0, 0: none)
        int grantsPerRequest;    // above 3 the ready queue overwrites frames the caller missed
        bool gaps;
    };
    const Case cases[] = {
        {"live, one behind", 1, 0, 0, 0, 1, false},
        {"back to back, two behind", 2, 0, 0, 0, 1, false},
        {"library loses every 7th", 2, 7, 0, 0, 1, true},
        {"skip 1 of 3", 1, 0, 1, 3, 1, true},
        {"slow consumer", 2, 0, 0, 0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.reset();
        sdk.script()->latency = c.latency;
        sdk.script()->dropEvery = c.dropEvery;
        auto factory = std::make_shared<VgaFactory>(&logs, 320, 1205);
        KorvaneTOFCamera cam(factory);
        ASSERT_EQ(cam.open(USB, 0), 0);
        ASSERT_EQ(cam.setControl(AUTO_FRAME_RATE, 0), 0);
        ASSERT_EQ(cam.setControl(FMT_WIDTH, 320), 0);
        ASSERT_EQ(cam.setControl(FMT_HEIGHT, 240), 0);
        ASSERT_EQ(cam.setControl(MODE, 0), 0);
        if (c.skipLoop > 0) {
            ASSERT_EQ(cam.setControl(SKIP_FRAME, c.skip), 0);
            ASSERT_EQ(cam.setControl(SKIP_FRAME_LOOP, c.skipLoop), 0);
        }
        ASSERT_EQ(cam.start(DEPTH), 0);
        ScriptedSensor& s = *factory->sensor;

        std::vector<uint64_t> numbers;
        int granted = 0;
        while (numbers.size() < 200 && granted < 2000) {
            s.grant(c.grantsPerRequest);
            granted += c.grantsPerRequest;
            ASSERT_TRUE(s.waitHandled(granted));
            while (KorvaneFrameBuffer* f = cam.requestFrame(0)) {
                const float* depth = static_cast<const float*>(f->getData(DEPTH));
                FrameDataFormat fmt;
                ASSERT_EQ(f->getFormat(DEPTH, fmt), 0);
                EXPECT_EQ(depth[0], float(f->sequence() + 1)) << "frame " << f->sequence();
                EXPECT_EQ(fmt.timestamp, f->sequence() + 1) << "frame " << f->sequence();
                ASSERT_EQ(f->getFormat(CONFIDENCE, fmt), 0);
                EXPECT_EQ(fmt.timestamp, f->sequence() + 1);
                if (!numbers.empty()) {
                    EXPECT_GT(f->sequence(), numbers.back());
                }
                numbers.push_back(f->sequence());
                cam.releaseFrame(f);
            }
        }
        ASSERT_GE(numbers.size(), 200u);
        const bool gaps =
            std::adjacent_find(numbers.begin(), numbers.end(),
                               [](uint64_t a, uint64_t b) { return b != a + 1; }) != numbers.end();
        EXPECT_EQ(gaps, c.gaps);
        if (!c.gaps) {  // after the library's warm-up, nothing lost
            EXPECT_EQ(numbers.front(), 0u);
        }
        EXPECT_EQ(cam.close(), 0);
    }
}

}  // namespace

// Guards the reasons a VGA camera cannot get or start its processing library: a second camera
// of the process (the library runs once per process) is told so at open and again at start,
// never as a failed start that did not happen; an allocation failure inside the library is
// told as memory, not as a refused size or configuration; a configuration folder the library
// refuses fails the start instead of leaving it to read the working directory's files.
TEST_F(VgaDeviceTest, WhyTheLibraryIsMissingOrDidNotStart) {
    auto first = opened(sensor);
    ScriptedSensor other{640, 4810};
    auto second = make();
    EXPECT_EQ(second->init(&other), -1);
    EXPECT_TRUE(logged("another VGA camera of this process holds the processing library"));
    EXPECT_NE(takeVgaDeviceInitError().find("close that camera first"), std::string::npos);
    EXPECT_EQ(takeVgaDeviceInitError(), "");  // handed out once
    logs.clear();
    EXPECT_EQ(cameraStart(*second, other), -1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("cannot start: another VGA camera"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find("failed start"), std::string::npos) << logs[0];
    second.reset();
    EXPECT_TRUE(sdk.alive());  // the first camera keeps its handle
    first.reset();
    second = opened(other);  // the library is free again
    second.reset();

    // The library's answers: init, setConfig and start each failing, with or without ENOMEM.
    static QySdkLibrary lib = ScriptedSdk::table();
    const auto plain = ScriptedSdk::table();
    const struct Case {
        const char* name;
        int32_t (*init)(QySDKHandle, int32_t, int32_t);
        int32_t (*setConfig)(QySDKHandle, const char*);
        int32_t (*start)(QySDKHandle);
        const char* message;
    } cases[] = {
        {"init without memory",
         [](QySDKHandle, int32_t, int32_t) { return errno = ENOMEM, 0; }, plain.setConfig,
         plain.start, "out of memory while initialising"},
        {"start without memory", plain.init, plain.setConfig,
         [](QySDKHandle) { return errno = ENOMEM, 0; }, "out of memory while starting"},
        {"configuration folder refused", plain.init,
         [](QySDKHandle, const char*) { return 0; }, plain.start,
         "refused the configuration folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.reset();
        logs.clear();
        lib.init = c.init;
        lib.setConfig = c.setConfig;
        lib.start = c.start;
        KorvaneDeviceVGA dev(PLATFORM_UNKNOWN, lib,
                             [this](const std::string& line) { logs.push_back(line); });
        ASSERT_EQ(dev.init(&sensor), 0);
        EXPECT_EQ(cameraStart(dev, sensor), -1);
        EXPECT_TRUE(logged(c.message)) << (logs.empty() ? "(no log)" : logs.back());
        EXPECT_FALSE(logged("configuration in"));
        EXPECT_FALSE(sdk.alive());
    }
}

// Guards the default files against a reader in another process seeing them half-written: an
// unchanged file is left alone (same inode, never truncated), a changed one is replaced by a
// whole new file renamed over it, and no staging folder stays behind.
TEST_F(VgaDeviceTest, DefaultFilesAreReplacedWholeAndOnlyWhenChanged) {
    auto dev = opened(sensor);
    ASSERT_EQ(cameraStart(*dev, sensor), 0);
    auto inode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const std::string camera = defaults + "/ConfigCamera.json";
    const std::string algorithm = defaults + "/ConfigAlgorithm.json";
    const ino_t cameraBefore = inode(camera), algorithmBefore = inode(algorithm);
    const std::string edited = ReadFile(algorithm) + " ";
    WriteFile(algorithm, edited);
    dev->stop();
    ASSERT_EQ(cameraStart(*dev, sensor), 0);
    EXPECT_EQ(inode(camera), cameraBefore);
    EXPECT_NE(inode(algorithm), algorithmBefore);
    EXPECT_EQ(ReadFile(algorithm) + " ", edited);
    auto entries = sys().listDirectory(defaults);
    ASSERT_TRUE(entries);
    std::sort(entries->begin(), entries->end());
    EXPECT_EQ(*entries,
              (std::vector<std::string>{"ConfigAlgorithm.json", "ConfigCamera.json", "register.json"}));
}

namespace {

// Guards R1 through the device: when the library says its processing stopped, the camera ends
// the stream with the library's reason (a caller blocked in requestFrame returns) instead of
// failing every frame in silence; a new start clears the reason and depth flows again.
TEST_F(VgaDeviceTest, LibraryStopEndsTheStreamWithItsReason) {
    auto factory = std::make_shared<VgaFactory>(&logs, 320, 1205);
    KorvaneTOFCamera cam(factory);
    ASSERT_EQ(cam.open(USB, 0), 0);
    ASSERT_EQ(cam.setControl(AUTO_FRAME_RATE, 0), 0);
    ASSERT_EQ(cam.setControl(FMT_WIDTH, 320), 0);
    ASSERT_EQ(cam.setControl(FMT_HEIGHT, 240), 0);
    ASSERT_EQ(cam.setControl(MODE, 0), 0);
    ASSERT_EQ(cam.start(DEPTH), 0);
    ScriptedSensor& s = *factory->sensor;
    s.grant(1);
    KorvaneFrameBuffer* f = cam.requestFrame(-1);
    ASSERT_NE(f, nullptr);
    cam.releaseFrame(f);

    sdk.stopProcessing("the correction stage failed on 10 frames in a row");
    s.grant(1);
    EXPECT_EQ(cam.requestFrame(-1), nullptr);
    EXPECT_TRUE(cam.isStopped());
    EXPECT_EQ(cam.lastError(),
              "the processing library stopped: the correction stage failed on 10 frames in a row");

    ASSERT_EQ(cam.start(DEPTH), 0);
    EXPECT_EQ(cam.lastError(), "");
    factory->sensor->grant(1);
    f = cam.requestFrame(-1);
    ASSERT_NE(f, nullptr);
    cam.releaseFrame(f);
    EXPECT_EQ(cam.close(), 0);
}

}  // namespace
