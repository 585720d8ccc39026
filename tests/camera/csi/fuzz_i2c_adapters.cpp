// Fuzzes the gathering of I2C adapters from the texts the kernel provides: "/proc/bus/i2c",
// or "/proc/mounts" and the sysfs name files. First byte even: the rest is "/proc/bus/i2c".
// Odd: the rest is "/proc/mounts", a NUL, then lines "entry<TAB>name" of "/sys/class/i2c-dev".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_kernel.h"
#include "sensors/i2c_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Korvane::test::FakeKernel kernel;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        kernel.files["/proc/bus/i2c"] = rest;
    } else {
        const size_t nul = rest.find('\0');
        kernel.files["/proc/mounts"] = rest.substr(0, nul);
        std::vector<std::string> entries;
        if (nul != std::string::npos) {
            size_t at = nul + 1;
            while (at < rest.size()) {
                size_t eol = rest.find('\n', at);
                if (eol == std::string::npos)
                    eol = rest.size();
                const std::string line = rest.substr(at, eol - at);
                const size_t tab = line.find('\t');
                const std::string entry = line.substr(0, tab);
                entries.push_back(entry);
                if (tab != std::string::npos)
                    kernel.files["/sys/class/i2c-dev/" + entry + "/name"] = line.substr(tab + 1);
                at = eol + 1;
            }
        }
        kernel.dirs["/sys/class/i2c-dev"] = entries;
    }
    Korvane::ScopedSystemOverride use(kernel);
    const auto adapters = Korvane::gatherI2cAdapters();
    if (!adapters.empty())
        Korvane::lookupI2cBusByName(adapters.front().name);
    return 0;
}
