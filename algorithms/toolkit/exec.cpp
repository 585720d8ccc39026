#include "qyaToolkitExec.h"

#include "qyaSimdLanes.h"

#if defined(QY_TOOLKIT_OPENMP)
#include <omp.h>
#endif

namespace {
thread_local IF_ExecOptions g_stExecOptions;
}

IF_ExecOptions IF_GetExecOptions() {
    return g_stExecOptions;
}

int IF_CalcThreadNum(int iProcNum) {
    // Half the processors, as the algorithm libraries share the board with the capture and
    // the SDK threads; at least one on a single-core board.
    const int half = iProcNum >> 1;
    return half > 0 ? half : 1;
}

int IF_GetThreadNum() {
    // An explicit count also splits the rows into that many bands in a serial build (the bands
    // then run one after the other), so both builds exercise the same split.
    if (g_stExecOptions.iThreadNum > 0)
        return g_stExecOptions.iThreadNum;
#if defined(QY_TOOLKIT_OPENMP)
    return IF_CalcThreadNum(omp_get_num_procs());
#else
    return 1;
#endif
}

bool IF_HasOpenMP() {
#if defined(QY_TOOLKIT_OPENMP)
    return true;
#else
    return false;
#endif
}

bool IF_HasNativeLanes() {
    return QY_LANES_NATIVE != 0;
}

IF_ScopedExecOptions::IF_ScopedExecOptions(const IF_ExecOptions& stOptions)
    : stPrevious_(g_stExecOptions) {
    g_stExecOptions = stOptions;
}

IF_ScopedExecOptions::~IF_ScopedExecOptions() {
    g_stExecOptions = stPrevious_;
}
