// What the median filters report: a filter that could not run (its scratch not allocated, the
// lent scratch missing or too small, no image) says so and leaves the image as it was, so that
// its caller never passes the image on as filtered.
//
// This binary replaces the nothrow operator new[]: a test can make the allocation of one
// chosen size fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "qyaCommonImgFilter.h"

namespace {
std::atomic<size_t> gFailBytes{0};  // nothrow new[] of exactly this many bytes fails; 0: none
}  // namespace

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (n != 0 && n == gFailBytes.load(std::memory_order_relaxed))
        return nullptr;
    return std::malloc(n ? n : 1);
}
// The replacement pair is malloc/free by design; the compiler cannot tell it from a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new[](std::size_t n) {
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr int kW = 24, kH = 16;
const RECT16S kWhole{0, 0, kW - 1, kH - 1};

// The filters keep their scratch per thread once it is sized, so a failure is only seen on a
// thread that has none yet: each call under test runs on a thread of its own.
template <typename F>
auto onFreshThread(F f) {
    decltype(f()) r{};
    std::thread([&] { r = f(); }).join();
    return r;
}

struct FailAllocOf {
    explicit FailAllocOf(size_t bytes) { gFailBytes = bytes; }
    ~FailAllocOf() { gFailBytes = 0; }
};

std::vector<uint16_t> Noisy() {
    std::vector<uint16_t> v(size_t(kW) * kH);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint16_t>(1000 + (i * 7919) % 301);
    return v;
}

// Guards R4: a failed scratch allocation was silent, and the frame went on as filtered.
TEST(MedianResults, FailedAllocationIsReportedImageUnchanged) {
    // 3 x 3 ellipse: the expanded copy plus 9 gather samples per window and thread.
    {
        std::vector<uint16_t> img = Noisy();
        const std::vector<uint16_t> before = img;
        std::vector<uint16_t> probe = img;
        ASSERT_EQ(IF_ImageMedianFilter(probe.data(), kW, kH, kWhole, 3, 3), IF_MEDIAN_OK);
        ASSERT_NE(probe, before) << "the filter changes this image when it runs";
        // Its one allocation: whatever size it is, failing every size in a range finds it.
        int failed = 0;
        for (size_t bytes = 2 * (kW + 2) * (kH + 2); bytes < 2 * (kW + 2) * (kH + 2) + 4096;
             bytes += 2) {
            FailAllocOf fail(bytes);
            const int r = onFreshThread(
                [&] { return IF_ImageMedianFilter(img.data(), kW, kH, kWhole, 3, 3); });
            if (r != IF_MEDIAN_OK) {
                EXPECT_EQ(r, IF_MEDIAN_FAIL_MEMORY);
                EXPECT_EQ(img, before);
                ++failed;
            } else {
                img = before;
            }
        }
        EXPECT_EQ(failed, 1) << "one size is the filter's scratch";
    }
    {
        std::vector<int32_t> img(size_t(kW) * kH);
        for (size_t i = 0; i < img.size(); ++i)
            img[i] = int32_t((i * 7919) % 301);
        const std::vector<int32_t> before = img;
        FailAllocOf fail(sizeof(int32_t) * (kW + 2) * (kH + 2));
        EXPECT_EQ(onFreshThread(
                      [&] { return IF_ImageMedianFilter_INT3X3(img.data(), kW, kH, kWhole); }),
                  IF_MEDIAN_FAIL_MEMORY);
        EXPECT_EQ(img, before);
    }
}

