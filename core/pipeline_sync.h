// What the caller's thread and the two workers of one SDK handle share: the buffer pools, the
// wake-up events that let an idle worker (or a caller waiting for a result) sleep instead of
// polling, the counters of frames the pipeline lost and the depth-parameter store. The handle
// owns them (Pipeline below) and hands them to the worker steps; two handles share none of it.
//
// Threading: the buffer states stay the lock-free hand-over; an event only tells a sleeper that
// some state it waits for may have changed. A writer stores the state with release order, then
// calls Notify; a sleeper reads Generation before it checks the pools and sleeps only while the
// generation is unchanged, so a Notify between its check and its sleep is never lost. Every
// wait is bounded (a safety time-out of at most 100 ms for the workers).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "algo_share.h"
#include "image_buffer.h"

namespace QySdk {

class WakeEvent {
public:
    uint64_t Generation() const { return gen_.load(std::memory_order_acquire); }

    void Notify() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gen_.fetch_add(1, std::memory_order_acq_rel);
        }
        cv_.notify_all();
    }

    // Sleeps until the generation differs from `seen` or `bound` has passed; true when it
    // changed.
    bool WaitChange(uint64_t seen, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, bound, [&] { return Generation() != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<uint64_t> gen_{0};
};

// The three sleepers of the pipeline and what wakes them.
struct PipelineEvents {
    WakeEvent correction;  // an input buffer became FULL (processFrame), or a pause or stop
    WakeEvent postProc;    // a post-processing input became FULL or an output became EMPTY
    WakeEvent result;      // a post-processing output became FULL

    void NotifyAll() {
        correction.Notify();
        postProc.Notify();
        result.Notify();
    }
};

// Frames the pipeline lost or delivered with a caveat, per cause. Counted for the life of the
// handle that owns them; logged as a summary when its wrapper is destroyed.
struct PipelineCounters {
    std::atomic<uint64_t> inputFull{0};        // processFrame found no free input buffer
    std::atomic<uint64_t> corrDrops{0};        // no free correction-output buffer
    std::atomic<uint64_t> corrFailures{0};     // the correction run failed; frame dropped
    std::atomic<uint64_t> invalidFrames{0};    // records not of this configuration; dropped
    std::atomic<uint64_t> ppInDrops{0};        // no free post-processing input buffer
    std::atomic<uint64_t> trailerDrops{0};     // depth unit zero, negative or not finite
    std::atomic<uint64_t> ppFailures{0};       // the post-processing run failed; frame dropped
    std::atomic<uint64_t> ppPassThrough{0};    // delivered with a post-processing step skipped
    std::atomic<uint64_t> resultTimeouts{0};   // no result within the wait bound
    std::atomic<uint64_t> staleResults{0};     // older results released for the newest one
    std::atomic<uint64_t> oversizeResults{0};  // result slots did not fit the initialised size
    std::atomic<uint64_t> corrExceptions{0};   // the correction step threw; frame dropped
    std::atomic<uint64_t> ppExceptions{0};     // the post-processing step threw; frame dropped

    // Frames the workers took and lost (each one a result that will not come).
    uint64_t Lost() const;

    void Reset();
    void LogSummary() const;
};

// Why the pipeline stopped on its own (a stage that failed on frame after frame), so that the
// caller is told at once instead of waiting for results that will not come. Set by a worker,
// read by the caller's thread, cleared by the next start.
class StreamFault {
public:
    bool IsSet() const { return set_.load(std::memory_order_acquire); }
    // The first reason stays: later ones are consequences of it.
    void Set(const std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (set_.load(std::memory_order_relaxed))
            return;
        reason_ = reason;
        set_.store(true, std::memory_order_release);
    }
    // Marks the fault set without a reason when Set could not store one (no memory).
    void SetFallback() noexcept { set_.store(true, std::memory_order_release); }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        reason_.clear();
        set_.store(false, std::memory_order_release);
    }
    // "" while none is set.
    std::string Reason() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reason_.empty() && IsSet())
            return "processing stopped after repeated failures";
        return reason_;
    }

private:
    mutable std::mutex mutex_;
    std::string reason_;  // guarded by mutex_
    std::atomic<bool> set_{false};
};

// One handle's pipeline: everything its caller's thread, its two workers and the stage steps
// they run share. Owned by the handle's orchestration object (algoCommon), which stops and joins
// its workers before the pipeline goes.
struct Pipeline {
    ImageBufferManager pools;
    PipelineEvents events;
    PipelineCounters counters;
    AlgoShare depthParams;  // the depth parameters of the latest corrected frame
    StreamFault fault;      // set when a worker stopped the stream

    Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
};

}  // namespace QySdk
