#pragma once
// Access to Linux I2C adapters ("/dev/i2c-N") and the lookup of an adapter by its name.
//
// The camera module's controller sits on an I2C bus next to the CSI-2 port; the CSI sensor
// writes its frame-rate register through it. Drivers report that bus either as a number or as
// an adapter name, so the adapters present are gathered from "/proc/bus/i2c" or, when that is
// absent, from sysfs ("<sysfs>/class/i2c-dev").
//
// Every function reports failures through its result and a fixed message on standard error;
// nothing throws. All kernel and file access goes through `Korvane::sys()`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {

// Formats "/dev/i2c-<bus>" into `filename` (of `size` bytes) and opens it read-write. Returns
// the descriptor, or a negative value; unless `quiet`, a failure prints why.
int i2c_open_i2c_dev(int i2cbus, char* filename, size_t size, int quiet);
// Addresses `address` for plain reads and writes (I2C_SLAVE_FORCE when `force`). 0 or -errno.
int i2c_set_slave_addr(int file, int address, int force);
// Stores the adapter's I2C_FUNC_* mask in `funcs`. 0 or -errno.
int i2c_get_functionality(int file, uint64_t* funcs);
// Sets the adapter's retry count (0 means the default of 2). 0 or -errno.
int i2c_set_adapter_retries(int file, int retries);
// Sets the adapter's time-out in units of 10 ms (0 means the default of 3). 0 or -errno.
int i2c_set_adapter_timeout(int file, int timeout);
}

namespace Korvane {

// Adapter types, by index into the table of (keyword, description).
enum I2cAdapterType : int32_t {
    I2C_ADAPTER_DUMMY = 0,
    I2C_ADAPTER_ISA = 1,
    I2C_ADAPTER_I2C = 2,
    I2C_ADAPTER_SMBUS = 3,
    I2C_ADAPTER_UNKNOWN = 4,
};

// One I2C adapter found on the system.
struct I2cAdapter {
    int32_t nr = -1;    // bus number: N of "/dev/i2c-N"
    std::string name;   // adapter name as the driver reports it, trailing blanks removed
    std::string funcs;  // type keyword ("i2c", "smbus", ...)
    std::string algo;   // type description ("I2C adapter", ...)
};

// Keyword and description of an adapter type; I2C_ADAPTER_UNKNOWN for values out of range.
const char* i2cAdapterKeyword(int32_t type);
const char* i2cAdapterDescription(int32_t type);

// The adapters present: from "/proc/bus/i2c" when readable, else from sysfs. Empty when
// neither lists any (or memory ran out, which prints "Error: Out of memory!").
std::vector<I2cAdapter> gatherI2cAdapters();

// Bus number of the one adapter called exactly `name`; -1 with a message when none or more
// than one is called so.
int32_t lookupI2cBusByName(const std::string& name);

// Parses a chip address written in any C base ("0x0c", "12", "014"). Returns the address
// (0x03..0x77), or -1 with a message when the text is not a number or out of range.
int32_t parseI2cChipAddress(const char* text);

}  // namespace Korvane
