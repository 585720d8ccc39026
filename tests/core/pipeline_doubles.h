// Doubles of the two algorithm libraries for the pipeline tests: a correction that writes a
// constant depth (4000 counts of 0.25 mm) and amplitude, a post-processing that changes
// nothing, each able to fail always, fail one run, or take longer than the result wait.
#pragma once

#include <atomic>
#include <cstdint>

#include "stage_library.h"

namespace QySdkTest {

struct LibraryFaults {
    std::atomic<bool> corrFailAll{false};
    std::atomic<int> corrFailRun{-1};  // 0-based index of the one correction run that fails
    std::atomic<bool> ppFailAll{false};
    std::atomic<int> ppFailRun{-1};
    // Every run throws (the correction std::bad_alloc, the post-processing std::runtime_error),
    // as a stage that fails on every frame.
    std::atomic<bool> corrThrowAll{false};
    std::atomic<bool> ppThrowAll{false};
    std::atomic<int> slowMs{0};  // every correction run takes this long
    // Depth (mm) = the raw frame's first sample instead of the constant, so a result names the
    // frame it came from; and the correction of frames whose first sample is a multiple of
    // failIdEvery (when above 0) fails.
    std::atomic<bool> depthFromRaw{false};
    std::atomic<int> failIdEvery{0};
    std::atomic<int> corrRuns{0};
    std::atomic<int> ppRuns{0};
    void Reset();
};

LibraryFaults& Faults();
const QySdk::CorrLibrary& CorrDouble();
const QySdk::PpLibrary& PpDouble();

// Installs both doubles for the life of the object, then the linked libraries again.
class ScopedDoubles {
public:
    ScopedDoubles();
    ~ScopedDoubles();
};

constexpr uint16_t kDoubleDepth = 4000;  // counts
constexpr float kDoubleUnit = 0.25f;     // mm per count: 1000 mm
constexpr uint16_t kDoubleAmp = 7;

}  // namespace QySdkTest
