// The exception barrier every C entry point and every thread top of the stack runs its work
// behind: nothing thrown below it (an allocation that failed inside a container, a library
// error, anything else) may reach a C caller or end a thread, which would end the process.
//
// ALGO_Barrier(where, failure, body, log) runs body(); when it throws, it hands log one line
// naming `where` and the cause, and returns `failure` instead. The line is written once, here,
// at the barrier: the layers below do not log what they throw. A logger that throws in turn is
// ignored. For a body without a result, `failure` is ALGO_VoidFailure{} and the barrier returns
// false after an exception, true otherwise.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace NAMESPACE_ALGO {

// What an exception was, as one line of text: "out of memory", "std::exception text", or
// "unknown exception". Call from a catch block only.
inline std::string ALGO_CurrentExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

struct ALGO_VoidFailure {};

namespace algo_barrier_detail {

template <class Log>
void Report(const char* where, Log& log) noexcept {
    try {
        std::string line = where;
        line += ": ";
        line += ALGO_CurrentExceptionText();
        log(line.c_str());
    } catch (...) {
        // No memory even for the line, or the logger failed: the failure value still tells.
    }
}

}  // namespace algo_barrier_detail

template <class R, class Body, class Log>
R ALGO_Barrier(const char* where, R failure, Body&& body, Log&& log) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        algo_barrier_detail::Report(where, log);
        return failure;
    }
}

template <class Body, class Log>
bool ALGO_Barrier(const char* where, ALGO_VoidFailure, Body&& body, Log&& log) noexcept {
    static_assert(std::is_void<decltype(body())>::value, "a body with a result names its failure");
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        algo_barrier_detail::Report(where, log);
        return false;
    }
}

}  // namespace NAMESPACE_ALGO
