// A watchdog for fault sweeps: stops the program with the sweep point on standard error when
// one point takes longer than any wait of the code under test could, so that a hang is
// reported as such (naming the point), not as a test time-out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fault_injection.h"

namespace FaultInjection {

class Watchdog {
public:
    static Watchdog& Get() {
        static Watchdog w;
        return w;
    }
    // Starts timing a point (text copied; no allocation, it may run while a channel is armed).
    void Begin(const char* what, uint64_t n) {
        std::snprintf(point_, sizeof(point_), "%s %llu", what, static_cast<unsigned long long>(n));
        deadline_.store(Now() + kPointBoundS, std::memory_order_release);
    }
    void End() { deadline_.store(0, std::memory_order_release); }

private:
    static constexpr int64_t kPointBoundS = 120;
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    Watchdog() {
        FaultInjection::Unhooked unhooked;
        std::thread([this] {
            FaultInjection::Unhooked mine;
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const int64_t d = deadline_.load(std::memory_order_acquire);
                if (d != 0 && Now() > d) {
                    std::fprintf(stderr, "fault sweep: %s did not finish within %lld s\n", point_,
                                 static_cast<long long>(kPointBoundS));
                    std::abort();
                }
            }
        }).detach();
    }
    std::atomic<int64_t> deadline_{0};
    char point_[96] = {};
};

}  // namespace FaultInjection
