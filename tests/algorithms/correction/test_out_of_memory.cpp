// Memory exhaustion inside qytcorrInit: the C entry point reports it through its success word
// and never lets an exception reach the caller.
//
// This file replaces the global operator new/delete of the test binary. They behave as usual
// unless a test switches on gFailNew, which makes every operator new throw (the library's
// buffers come from calloc; only its handle registry uses operator new).
#include <atomic>
#include <cstdlib>
#include <new>

#include "corr_test_util.h"

namespace {
std::atomic<bool> gFailNew{false};
}  // namespace

void* operator new(std::size_t n) {
    if (gFailNew.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// The replacement pair is malloc/free by design; the compiler cannot tell it from a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}

using namespace corrtest;

namespace {
class CorrOutOfMemory : public TempDirTest {};
}  // namespace

// Guards that a failed allocation of the handle's bookkeeping gives a null handle with
// CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE and its log lines, instead of throwing through C linkage.
TEST_F(CorrOutOfMemory, InitIsReportedNotThrown) {
    CORR_FIXPARA p = defaultFixParas();
    uint32_t s = 0, a = 0;
    void* h = reinterpret_cast<void*>(1);
    bool threw = false;
    gFailNew = true;
    try {
        h = qytcorrInit(&p, &s, &a, 1, 0);
    } catch (...) {
        threw = true;
    }
    gFailNew = false;
    ASSERT_FALSE(threw);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(s, uint32_t(CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE));
    const std::string log = readFile("zuzeda_tofcorrection_init_log.txt");
    const std::string tail =
        "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n"
        "    ------ the handle could not be registered\n"
        "\n\nInitialization failure!\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    // Memory back: the next initialisation works as usual.
    h = qytcorrInit(&p, &s, &a, 0, 0);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(s, 0u);
    qytcorrRelease(&h, 0);
}