// Guards the other outcomes: lent scratch that is missing or too small fails like a failed
// allocation; no image is an input failure; nothing to filter is not a failure.
TEST(MedianResults, EachOutcomeByCase) {
    std::vector<uint16_t> expand(size_t(kW + 4) * (kH + 4));
    std::vector<uint8_t> offsets(4 * 441);
    std::vector<char> gather(64 * 1024);
    std::vector<uint16_t> temp(64 * 1024);
    std::vector<FLAG_PIXEL> flags(size_t(kW) * kH);
    auto lent = [&](uint32_t expandBytes, uint32_t gatherBytes) {
        IF_PP_SCRATCH s{};
        s.pusExpandImgTemp = expand.data();
        s.uiExpandImgTempBytes = expandBytes;
        s.pucConfidenceTemp = offsets.data();
        s.uiConfidenceTempBytes = uint32_t(offsets.size());
        s.pcPointCloudTemp = gather.data();
        s.uiPointCloudTempBytes = gatherBytes;
        s.pusTemp = temp.data();
        s.uiTempBytes = uint32_t(2 * temp.size());
        return s;
    };
    const uint32_t full = uint32_t(2 * expand.size());
    const IF_PP_SCRATCH ok = lent(full, uint32_t(gather.size()));
    const IF_PP_SCRATCH smallExpand = lent(16, uint32_t(gather.size()));
    const IF_PP_SCRATCH noGather = lent(full, 8);
    struct Case {
        const char* name;
        int (*run)(uint16_t*, const IF_PP_SCRATCH*, FLAG_PIXEL*);
        const IF_PP_SCRATCH* scratch;
        bool image;
        int result;
        bool changes;
    } const cases[] = {
        {"PP", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL*) {
             return IF_ImageMedianFilter_PP(i, s, kW, kH, kWhole, 3, 3); },
         &ok, true, IF_MEDIAN_OK, true},
        {"PP no scratch", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL*) {
             return IF_ImageMedianFilter_PP(i, s, kW, kH, kWhole, 3, 3); },
         nullptr, true, IF_MEDIAN_FAIL_MEMORY, false},
        {"PP small copy", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL*) {
             return IF_ImageMedianFilter_PP(i, s, kW, kH, kWhole, 3, 3); },
         &smallExpand, true, IF_MEDIAN_FAIL_MEMORY, false},
        {"PP no gather space", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL*) {
             return IF_ImageMedianFilter_PP(i, s, kW, kH, kWhole, 3, 3); },
         &noGather, true, IF_MEDIAN_FAIL_MEMORY, false},
        {"PP no image", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL*) {
             return IF_ImageMedianFilter_PP(i, s, kW, kH, kWhole, 3, 3); },
         &ok, false, IF_MEDIAN_FAIL_INPUT, false},
        {"PP window of one", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL*) {
             return IF_ImageMedianFilter_PP(i, s, kW, kH, kWhole, 1, 1); },
         nullptr, true, IF_MEDIAN_OK, false},
        {"selected", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL* f) {
             return IF_ImageMedianFilter_SelectedNear(i, f, s, kW, kH, kWhole, 3, 3, 1000); },
         &ok, true, IF_MEDIAN_OK, true},
        {"selected small copy", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL* f) {
             return IF_ImageMedianFilter_SelectedNear(i, f, s, kW, kH, kWhole, 3, 3, 1000); },
         &smallExpand, true, IF_MEDIAN_FAIL_MEMORY, false},
        {"selected no flags", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL*) {
             return IF_ImageMedianFilter_SelectedNear(i, nullptr, s, kW, kH, kWhole, 3, 3, 1000); },
         &ok, true, IF_MEDIAN_FAIL_INPUT, false},
        {"selected threshold 0", [](uint16_t* i, const IF_PP_SCRATCH* s, FLAG_PIXEL* f) {
             return IF_ImageMedianFilter_SelectedNear(i, f, s, kW, kH, kWhole, 3, 3, 0); },
         nullptr, true, IF_MEDIAN_OK, false},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> img = Noisy();
        const std::vector<uint16_t> before = img;
        EXPECT_EQ(c.run(c.image ? img.data() : nullptr, c.scratch, flags.data()), c.result)
            << c.name;
        EXPECT_EQ(img != before, c.changes) << c.name;
    }
}

}  // namespace
