// Injected faults through the camera front end on the virtual VGA camera (fault_injection.h):
// every allocation, thread creation and file operation of a camera's life up to its first
// depth frame (construction, open, start with the VGA device writing its configuration files
// and starting the processing library, three raw frames through the capture thread and the
// library, the first frame handed to the caller, stop and close) fails in turn. Each point must
// end in a failed open or start, a stream stopped with its reason, or a dropped frame that is
// counted; a frame handed out must be the one a run without faults hands out. Never a crash, a
// hang or a leak (the address-sanitizer build checks leaks at exit). Afterwards a new camera
// must open and stream the faultless frame again.
//
// The library's own start-up (create, init, calibration, configuration, start through the C
// interface) is swept point by point by core_fault_test; here those calls run unhooked, so the
// sweep covers what the camera adds around them.
//
// The raw frames are let through one at a time, each only when the library has finished the one
// before (delivered to its output pool or counted as dropped): the calls each point sees, and
// the frame the caller gets, do not depend on how the threads are scheduled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "algo_wrapper.h"
#include "devices/vga_device.h"
#include "fault_injection.h"
#include "fault_watchdog.h"
#include "korvane/backend_factory.h"
#include "korvane/camera.h"
#include "pipeline_sync.h"

namespace {

using FaultInjection::Channel;
using Korvane::KorvaneTOFCamera;

// Raw frames let through per run: two warm-up calls of the library, then the first result.
constexpr uint64_t kFrames = 3;
// Bound of every wait for the camera or the library; far above a frame's time under load.
constexpr auto kBound = std::chrono::seconds(20);

// ---- the processing library, with its handle known to the test ----

std::atomic<QySDKHandle> g_handle{nullptr};

QySdk::algoWrapper* Wrapper() {
    return QySdk::WrapperOfHandle(g_handle.load());
}

uint64_t LibraryDrops() {
    QySdk::algoWrapper* w = Wrapper();
    if (w == nullptr)
        return 0;
    const QySdk::PipelineCounters& c = w->GetPipeline().counters;
    return c.inputFull.load() + c.corrDrops.load() + c.corrFailures.load() +
           c.invalidFrames.load() + c.corrExceptions.load() + c.ppInDrops.load() +
           c.trailerDrops.load() + c.ppFailures.load() + c.ppExceptions.load() +
           c.resultTimeouts.load() + c.oversizeResults.load();
}

// The library's start-up calls run unhooked (core_fault_test sweeps them).
template <typename F>
auto Unhooked(F&& f) {
    FaultInjection::Unhooked unhooked;
    return f();
}

const Korvane::QySdkLibrary& TestLibrary() {
    static const Korvane::QySdkLibrary lib = [] {
        Korvane::QySdkLibrary l = Korvane::linkedQySdkLibrary();
        l.create = [](QySDKHandle* h) {
            const int32_t r = Unhooked([&] { return QySDKCreate(h); });
            g_handle.store(r == 1 ? *h : nullptr);
            return r;
        };
        l.destroy = [](QySDKHandle* h) {
            g_handle.store(nullptr);
            QySDKDestroy(h);
        };
        l.init = [](QySDKHandle h, int32_t w, int32_t ht) {
            return Unhooked([&] { return QySDKInit(h, w, ht); });
        };
        l.setCaliData = [](QySDKHandle h, const uint8_t* d, uint32_t n) {
            return Unhooked([&] { return QySDKSetCaliData(h, d, n); });
        };
        l.setConfig = [](QySDKHandle h, const char* p) {
            return Unhooked([&] { return QySDKSetConfig(h, p); });
        };
        l.start = [](QySDKHandle h) { return Unhooked([&] { return QySDKStart(h); }); };
        return l;
    }();
    return lib;
}

// True once raw frame `seq` left the library: its result is in the output pool, or a drop was
// counted after `dropsBefore`, or the processing stopped.
bool Settled(uint64_t seq, uint64_t dropsBefore) {
    QySdk::algoWrapper* w = Wrapper();
    if (w == nullptr || w->GetPipeline().fault.IsSet() || LibraryDrops() > dropsBefore)
        return true;
    for (const auto& b : w->GetPipeline().pools.PpOutBufs())
        if (b->bufDataSts.load(std::memory_order_acquire) == QySdk::BUFFER_DATA_STATE_FULL &&
            b->tag.sequence == seq)
            return true;
    return false;
}

// ---- the sensor: the virtual camera's, with a gate ----

// Lets `allowed` raw frames through, frame k only once frame k - 1 settled in the library
// (bounded); otherwise answers "no frame" after a short wait, so the capture thread neither
// spins nor keeps a stop waiting.
class GatedSensor final : public Korvane::KorvaneTOFSensor {
public:
    explicit GatedSensor(std::unique_ptr<Korvane::KorvaneTOFSensor> inner)
        : inner_(std::move(inner)) {}

    static std::atomic<uint64_t> allowed;
    static std::atomic<uint64_t> taken;
    static std::atomic<uint64_t> dropsBefore;  // library drops when the last frame went in

