// Execution settings of the toolkit's parallel filters, for tests and benchmarks.
//
// The median family and the max repairs split the region's rows into contiguous bands, one per
// thread. By default they use half the processor count (at least one) and the vector lanes of
// the target (SSE2 on x86-64, NEON on AArch64). A scope may ask the calling thread's later
// calls for another thread count or for the portable scalar lanes; results never depend on
// either, which the tests check.
#pragma once

struct IF_ExecOptions {
    int iThreadNum = 0;         // 0: default (half the processors, at least 1)
    bool bScalarLanes = false;  // true: scalar eight-lane code instead of SSE2/NEON
};

// The settings in force for the calling thread.
IF_ExecOptions IF_GetExecOptions();
// Row bands (threads) a parallel filter uses with the settings in force: the explicit count,
// else half the processors (at least 1), 1 without OpenMP.
int IF_GetThreadNum();
// Default thread count for iProcNum processors: half of them, at least 1.
int IF_CalcThreadNum(int iProcNum);
// Whether the build has OpenMP and whether vector lanes (not the scalar fallback) are native.
bool IF_HasOpenMP();
bool IF_HasNativeLanes();

// Sets the calling thread's settings for its lifetime and restores the previous ones after.
class IF_ScopedExecOptions {
public:
    explicit IF_ScopedExecOptions(const IF_ExecOptions& stOptions);
    ~IF_ScopedExecOptions();
    IF_ScopedExecOptions(const IF_ScopedExecOptions&) = delete;
    IF_ScopedExecOptions& operator=(const IF_ScopedExecOptions&) = delete;

private:
    IF_ExecOptions stPrevious_;
};
