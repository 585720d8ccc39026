/*
 * The team is at least 1, the calling thread's set count and the count computed for this machine's
 * processors.
 */
#include "common/pp_alloc.h"

#include <algorithm>
#include <thread>

#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

int PP_MaxTeamThreads() {
    const int procs = static_cast<int>(std::thread::hardware_concurrency());
    return std::max({1, IF_GetThreadNum(), IF_CalcThreadNum(procs)});
}

}  // namespace NAMESPACE_PP
