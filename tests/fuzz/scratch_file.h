#pragma once
// One scratch file per fuzz process (for targets whose code under test reads a path), removed at
// exit. `prefix` names it in /tmp, e.g. "fuzz_ini".

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string scratchFile(const char* prefix) {
    static std::string path;
    path = std::string("/tmp/") + prefix + "_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        std::abort();
    close(fd);
    std::atexit([] { unlink(path.c_str()); });
    return path;
}

}  // namespace fuzz
