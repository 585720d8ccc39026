// The shared log writers, handle registry, handle-record checks and counted allocation, and the
// two libraries' use of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qyalgo/algo_barrier.h"
#include "qyalgo/algo_buffers.h"
#include "qyalgo/algo_log.h"
#include "qyalgo/algo_registry.h"
#include "qytcorr/qytcorr.h"
#include "qytpp/qytpp.h"
#include "temp_files.h"

using namespace NAMESPACE_ALGO;

namespace {

bool fileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// Whatever the body throws stays behind the barrier: the failure value comes back and exactly one
// line naming the place and the cause is logged; a body that returns is passed through unlogged.
// A logger that throws in turn must not let its exception out either (the barrier is noexcept:
// the process would end).
TEST(AlgoBarrier, TurnsAnyExceptionIntoTheFailureValueAndOneLine) {
    const struct {
        const char* name;
        void (*body)();
        int result;
        const char* line;  // null: nothing logged
    } cases[] = {
        {"returns", [] {}, 7, nullptr},
        {"bad_alloc", [] { throw std::bad_alloc(); }, -1, "stage: out of memory"},
        {"exception", [] { throw std::runtime_error("broken"); }, -1, "stage: broken"},
        {"anything", [] { throw 42; }, -1, "stage: unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        const int r = ALGO_Barrier(
            "stage", -1,
            [&] {
                c.body();
                return 7;
            },
            [&](const char* l) { lines.emplace_back(l); });
        EXPECT_EQ(r, c.result);
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.line);
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // The same for a body without a result, and with a logger that throws.
        EXPECT_EQ(ALGO_Barrier("stage", ALGO_VoidFailure{}, c.body,
                               [](const char*) { throw std::runtime_error("log"); }),
                  c.line == nullptr);
    }
}

// Only the switch value 1 writes: a caller's stray 2 or 255 must not start logging into the
// working directory. Create truncates what an earlier call left; Append adds to it.
TEST(AlgoLog, WritesOnlyWhenSwitchIsOne) {
    const struct {
        uint8_t on;
        bool writes;
    } cases[] = {{0, false}, {1, true}, {2, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.on));
        KorvaneTest::TempDir dir;
        const std::string f = dir.file("log.txt");
        KorvaneTest::WriteFile(f, std::string("old text"));
        ALGO_LogCreate(f.c_str(), c.on, "head\n");
        ALGO_LogAppend(f.c_str(), c.on, "%s %d %.2f\n", "value", 7, 0.5);
        EXPECT_EQ(KorvaneTest::ReadFile(f), c.writes ? "head\nvalue 7 0.50\n" : "old text");
        const std::string fresh = dir.file("fresh.txt");
        ALGO_LogAppend(fresh.c_str(), c.on, "line\n");
        EXPECT_EQ(fileExists(fresh), c.writes);
    }
}

// A file that cannot be opened (its folder is missing) loses the line and nothing else.
TEST(AlgoLog, UnopenableFileIsSkipped) {
    KorvaneTest::TempDir dir;
    const std::string f = dir.file("missing/log.txt");
    ALGO_LogCreate(f.c_str(), 1, "head\n");
    ALGO_LogAppend(f.c_str(), 1, "%d\n", 1);
    EXPECT_FALSE(fileExists(f));
}

struct Record {
    void* pGlbBufferAddress;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
};

// A handle is live only while registered and holding its own address; two registries (one per
// library) never share an entry.
TEST(AlgoRegistry, LiveHandleNeedsItsRegistryAndItsOwnAddress) {
    ALGO_HandleRegistry mine, other;
    Record r{};
    r.pGlbBufferAddress = &r;
    EXPECT_FALSE(ALGO_IsLiveHandle<Record>(mine, &r));
    ASSERT_TRUE(mine.Register(&r));
    EXPECT_TRUE(ALGO_IsLiveHandle<Record>(mine, &r));
    EXPECT_FALSE(other.IsRegistered(&r));
    EXPECT_FALSE(ALGO_IsLiveHandle<Record>(other, &r));
    r.pGlbBufferAddress = nullptr;  // the caller overwrote the record
    EXPECT_FALSE(ALGO_IsLiveHandle<Record>(mine, &r));
    r.pGlbBufferAddress = &r;
    mine.Unregister(&r);
    EXPECT_FALSE(ALGO_IsLiveHandle<Record>(mine, &r));
    mine.Unregister(&r);  // twice: no effect
    EXPECT_FALSE(mine.IsRegistered(&r));
}

