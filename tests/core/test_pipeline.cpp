// The SDK pipeline through the C interface, on library doubles: lifecycles as call sequences,
// injected faults, and the counters of lost frames.
#include <gtest/gtest.h>

#include <qy4c.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "algo_common.h"
#include "algo_wrapper.h"
#include "core_test_support.h"
#include "image_buffer.h"
#include "log_wrapper.h"
#include "pipeline_doubles.h"
#include "pipeline_sync.h"

namespace {

using QySdk::PipelineCounters;
using QySdkTest::Faults;

constexpr int kW = 128;  // one information line per sub-image, as the pools need
constexpr int kH = 96;

// One SDK instance with the doubles installed, fed frames of the right size for its mode.
struct Sdk {
    QySdkTest::ScopedDoubles doubles;
    QySDKHandle h = nullptr;
    int w = kW, hgt = kH;
    bool single = true;
    std::vector<uint8_t> raw;
    std::vector<float> depth, amp, conf;

    bool Create() { return QySDKCreate(&h) == 1; }
    bool Init(int width, int height, bool sf) {
        w = width;
        hgt = height;
        single = sf;
        QySDKSetSingleFreq(h, sf ? 1 : 0);
        const size_t frames = sf ? 1 : 2;
        raw.assign(frames * 2 * size_t(w) * 5 * size_t(hgt + 1), 0);
        depth.assign(size_t(w) * hgt, -1.0f);
        amp = depth;
        conf = depth;
        return QySDKInit(h, w, hgt) == 1 && QySDKSetConfig(h, QySdkTest::DataDir().c_str()) == 1;
    }
    bool Start() { return QySDKStart(h) == 1; }
    bool Feed() {
        return QySDKGetPhaseImage(h, raw.data(), depth.data(), amp.data(), conf.data()) == 1;
    }
    // Feeds n frames; the number that returned a result.
    int FeedN(int n) {
        int got = 0;
        for (int i = 0; i < n; ++i)
            got += Feed() ? 1 : 0;
        return got;
    }
    bool ResultIsDouble() const {
        return depth[0] == 1000.0f && amp[0] == QySdkTest::kDoubleAmp &&
               depth[depth.size() - 1] == 1000.0f;
    }
    void Destroy() { QySDKDestroy(&h); }
    ~Sdk() { QySDKDestroy(&h); }
    // The handle's own workers and pipeline (after Create).
    QySdk::algoCommon& Workers() { return QySdk::WrapperOfHandle(h)->GetWorkers(); }
    PipelineCounters& Counters() { return QySdk::WrapperOfHandle(h)->GetPipeline().counters; }
};

struct LifecycleCase {
    const char* name;
    std::function<void(Sdk&)> run;
};

class Lifecycle : public testing::TestWithParam<LifecycleCase> {};

TEST_P(Lifecycle, Sequence) {
    QySdk::Logger::GetInstance().SetLogLevel("off", true);
    Sdk s;
    GetParam().run(s);
}

const LifecycleCase kLifecycles[] = {
    {"CreateInitStartFeedDestroy",
     [](Sdk& s) {
         ASSERT_TRUE(s.Create());
         ASSERT_TRUE(s.Init(kW, kH, true));
         ASSERT_TRUE(s.Start());
         EXPECT_FALSE(s.Feed());
         EXPECT_FALSE(s.Feed());
         EXPECT_EQ(s.depth[0], -1.0f);  // warm-up leaves the arrays alone
         EXPECT_EQ(s.FeedN(5), 5);
         EXPECT_TRUE(s.ResultIsDouble());
         s.Destroy();
         EXPECT_EQ(s.h, nullptr);
     }},
    {"DestroyTwice",
     [](Sdk& s) {
         ASSERT_TRUE(s.Create());
         s.Destroy();
         s.Destroy();
         EXPECT_EQ(s.h, nullptr);
         ASSERT_TRUE(s.Create());  // the slot of the one live instance was given back
     }},
    {"StartWithoutInit",
     [](Sdk& s) {
         ASSERT_TRUE(s.Create());
         EXPECT_FALSE(s.Start());
         std::vector<uint8_t> raw(16);
         float f[1];
         EXPECT_EQ(QySDKGetPhaseImage(s.h, raw.data(), f, f, f), 0);
     }},
    {"ReopenAfterDestroy",
     [](Sdk& s) {
         for (int round = 0; round < 3; ++round) {
             ASSERT_TRUE(s.Create());
             ASSERT_TRUE(s.Init(kW, kH, true));
             ASSERT_TRUE(s.Start());
             EXPECT_EQ(s.FeedN(4), 2) << "round " << round;
             s.Destroy();
         }
     }},
    {"Restart50TimesWithFrames",
     [](Sdk& s) {
         ASSERT_TRUE(s.Create());
         ASSERT_TRUE(s.Init(kW, kH, true));
         for (int i = 0; i < 50; ++i) {
             ASSERT_TRUE(s.Start()) << i;
             const int got = s.FeedN(3);
             EXPECT_EQ(got, i == 0 ? 1 : 3) << i;
         }
         EXPECT_TRUE(s.ResultIsDouble());
     }},
    {"ModeAndSizeChangesBetweenStarts",
     [](Sdk& s) {
         ASSERT_TRUE(s.Create());
         const struct {
             int w, h;
             bool sf;
         } steps[] = {{kW, kH, true}, {160, 120, false}, {kW, kH, false}, {160, 120, true}};
         for (const auto& st : steps) {
             ASSERT_TRUE(s.Init(st.w, st.h, st.sf));
             ASSERT_TRUE(s.Start());
             EXPECT_EQ(s.FeedN(4), 2) << st.w << "x" << st.h << (st.sf ? " SF" : " DF");
             EXPECT_TRUE(s.ResultIsDouble());
         }
     }},
    {"ConfigurationMissing",
     [](Sdk& s) {
         ASSERT_TRUE(s.Create());
         ASSERT_TRUE(s.Init(kW, kH, true));
         QySdkTest::TempDir empty;
         QySdkTest::ScopedCwd cwd(empty.path());
         ASSERT_EQ(QySDKSetConfig(s.h, empty.path().c_str()), 1);
         EXPECT_FALSE(s.Start());
         EXPECT_FALSE(s.Feed());
     }},
    // Guards R3: a restart that fails leaves nothing running and nothing fed: the next frames
    // fail at once (no wait for a result: no time-out counted) and the reason can be read; a
    // later good start streams again and clears it.
    {"FailedRestartStopsCleanlyThenStartsAgain",
     [](Sdk& s) {
         ASSERT_TRUE(s.Create());
         ASSERT_TRUE(s.Init(kW, kH, true));
         ASSERT_TRUE(s.Start());
         EXPECT_EQ(s.FeedN(4), 2);
         {
             QySdkTest::TempDir empty;
             QySdkTest::ScopedCwd cwd(empty.path());
             ASSERT_EQ(QySDKSetConfig(s.h, empty.path().c_str()), 1);
             EXPECT_FALSE(s.Start());
         }
         char text[128] = "";
         EXPECT_EQ(QySDKGetLastError(s.h, text, sizeof text), 1);
         EXPECT_STREQ(text,
                      "start failed: the configuration or the buffer pools could not be "
                      "set up");
         EXPECT_FALSE(s.Workers().WorkersRunning());
         EXPECT_EQ(s.FeedN(3), 0);
         EXPECT_EQ(s.Counters().resultTimeouts.load(), 0u);
         ASSERT_EQ(QySDKSetConfig(s.h, QySdkTest::DataDir().c_str()), 1);
         ASSERT_TRUE(s.Start());
         EXPECT_EQ(QySDKGetLastError(s.h, text, sizeof text), 0);
         EXPECT_GE(s.FeedN(4), 3);
         EXPECT_TRUE(s.ResultIsDouble());
     }},
    {"GeometryTheBuffersCannotHold",
     [](Sdk& s) {
         ASSERT_TRUE(s.Create());
         // Five information lines per sub-image: refused at init, so start has nothing to run.
         EXPECT_FALSE(s.Init(100, 75, true));
         EXPECT_FALSE(s.Start());
     }},
};

INSTANTIATE_TEST_SUITE_P(Sdk, Lifecycle, testing::ValuesIn(kLifecycles),
                         [](const testing::TestParamInfo<LifecycleCase>& i) {
                             return std::string(i.param.name);
                         });

// The threadsafe death test re-launches the test program. Under a user-mode emulator (the
// AArch64 suite under qemu-user on another machine) the kernel cannot start the program itself,
// so the re-launch goes through the emulator the test runner names in KORVANE_TEST_EMULATOR
// (absolute path first, words separated by spaces). Restores the plain command line on exit.
struct RelaunchThroughEmulator {
    RelaunchThroughEmulator() {
        const char* emulator = std::getenv("KORVANE_TEST_EMULATOR");
        if (!emulator || !*emulator)
            return;
        std::vector<std::string> argv;
        std::istringstream words(emulator);
        for (std::string w; words >> w;)
            argv.push_back(w);
        for (const std::string& a : testing::internal::GetArgvs())
            argv.push_back(a);
        testing::internal::SetInjectableArgvs(argv);
        active = true;
    }
    ~RelaunchThroughEmulator() {
        if (active)
            testing::internal::ClearInjectableArgvs();
    }
    bool active = false;
};

TEST(LifecycleExit, ReturnFromMainWithoutDestroy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RelaunchThroughEmulator relaunch;
    EXPECT_EXIT(
        {
            QySdk::Logger::GetInstance().SetLogLevel("off", true);
            Sdk* s = new Sdk;  // never destroyed: exit must join the workers by itself
            if (!s->Create() || !s->Init(kW, kH, true) || !s->Start())
                std::exit(3);
            s->FeedN(6);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Idle workers sleep: a spinning worker would cost over 1 s of CPU time in 2 s.
TEST(IdleCost, StartedSdkWithoutFramesAndAfterFramesStaysQuiet) {
    QySdk::Logger::GetInstance().SetLogLevel("off", true);
    Sdk s;
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Init(kW, kH, true));
    ASSERT_TRUE(s.Start());
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1) {
            EXPECT_EQ(s.FeedN(100), 98);
        }
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double used = ProcessCpuSeconds() - before;
        RecordProperty(phase == 0 ? "idle_cpu_s" : "idle_after_frames_cpu_s", std::to_string(used));
        EXPECT_LT(used, 0.2) << (phase == 0 ? "no frames yet" : "after 100 frames");
    }
}

TEST(SecondInstance, IsRefused) {
    QySDKHandle a = nullptr;
    QySDKHandle b = reinterpret_cast<QySDKHandle>(&a);
    ASSERT_EQ(QySDKCreate(&a), 1);
    EXPECT_EQ(QySDKCreate(&b), 0);
    EXPECT_EQ(b, nullptr);
    QySDKDestroy(&a);
}

// ---- Fault injection ----

struct FaultCase {
    const char* name;
    std::function<void(Sdk&)> inject;
    int minBad, maxBad;  // calls among the 6 after the warm-up that return false
    std::atomic<uint64_t> PipelineCounters::*counter;  // where the lost frames are counted
    uint64_t minCounted, maxCounted;
};

// The correction step of a stage that takes every raw frame and produces nothing.
const QySdk::StageSteps kConsumeNothing{
    [](QySdk::Pipeline& p) {
        QySdk::ImageBufferPtr in;
        auto& m = p.pools;
        if (m.GetInBufsVector(QySdk::BUFFER_READ, in) == QySdk::STATUS_OK)
            in->bufDataSts.store(QySdk::BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        return QySdk::STATUS_OK;
    },
    [](QySdk::Pipeline& p) { return QySdk::linkedStageSteps().postProcess(p); }};

class FaultInjection : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, AffectedCallsFailThenFramesFlowAgain) {
    const FaultCase& c = GetParam();
    QySdk::Logger::GetInstance().SetLogLevel("off", true);
    Sdk s;
    ASSERT_TRUE(s.Create());
    auto& common = s.Workers();
    auto& counters = s.Counters();
    ASSERT_TRUE(s.Init(kW, kH, true));
    ASSERT_TRUE(s.Start());
    EXPECT_EQ(s.FeedN(3), 1);  // a healthy warm-up
    const uint64_t countedBefore = (counters.*c.counter).load();
    c.inject(s);
    int failed = 0;
    for (int i = 0; i < 6; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        failed += s.Feed() ? 0 : 1;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t0)
                            .count();
        EXPECT_LT(ms, 500 + 1500) << "call " << i;  // the wait bound plus a generous margin
    }
    EXPECT_GE(failed, c.minBad);
    EXPECT_LE(failed, c.maxBad);
    // A call returns as soon as any frame is lost, so the last frame's loss may be counted after
    // the last call returned: wait (bounded) for it.
    for (int i = 0; i < 2000 && (counters.*c.counter).load() - countedBefore < c.minCounted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t counted = (counters.*c.counter).load() - countedBefore;
    EXPECT_GE(counted, c.minCounted);
    EXPECT_LE(counted, c.maxCounted);

    // Healed: later good frames arrive.
    Faults().Reset();
    common.clear();
    common.SetStageSteps(QySdk::linkedStageSteps());
    ASSERT_TRUE(s.Start());
    int good = 0;
    for (int i = 0; i < 10 && good < 3; ++i)
        good += s.Feed() ? 1 : 0;
    EXPECT_EQ(good, 3);
    EXPECT_TRUE(s.ResultIsDouble());
    s.Destroy();  // returns: the test would hang otherwise
}

const FaultCase kFaults[] = {
    {"CorrectionFailsAlways", [](Sdk&) { Faults().corrFailAll = true; }, 4, 6,
     &PipelineCounters::corrFailures, 6, 8},
    {"CorrectionFailsOneRun", [](Sdk&) { Faults().corrFailRun = Faults().corrRuns.load(); }, 0, 1,
     &PipelineCounters::corrFailures, 1, 1},
    {"PostProcessingFailsAlways", [](Sdk&) { Faults().ppFailAll = true; }, 4, 6,
     &PipelineCounters::ppFailures, 6, 8},
    {"PostProcessingFailsOnce", [](Sdk&) { Faults().ppFailRun = Faults().ppRuns.load(); }, 0, 1,
     &PipelineCounters::ppFailures, 1, 1},
    {"StageConsumesAndProducesNothing",
     [](Sdk& s) {
         s.Workers().clear();
         s.Workers().SetStageSteps(kConsumeNothing);
         ASSERT_TRUE(s.Start());
     },
     4, 6, &PipelineCounters::resultTimeouts, 4, 6},
    {"StepSlowerThanTheWaitBound", [](Sdk&) { Faults().slowMs = 700; }, 1, 6,
     &PipelineCounters::resultTimeouts, 1, 6},
};

INSTANTIATE_TEST_SUITE_P(Sdk, FaultInjection, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- Stages that throw ----

std::string LastError(QySDKHandle h) {
    char text[256] = "unchanged";
    const int32_t r = QySDKGetLastError(h, text, sizeof text);
    EXPECT_EQ(r == 1, text[0] != '\0');
    return text;
}

// Guards R1: a stage that throws on every frame loses each frame (counted) and, after a bounded
// run of them, stops the stream with a reason the caller can read, instead of ending the
// process or leaving the caller waiting out the bound on every frame. A new start clears the
// reason and streams again.
TEST(StageThrows, StreamStopsWithReasonThenStartsAgain) {
    const struct {
        const char* name;
        std::atomic<bool> QySdkTest::LibraryFaults::*flag;
        std::atomic<uint64_t> PipelineCounters::*counter;
        const char* reason;
    } cases[] = {
        {"correction", &QySdkTest::LibraryFaults::corrThrowAll, &PipelineCounters::corrExceptions,
         "the correction stage failed on 10 frames in a row (correction worker: out of memory)"},
        {"post-processing", &QySdkTest::LibraryFaults::ppThrowAll, &PipelineCounters::ppExceptions,
         "the post-processing stage failed on 10 frames in a row (post-processing worker: "
         "post-processing double throws)"},
    };
    QySdk::Logger::GetInstance().SetLogLevel("off", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sdk s;
        ASSERT_TRUE(s.Create());
        ASSERT_TRUE(s.Init(kW, kH, true));
        ASSERT_TRUE(s.Start());
        EXPECT_EQ(s.FeedN(3), 1);
        EXPECT_EQ(LastError(s.h), "");

        (Faults().*c.flag) = true;
        int fed = 0, results = 0;
        while (LastError(s.h).empty() && fed < 100) {
            results += s.Feed() ? 1 : 0;
            ++fed;
        }
        EXPECT_LE(results, 2);  // only frames that were through the stage before
        // The run of failures plus what was in flight, well under a second of frames at 23 fps.
        EXPECT_LE(fed, QySdk::algoCommon::kMaxConsecutiveExceptions + 3);
        EXPECT_GE((s.Counters().*c.counter).load(),
                  uint64_t(QySdk::algoCommon::kMaxConsecutiveExceptions));
        EXPECT_EQ(LastError(s.h).rfind(c.reason, 0), 0u) << LastError(s.h);
        EXPECT_FALSE(s.Feed());                             // stays stopped
        EXPECT_EQ(s.Counters().resultTimeouts.load(), 0u);  // nobody waited out the bound

        Faults().Reset();
        ASSERT_TRUE(s.Start());
        EXPECT_EQ(LastError(s.h), "");
        EXPECT_GE(s.FeedN(5), 3);
        EXPECT_TRUE(s.ResultIsDouble());
        s.Destroy();
    }
}

// Guards R8: a handle used after its destroy (a kept copy) is refused by every call, a second
// destroy included, without touching freed memory (ASan would see it); so is a stray pointer.
TEST(StaleHandle, IsRefusedByEveryCall) {
    QySdk::Logger::GetInstance().SetLogLevel("off", true);
    QySDKHandle live = nullptr;
    ASSERT_EQ(QySDKCreate(&live), 1);
    QySDKHandle stale = live;
    QySDKDestroy(&live);
    int stray = 0;
    for (QySDKHandle h : {stale, reinterpret_cast<QySDKHandle>(&stray)}) {
        std::vector<uint8_t> raw(16);
        float f[1];
        uint32_t us[6];
        char text[8] = "x";
        EXPECT_EQ(QySDKInit(h, kW, kH), 0);
        EXPECT_EQ(QySDKSetCaliData(h, raw.data(), 16), 0);
        EXPECT_EQ(QySDKSetConfig(h, "."), 0);
        EXPECT_EQ(QySDKStart(h), 0);
        QySDKSetSingleFreq(h, 1);
        EXPECT_EQ(QySDKIsSingleFreq(h), 0);
        EXPECT_EQ(QySDKGetPhaseImage(h, raw.data(), f, f, f), 0);
        EXPECT_EQ(QySDKGetPhaseImageTagged(h, raw.data(), nullptr, nullptr, f, f, f), 0);
        EXPECT_EQ(QySDKSetAutoExposure(h, 1), 0);
        EXPECT_EQ(QySDKGetAutoExposure(h), 0);
        EXPECT_EQ(QySDKGetAEIntTime(h, us, 6), 0);
        EXPECT_EQ(QySDKGetLastError(h, text, sizeof text), 0);
        EXPECT_STREQ(text, "");
        QySDKHandle copy = h;
        QySDKDestroy(&copy);
        EXPECT_EQ(copy, nullptr);
    }
    // The slot is free: refusing the stale handle did not lock later creates out.
    ASSERT_EQ(QySDKCreate(&live), 1);
    QySDKDestroy(&live);
}

// ---- Frame tags ----

uint64_t LostSoFar(Sdk& s) {
    const PipelineCounters& c = s.Counters();
    return c.inputFull + c.corrDrops + c.corrFailures + c.ppInDrops + c.trailerDrops +
           c.ppFailures + c.staleResults;
}

// Guards B9 at the C interface: fed back to back (the result two frames behind), every one of
// 200 results in a row names through its tag the frame it was computed from (the correction
// double turns each frame's first sample into its depth), with the time that frame was fed
// with; tags only grow; every missing frame is a counted loss; frames whose correction fails
// never show up. Without a tag the SDK tags a frame with its own count of frames taken in.
TEST(FrameTags, EachResultNamesTheFrameItCameFrom) {
    const struct {
        const char* name;
        bool tagged;
        int failIdEvery;  // the correction of every such frame fails
    } cases[] = {{"tagged", true, 0}, {"tagged, frames lost", true, 40}, {"untagged", false, 0}};
    QySdk::Logger::GetInstance().SetLogLevel("off", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sdk s;
        ASSERT_TRUE(s.Create());
        ASSERT_TRUE(s.Init(kW, kH, true));
        ASSERT_TRUE(s.Start());
        Faults().depthFromRaw = true;
        Faults().failIdEvery = c.failIdEvery;
        const uint64_t lostBefore = LostSoFar(s);
        // Frame k: first sample id(k) = k + 1, tag {1000 + k, 5000 + 33 k}.
        auto id = [](uint64_t k) { return uint16_t(k + 1); };
        std::vector<uint64_t> got;  // k of each result
        uint64_t lastStamp = 1;     // untagged: the steady clock's milliseconds, never 0
        for (uint64_t k = 0; k < 400 && got.size() < 200; ++k) {
            auto* words = reinterpret_cast<uint16_t*>(s.raw.data());
            std::fill(words, words + s.raw.size() / 2, id(k));
            const QySDKFrameTag in{1000 + k, 5000 + 33 * k};
            QySDKFrameTag out{7, 7};
            const int32_t r =
                c.tagged ? QySDKGetPhaseImageTagged(s.h, s.raw.data(), &in, &out, s.depth.data(),
                                                    s.amp.data(), s.conf.data())
                         : QySDKGetPhaseImageTagged(s.h, s.raw.data(), nullptr, &out,
                                                    s.depth.data(), s.amp.data(), s.conf.data());
            if (r == 0) {
                EXPECT_EQ(out.sequence, 7u) << "untouched on 0, call " << k;
                continue;
            }
            const uint64_t from = c.tagged ? out.sequence - 1000 : out.sequence;
            ASSERT_LE(from, k) << "a result of a frame not fed yet, call " << k;
            EXPECT_EQ(s.depth[0], float(id(from))) << "call " << k << " result " << from;
            EXPECT_EQ(s.depth.back(), float(id(from))) << "call " << k;
            if (c.tagged) {
                EXPECT_EQ(out.timestamp, 5000 + 33 * from) << "call " << k;
            } else {
                EXPECT_GE(out.timestamp, lastStamp) << "feed times go back, call " << k;
                lastStamp = out.timestamp;
            }
            if (c.failIdEvery > 0) {
                EXPECT_NE(id(from) % c.failIdEvery, 0) << "a failed frame delivered";
            }
            if (!got.empty()) {
                EXPECT_GT(from, got.back()) << "call " << k;
            }
            got.push_back(from);
        }
        ASSERT_EQ(got.size(), 200u);
        const uint64_t missing = got.back() - got.front() + 1 - got.size();
        EXPECT_LE(missing, LostSoFar(s) - lostBefore);
        if (c.failIdEvery > 0) {
            EXPECT_GE(missing, (got.back() - got.front()) / uint64_t(c.failIdEvery));
        }
        s.Destroy();
    }
}

// A result that finished while the call waited is not a pile-up: fed at a camera's pace (each
// frame finished before the next call), every call hands out the previous frame and none is
// released as stale. Only results that already waited before the call fed its frame are: after
// a stall the caller gets the newest of them, and the older ones are counted.
TEST(StaleResults, OnlyResultsThatWaitedBeforeTheCallAreReleased) {
    QySdk::Logger::GetInstance().SetLogLevel("off", true);
    Sdk s;
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Init(kW, kH, true));
    ASSERT_TRUE(s.Start());
    Faults().depthFromRaw = true;
    QySdk::algoWrapper* w = QySdk::WrapperOfHandle(s.h);
    auto fill = [&](uint16_t id) {
        auto* words = reinterpret_cast<uint16_t*>(s.raw.data());
        std::fill(words, words + s.raw.size() / 2, id);
    };
    auto waitFinished = [&](int n) {
        for (int i = 0; i < 2000 && w->FinishedResults() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return w->FinishedResults();
    };
    // The two warm-up calls (each releases a result that finished in time), then whatever they
    // left is taken out: nothing waits and nothing is on its way (a frame of the doubles takes
    // far less than the bound).
    for (uint16_t id : {uint16_t(1), uint16_t(2)}) {
        fill(id);
        EXPECT_FALSE(s.Feed());
    }
    while (w->WaitForResult(500))
        w->ReadyNextAlgo();
    ASSERT_EQ(w->FinishedResults(), 0);
    // A camera's pace: one result waits when a call starts, the frame it feeds finishes before
    // the next call.
    fill(3);
    ASSERT_EQ(w->processFrame(s.raw.data()), QySdk::STATUS_OK);
    ASSERT_EQ(waitFinished(1), 1);
    const uint64_t staleBefore = s.Counters().staleResults.load();
    for (uint16_t id = 4; id <= 100; ++id) {
        fill(id);
        ASSERT_TRUE(s.Feed()) << "frame " << id;
        EXPECT_EQ(s.depth[0], float(id - 1)) << "the previous frame's result";
        ASSERT_EQ(waitFinished(1), 1) << "frame " << id << " finished";
    }
    EXPECT_EQ(s.Counters().staleResults.load(), staleBefore);

    // A stall: frames 101 and 102 finish while nobody asks (100's result waits already).
    for (uint16_t id : {uint16_t(101), uint16_t(102)}) {
        fill(id);
        ASSERT_EQ(w->processFrame(s.raw.data()), QySdk::STATUS_OK);
    }
    ASSERT_EQ(waitFinished(3), 3);
    fill(103);
    ASSERT_TRUE(s.Feed());
    EXPECT_EQ(s.depth[0], 102.0f) << "the newest of the results that waited";
    EXPECT_EQ(s.Counters().staleResults.load(), staleBefore + 2);
    s.Destroy();
}

// QY4C_LOG_LEVEL decides the SDK log level at create and again at init; without it the C
// interface logs nothing, whatever level the process set before.
TEST(SdkLogLevel, EnvironmentOverridesOff) {
    const struct {
        const char* env;  // null: unset
        const char* level;
    } rows[] = {{nullptr, "off"},         {"", "off"},     {"debug", "debug"}, {"warn", "warn"},
                {"critical", "critical"}, {"loud", "info"}};
    QySdk::Logger& log = QySdk::Logger::GetInstance();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.env == nullptr ? "(unset)" : r.env);
        if (r.env == nullptr)
            unsetenv("QY4C_LOG_LEVEL");
        else
            setenv("QY4C_LOG_LEVEL", r.env, 1);
        log.SetLogLevel("trace", true);
        QySDKHandle h = nullptr;
        ASSERT_EQ(QySDKCreate(&h), 1);
        EXPECT_EQ(QySdk::Logger::LevelFromName(log.GetLogLevelName()),
                  QySdk::Logger::LevelFromName(r.level));
        log.SetLogLevel("trace", true);
        EXPECT_EQ(QySDKInit(h, kW, kH), 1);
        EXPECT_EQ(QySdk::Logger::LevelFromName(log.GetLogLevelName()),
                  QySdk::Logger::LevelFromName(r.level));
        QySDKDestroy(&h);
    }
    unsetenv("QY4C_LOG_LEVEL");
    log.SetLogLevel("off", true);
}

}  // namespace
