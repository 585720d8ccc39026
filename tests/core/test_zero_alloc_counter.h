// Counts heap allocations of the whole process (every thread) while armed: the test binary
// replaces malloc and its relatives and forwards them to the C library. operator new reaches
// them too, so one count covers C and C++ allocations.
//
// Only for plain builds: sanitizer runtimes replace the same functions.
#pragma once

#include <cstddef>
#include <string>

namespace AllocCounter {

// Starts counting from zero (and forgets the recorded call sites).
void Arm();
// Stops counting; returns the allocations seen since Arm.
size_t Disarm();
// The first few distinct call stacks that allocated while armed, each with its count, for the
// failure message (addresses as backtrace_symbols gives them; addr2line names the lines).
std::string Sites();

}  // namespace AllocCounter
