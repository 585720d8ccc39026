/*
 * Resets, totals and logs the per-cause loss counters that the caller's thread and the workers
 * share. Reset zeroes all thirteen counters with relaxed stores, Lost adds eight of them, and
 * LogSummary writes all of them in one info line.
 */
#include "pipeline_sync.h"

#include "log_wrapper.h"

namespace QySdk {

void PipelineCounters::Reset() {
    for (auto* c : {&inputFull, &corrDrops, &corrFailures, &invalidFrames, &ppInDrops,
                    &trailerDrops, &ppFailures, &ppPassThrough, &resultTimeouts, &staleResults,
                    &oversizeResults, &corrExceptions, &ppExceptions})
        c->store(0, std::memory_order_relaxed);
}

// Left out are inputFull (the frame was never taken), ppPassThrough (the frame was delivered) and
// the result-side counts. For example, corrDrops 2 plus trailerDrops 1 gives 3.
uint64_t PipelineCounters::Lost() const {
    uint64_t n = 0;
    for (const auto* c : {&corrDrops, &corrFailures, &invalidFrames, &ppInDrops, &trailerDrops,
                          &ppFailures, &corrExceptions, &ppExceptions})
        n += c->load(std::memory_order_acquire);
    return n;
}

void PipelineCounters::LogSummary() const {
    // Each counter is loaded on its own, so counters that change during the call may show
    // different moments.
    QY_LOGI(
        "frames lost: input full {}, correction drops {}, correction failures {}, "
        "frames not of this configuration {}, post-processing input drops {}, bad depth unit {}, "
        "post-processing failures {}, result time-outs {}, stale results {}, oversized results {}, "
        "correction exceptions {}, post-processing exceptions {}; delivered with a "
        "post-processing step passed through {}",
        inputFull.load(), corrDrops.load(), corrFailures.load(), invalidFrames.load(),
        ppInDrops.load(),
        trailerDrops.load(), ppFailures.load(), resultTimeouts.load(), staleResults.load(),
        oversizeResults.load(), corrExceptions.load(), ppExceptions.load(), ppPassThrough.load());
}

}  // namespace QySdk
