// The thread policy of the algorithm libraries: how many threads a parallel loop uses, how it
// splits its rows, and how tests and benchmarks override both.
//
// Every parallel loop of the toolkit, the correction library and the post-processing library
// splits its rows into contiguous bands, one per thread (IF_ForEachBand), with the band count
// IF_GetThreadNum() gives: half the processor count, at least one, so the libraries leave room
// for the capture and SDK threads on a small board. A band is processed by exactly one thread,
// so a loop whose result for a row depends only on its inputs gives the same bytes on any
// number of threads. A scope may ask the calling thread's later calls for another thread count
// or for the portable scalar lanes instead of SSE2/NEON (IF_ScopedExecOptions); results never
// depend on either, which the tests check. Without OpenMP the bands run one after the other.
#pragma once

struct IF_ExecOptions {
    int iThreadNum = 0;         // 0: default (half the processors, at least 1)
    bool bScalarLanes = false;  // true: scalar eight-lane code instead of SSE2/NEON
    bool bNarrowLanes = false;  // true: SSE2/NEON eight lanes even where AVX2 would run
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

// Rows [*piBegin, *piEnd) of band iBand when iRows rows are split into iBands contiguous bands:
// every band takes iRows / iBands rows and the first iRows % iBands bands one more.
inline void IF_BandRows(int iRows, int iBands, int iBand, int* piBegin, int* piEnd) {
    const int base = iRows / iBands, extra = iRows % iBands;
    *piBegin = iBand * base + (iBand < extra ? iBand : extra);
    *piEnd = *piBegin + base + (iBand < extra ? 1 : 0);
}

// One band of IF_ForEachBand. Kept out of line so that fn's body is compiled once, in one
// function, whichever way the bands run (as it would be in the parallel region alone).
template <class Fn>
__attribute__((noinline)) void IF_RunBand(Fn& fn, int iRows, int iBands, int iBand) {
    int begin = 0, end = 0;
    IF_BandRows(iRows, iBands, iBand, &begin, &end);
    fn(iBand, begin, end);
}

// Runs fn(band, rowBegin, rowEnd) for iBands bands over iRows rows, one band per thread when
// the build has OpenMP, one after the other otherwise. The band count is clamped to [1, iRows]
// (one empty band for iRows <= 0). fn must write only what its own band owns and must not throw.
template <class Fn>
void IF_ForEachBand(int iRows, int iBands, Fn&& fn) {
    if (iBands < 1)
        iBands = 1;
    if (iBands > iRows)
        iBands = iRows > 0 ? iRows : 1;
#if defined(QY_TOOLKIT_OPENMP)
    // One band runs here without entering OpenMP: the runtime allocates and frees a team for
    // every region that runs on one thread, which would be a heap allocation per loop per frame.
    if (iBands > 1) {
#pragma omp parallel for schedule(static, 1) num_threads(iBands)
        for (int band = 0; band < iBands; ++band)
            IF_RunBand(fn, iRows, iBands, band);
        return;
    }
#endif
    for (int band = 0; band < iBands; ++band)
        IF_RunBand(fn, iRows, iBands, band);
}

// IF_ForEachBand with the band count of the settings in force (IF_GetThreadNum()).
template <class Fn>
void IF_ForEachBand(int iRows, Fn&& fn) {
    IF_ForEachBand(iRows, IF_GetThreadNum(), static_cast<Fn&&>(fn));
}