// Threads registering, looking up and unregistering their own handles at once never see another
// thread's entry appear or vanish (run under ThreadSanitizer for the locking).
TEST(AlgoRegistry, ConcurrentUseKeepsEachEntry) {
    constexpr int kThreads = 4, kRounds = 2000;
    ALGO_HandleRegistry registry;
    std::vector<int> keys(kThreads);
    std::vector<int> errors(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const void* p = &keys[t];
            for (int r = 0; r < kRounds; ++r) {
                if (!registry.Register(p) || !registry.IsRegistered(p))
                    ++errors[t];
                registry.Unregister(p);
                if (registry.IsRegistered(p))
                    ++errors[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(errors[t], 0) << "thread " << t;
}

// The allocation counts exactly the bytes it handed out, zero-filled, and nothing for an empty
// request.
TEST(AlgoBuffers, AllocCountsOnlyWhatItHandsOut) {
    const struct {
        size_t count;
        bool gets;
        uint32_t bytesAfter;  // starting from 5
    } cases[] = {{0, false, 5}, {1, true, 9}, {3, true, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        uint32_t bytes = 5;
        uint32_t* p = ALGO_Alloc<uint32_t>(c.count, &bytes);
        EXPECT_EQ(p != nullptr, c.gets);
        EXPECT_EQ(bytes, c.bytesAfter);
        for (size_t i = 0; p && i < c.count; ++i)
            EXPECT_EQ(p[i], 0u);
        std::free(p);
    }
}

// Each library keeps its own registry: a handle of one is refused by the other's calls (not
// read through, not freed) and stays usable by its own library.
TEST(AlgoRegistry, EachLibraryRefusesTheOthersHandle) {
    uint32_t s = 0, a = 0;
    void* pp = qytppInit(&s, 16, 8, 0, 0);
    ASSERT_NE(pp, nullptr);

    CORR_FIXPARA p;
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.cSensorID, "QYF7391_MODULE");
    p.eUsecaseID = CORR_USECASE_ID_SF;
    p.usInImgWidth = p.usOutImgWidth = 16;
    p.usInImgHeight = p.usOutImgHeight = 8;
    p.eIsHasEbd = CORR_EBD_AFTER_IMG;
    p.uiEbdBytes = 116;
    p.ucDepthPhaseNum = 4;
    void* corr = qytcorrInit(&p, &s, &a, 0, 0);
    ASSERT_NE(corr, nullptr);

    s = a = 0;
    qytppSetDynamicConfig(corr, nullptr, 16, 8, &s, &a, 0);
    EXPECT_EQ(s, uint32_t(PP_ARITH_FAIL_INVALID_OUTER_BUFFER | PP_ARITH_FAIL_OUTER_BUFFER_CHANGED));
    s = a = 0;
    qytcorrSetDynamicConfig(pp, nullptr, &s, &a, 0);
    EXPECT_EQ(
        s, uint32_t(CORR_ARITH_FAIL_INVALID_OUTER_BUFFER | CORR_ARITH_FAIL_OUTER_BUFFER_CHANGED));

    void* corrCopy = corr;
    void* ppCopy = pp;
    qytppRelease(&corrCopy, 0);
    qytcorrRelease(&ppCopy, 0);
    EXPECT_EQ(corrCopy, corr);
    EXPECT_EQ(ppCopy, pp);

    s = a = 0;
    qytppSetDynamicConfig(pp, nullptr, 16, 8, &s, &a, 0);
    EXPECT_EQ(s, 0u);
    s = a = 0;
    qytcorrSetDynamicConfig(corr, nullptr, &s, &a, 0);
    EXPECT_EQ(s, 0u);

    qytppRelease(&pp, 0);
    qytcorrRelease(&corr, 0);
    EXPECT_EQ(pp, nullptr);
    EXPECT_EQ(corr, nullptr);
}

}  // namespace
