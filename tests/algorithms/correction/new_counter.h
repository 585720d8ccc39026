// A test binary that links new_counter.cpp counts every call of the global operator new (plain
// and nothrow: the modules' image buffers come from the nothrow form), so a test can show that
// a frame allocates nothing.
#pragma once

namespace corrtest {

// Calls of operator new in this process so far.
long AllocationCount();

}  // namespace corrtest
