// Memory exhaustion inside qytcorrInit: the C entry point reports it through its success word
// and never lets an exception reach the caller.
//
// This file replaces the global operator new/delete of the test binary. They behave as usual
// unless a test switches on gFailNew, which makes every operator new throw, and the nothrow one
// return null (the library's fixed buffers come from calloc; its handle registry uses operator
// new, the modules' image buffers the nothrow one).
#include <atomic>
#include <cstdlib>
#include <new>

#include "corr_test_util.h"
#include "modules/dmb/mod_dmb.h"
#include "modules/reg/mod_reg.h"
#include "modules/module_table.h"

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
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (gFailNew.load(std::memory_order_relaxed))
        return nullptr;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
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

// Guards the order of a switch-on: the image buffers first, the switch only when they exist. A
// module whose buffers cannot be allocated stays off (a later frame would otherwise run it
// without its memory), the failure is reported, and memory back, the next configuration works.
TEST_F(CorrOutOfMemory, SwitchOnWithoutMemoryLeavesTheModuleOff) {
    using namespace NAMESPACE_CORR;
    Handle h(defaultFixParas(CORR_USECASE_ID_SF));
    ASSERT_NE(h.h, nullptr);
    GLB_BUFFERS* g = glb(h.h);
    const MOD_SLOT slots[] = {&GLB_BUFFERS::pGlbBuffer_DMB, &GLB_BUFFERS::pGlbBuffer_REG};
    CORR_DYNPARA d{};
    d.ucEnableDeMotionBlur = d.ucEnableRegistration = d.ucEnableDeALI = 1;
    d.ucEnableCorrSingleDepth = 1;
    // The pixel and gray corrections keep their buffers (on since initialisation).
    d.ucEnableCorrBP = d.ucEnableCorrLen = d.ucEnableCorrFPN = d.ucEnableCorrLUMA = 1;
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.fFusionErrorExpandMinTsh = 0.3f;
    const uint32_t dynBytes = g->uiDynBufferBytes;
    uint32_t s = 0, a = 0;
    gFailNew = true;
    qytcorrSetDynamicConfig(h.h, &d, &s, &a, 0);
    gFailNew = false;
    EXPECT_EQ(s, uint32_t(CORR_ARITH_FAIL_ALLOCATE));
    for (MOD_SLOT slot : slots) {
        const CORR_MODULE* m = MOD_Find(slot);
        SCOPED_TRACE(m->pcPrefix);
        EXPECT_EQ(*MOD_Switch(g, *m), 0);
    }
    // Modules whose buffers were already there stay on.
    EXPECT_EQ(*MOD_Switch(g, *MOD_Find(&GLB_BUFFERS::pGlbBuffer_PDP)), 1);
    EXPECT_EQ(g->uiDynBufferBytes, dynBytes);

    qytcorrSetDynamicConfig(h.h, &d, &s, &a, 0);
    EXPECT_EQ(s, 0u);
    for (MOD_SLOT slot : slots) {
        const CORR_MODULE* m = MOD_Find(slot);
        EXPECT_EQ(*MOD_Switch(g, *m), 1) << m->pcPrefix;
        EXPECT_EQ(g->uiDynBufferBytes - dynBytes,
                  DMB_DynBufferBytes(g->pstGlbFixVars) + REG_DynBufferBytes(g->pstGlbFixVars));
    }
}
