// Separate handles used from separate threads at the same time (logs off).
#include <atomic>
#include <thread>
#include <vector>

#include "corr_test_util.h"

using namespace corrtest;

// Guards the process-wide handle registry against races between threads that create, use and
// release their own handles, and against one thread's handle being taken for another's.
TEST(CorrThreads, SeparateHandlesOnSeparateThreads) {
    constexpr int kThreads = 4, kRounds = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures, t] {
            Korvane::RawFrameBuilder b(8, 4, 4, toPlacement(CORR_EBD_AFTER_IMG), 116);
            Korvane::EmbeddedFields f;
            f.depthMapCnt = static_cast<uint16_t>(100 + t);
            for (int k = 0; k < 4; ++k)
                b.setRecord(k, f);
            for (int r = 0; r < kRounds; ++r) {
                CORR_FIXPARA p = defaultFixParas(CORR_USECASE_ID_SF, 8, 4);
                uint32_t s = 0, a = 0;
                void* h = qytcorrInit(&p, &s, &a, 0, 0);
                if (!h) {
                    ++failures;
                    continue;
                }
                qytcorrSetDynamicConfig(h, nullptr, &s, &a, 0);
                Korvane::RawFrame fr = b.build();
                CORR_INDATAS in = inDatas(fr, true);
                CORR_OUTDATAS out{};
                qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
                if (s != kRanWithoutDepthOut || vars(h)->uiFrameID != 100u + t)
                    ++failures;
                qytcorrRelease(&h, 0);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
