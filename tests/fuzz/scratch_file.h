#pragma once
// One scratch file per fuzz process (for targets whose code under test reads a path), removed at
// exit. `prefix` names it, e.g. "fuzz_ini", in scratchDir().

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzz {

// In memory where the system has /dev/shm: a file rewritten for every input on a disk file system
// costs a write-out each time (ext4 flushes a truncated and rewritten file when it is closed),
// several times the work of the input itself.
inline const char* scratchDir() {
    return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
}

inline std::string scratchFile(const char* prefix) {
    static std::string path;
    path = std::string(scratchDir()) + "/" + prefix + "_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        std::abort();
    close(fd);
    std::atexit([] { unlink(path.c_str()); });
    return path;
}

}  // namespace fuzz