    int32_t open(Korvane::CameraInfo& info) override { return inner_->open(info); }
    int32_t close() override { return inner_->close(); }
    int32_t start() override { return inner_->start(); }
    int32_t stop() override { return inner_->stop(); }
    Korvane::CameraInfo getCameraInfo() override { return inner_->getCameraInfo(); }
    int32_t setControl(Korvane::CameraCtrl c, int32_t v) override {
        return inner_->setControl(c, v);
    }
    int32_t getControl(Korvane::CameraCtrl c, int32_t* v) override {
        return inner_->getControl(c, v);
    }
    int32_t getLens(Korvane::SensorLens& lens) override { return inner_->getLens(lens); }

    int32_t getFrame(uint8_t* buffer, size_t capacity, uint64_t* timestamp) override {
        const uint64_t k = taken.load();
        if (k >= allowed.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return -1;
        }
        if (k > 0) {
            const auto deadline = std::chrono::steady_clock::now() + kBound;
            while (!Settled(k - 1, dropsBefore.load()) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        inner_->setFramesPerRead(framesPerRead());
        const int32_t r = inner_->getFrame(buffer, capacity, timestamp);
        dropsBefore.store(LibraryDrops());
        taken.store(k + 1);
        return r;
    }

private:
    std::unique_ptr<Korvane::KorvaneTOFSensor> inner_;
};

std::atomic<uint64_t> GatedSensor::allowed{0};
std::atomic<uint64_t> GatedSensor::taken{0};
std::atomic<uint64_t> GatedSensor::dropsBefore{0};

class SweepBackends final : public Korvane::BackendFactory {
public:
    std::unique_ptr<Korvane::KorvaneTOFSensor> createUsbSensor(const std::string& path,
                                                               int32_t index) override {
        auto inner = Korvane::makeUsbSensor(path, index);
        if (!inner)
            return nullptr;
        return std::make_unique<GatedSensor>(std::move(inner));
    }
    std::unique_ptr<Korvane::KorvaneDevice> createDevice(Korvane::DeviceType type,
                                                         Korvane::Platform platform) override {
        if (type != Korvane::VGA)
            return nullptr;
        return std::make_unique<Korvane::KorvaneDeviceVGA>(platform, TestLibrary());
    }
};

// ---- one camera's life up to its first frame ----

struct Frame {
    uint64_t sequence = 0;
    std::vector<float> depth, amp, conf;
    bool operator==(const Frame& o) const {
        return sequence == o.sequence && depth == o.depth && amp == o.amp && conf == o.conf;
    }
};

struct Life {
    const char* threw = nullptr;  // the camera call an exception came out of
    int32_t opened = -1;
    int32_t started = -1;
    bool got = false;  // a frame came
    Frame frame;
    bool stopped = false;  // the stream stopped on its own
    std::string reason;    // lastError() then
    uint64_t drops = 0;    // library drops and capture steps that threw, before stop
    bool settled = false;  // the last raw frame let through left the library in time
};

Life LiveOnce() {
    Life life;
    GatedSensor::allowed.store(0);
    GatedSensor::taken.store(0);
    GatedSensor::dropsBefore.store(0);
    std::shared_ptr<SweepBackends> backends;
    {
        FaultInjection::Unhooked unhooked;
        backends = std::make_shared<SweepBackends>();
    }
    std::unique_ptr<KorvaneTOFCamera> cam;
    try {
        cam = std::make_unique<KorvaneTOFCamera>(backends);
    } catch (const std::bad_alloc&) {
        // A constructor without memory throws, as any C++ object's does.
        life.opened = -2;
        return life;
    }
    try {
        life.threw = "open";
        life.opened = cam->open(Korvane::USB, 1);
        life.threw = nullptr;
    } catch (...) {
    }
    if (life.opened == 0) {
        // No frame-rate adjustment on a clock: the calls of a run do not depend on its pace.
        cam->setControl(Korvane::AUTO_FRAME_RATE, 0);
        try {
            life.threw = "start";
            life.started = cam->start(Korvane::DEPTH);
            life.threw = nullptr;
        } catch (...) {
        }
    }
    if (life.started == 0) {
        GatedSensor::allowed.store(kFrames);
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        Korvane::KorvaneFrameBuffer* f = nullptr;
        while (f == nullptr && std::chrono::steady_clock::now() < deadline) {
            f = cam->requestFrame(200);
            if (f == nullptr && cam->isStopped())
                break;
        }
        if (f != nullptr) {
            life.got = true;
            life.frame.sequence = f->sequence();
            auto copy = [&](Korvane::FrameType t, std::vector<float>& v) {
                const auto* p = static_cast<const float*>(f->getData(t));
                v.assign(p, p + size_t(640) * 480);
            };
            {
                // The test's own copies are not the camera's allocations.
                FaultInjection::Unhooked unhooked;
                copy(Korvane::DEPTH, life.frame.depth);
                copy(Korvane::AMPLITUDE, life.frame.amp);
                copy(Korvane::CONFIDENCE, life.frame.conf);
            }
            cam->releaseFrame(f);
        }
        // Every frame let through has left the library before the camera stops.
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (GatedSensor::taken.load() < kFrames && !cam->isStopped() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!(life.settled = Settled(kFrames - 1, GatedSensor::dropsBefore.load())) &&
               !cam->isStopped() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        life.stopped = cam->isStopped();
        {
            FaultInjection::Unhooked unhooked;
            life.reason = cam->lastError();
        }
        life.drops = LibraryDrops() + cam->captureExceptions();
        try {
            life.threw = "stop";
            cam->stop();
            life.threw = nullptr;
        } catch (...) {
        }
    }
    if (life.threw == nullptr) {
        try {
            life.threw = "close";
            cam->close();
            cam.reset();
            life.threw = nullptr;
        } catch (...) {
        }
    }
    return life;
}

const Life& Reference() {
    static const Life ref = LiveOnce();
    return ref;
}

class CameraFaultSweep : public testing::Test {
protected:
    void SetUp() override {
        FaultInjection::Watchdog::Get();
        // Frames as fast as the pipeline takes them, without the sensor's frame period.
        setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
        const Life& r = Reference();
        ASSERT_EQ(r.started, 0);
        ASSERT_TRUE(r.got) << "the faultless run delivers a frame";
        ASSERT_EQ(r.drops, 0u);
        // Deterministic: a second faultless life hands out the same frame.
        const Life again = LiveOnce();
        ASSERT_TRUE(again.got);
        ASSERT_TRUE(again.frame == r.frame)
            << "frames " << again.frame.sequence << " and " << r.frame.sequence;
    }
};

// Checks one life against the rules.
void CheckLife(const Life& life, const std::string& point) {
    EXPECT_EQ(life.threw, nullptr)
        << point << ": an exception came out of the camera's " << life.threw;
    if (life.opened == -2)
        return;  // the camera's constructor had no memory
    if (life.opened != 0 || life.started != 0)
        return;  // a failed open or start, told by its result
    if (life.got) {
        if (life.drops == 0) {
            EXPECT_TRUE(life.frame == Reference().frame)
                << point << ": frame " << life.frame.sequence << " handed out differs from the "
                << "faultless run's frame " << Reference().frame.sequence;
        }
    } else {
        EXPECT_TRUE(life.drops > 0 || (life.stopped && !life.reason.empty()))
            << point << ": no frame, no counted drop and no stop with a reason";
    }
    if (!life.stopped && life.drops == 0) {
        EXPECT_TRUE(life.settled) << point << ": a raw frame never left the library";
    }
}

uint64_t CountLife(Channel channel) {
    FaultInjection::Arm(channel);
    const Life life = LiveOnce();
    const uint64_t n = FaultInjection::Disarm(channel);
    EXPECT_TRUE(life.got);
    return n;
}

void SweepPoint(Channel channel, uint64_t failAt, const char* name) {
    const std::string point = std::string(name) + " " + std::to_string(failAt);
    FaultInjection::Watchdog::Get().Begin(name, failAt);
    FaultInjection::Arm(channel, failAt);
    const Life life = LiveOnce();
    FaultInjection::Disarm(channel);
    EXPECT_TRUE(FaultInjection::Fired(channel)) << point;
    CheckLife(life, point);
    // A new camera opens and streams the faultless frame.
    const Life next = LiveOnce();
    EXPECT_EQ(next.opened, 0) << point << ": no camera opens afterwards";
    EXPECT_EQ(next.started, 0) << point << ": no camera starts afterwards";
    EXPECT_TRUE(next.got && next.frame == Reference().frame)
        << point << ": the next camera does not stream the faultless frame";
    FaultInjection::Watchdog::Get().End();
}

void Sweep(Channel channel, const char* name) {
    const uint64_t count = CountLife(channel);
    ASSERT_GT(count, 0u) << name << ": the channel sees no call";
    std::printf("%s: %llu points\n", name, static_cast<unsigned long long>(count));
    // Under a user-mode emulator a sample (every 16th point, and the last); natively and under
    // the sanitizers every point.
    const char* emulator = std::getenv("KORVANE_TEST_EMULATOR");
    const uint64_t stride = emulator != nullptr && emulator[0] != '\0' ? 16 : 1;
    for (uint64_t n = 1; n <= count; n = n + stride > count && n != count ? count : n + stride) {
        SweepPoint(channel, n, name);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST_F(CameraFaultSweep, Allocations) {
    Sweep(Channel::Allocation, "camera allocation");
}

// The capture thread (the library's workers start inside its start, swept by core_fault_test).
TEST_F(CameraFaultSweep, Threads) {
    Sweep(Channel::Thread, "camera thread");
}

// The board model, the virtual camera's scene, the configuration files the VGA device writes
// and checks, "cali.bin".
TEST_F(CameraFaultSweep, FileOperations) {
    Sweep(Channel::FileIo, "camera file operation");
}

}  // namespace
