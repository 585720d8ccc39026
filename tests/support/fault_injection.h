// Fault injection for tests: counts, and on request fails, the n-th allocation, thread creation
// or file operation that the code under test makes while a channel is armed.
//
// A test program that links the korvane_fault_injection library gets:
//   - allocations: every form of the global operator new (plain, array, aligned, nothrow) is
//     replaced; malloc, calloc, realloc, posix_memalign and aligned_alloc called from the code
//     linked statically into the program (the SDK core and the algorithm libraries) are routed
//     here by the linker (--wrap). A failed operator new throws std::bad_alloc (nothrow forms:
//     null), a failed malloc-style call returns null (posix_memalign: ENOMEM).
//   - threads: pthread_create (std::thread goes through it) returns EAGAIN. Threads that the
//     OpenMP runtime creates for its teams are counted apart and never failed: their number
//     depends on the machine's cores, and the runtime ends the process when one cannot be
//     created.
//   - file I/O: open, open64, openat, fopen, fopen64, fdopen, opendir, read, write, fread and
//     fwrite fail with EIO (fopen/fdopen/opendir: null; fread/fwrite: 0 items).
// Anything not armed behaves as usual. Counting covers every thread while armed, so arm only
// around the calls being swept; the sweep's own work while armed goes inside a
// FaultInjection::Unhooked scope. Allocations of the shared libraries outside the program
// (libstdc++'s own malloc calls, the OpenMP runtime) are not seen, except through operator new.
// With the environment variable KORVANE_FAULT_BACKTRACE set, the stack of every failed call is
// written to standard error.
#pragma once

#include <cstdint>

namespace FaultInjection {

enum class Channel { Allocation = 0, Thread = 1, FileIo = 2 };

// Starts counting the calls of `channel` from zero; when failAt > 0 the failAt-th call fails
// (that one only), else none does.
void Arm(Channel channel, uint64_t failAt = 0);
// Stops counting; returns the number of calls counted since Arm.
uint64_t Disarm(Channel channel);
// Calls counted so far on an armed channel (or by the last arming).
uint64_t Count(Channel channel);
// True when the armed failure point was reached (the failAt-th call was made and failed).
bool Fired(Channel channel);
// Thread creations by the OpenMP runtime seen while the thread channel was armed.
uint64_t OpenMpThreadCount();

// Arms a channel for the life of the object.
class Armed {
public:
    explicit Armed(Channel channel, uint64_t failAt = 0) : channel_(channel) {
        Arm(channel, failAt);
    }
    ~Armed() { Disarm(channel_); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

private:
    Channel channel_;
};

// Calls made on this thread inside the scope are neither counted nor failed.
class Unhooked {
public:
    Unhooked();
    ~Unhooked();
    Unhooked(const Unhooked&) = delete;
    Unhooked& operator=(const Unhooked&) = delete;

private:
    bool previous_;
};

}  // namespace FaultInjection
