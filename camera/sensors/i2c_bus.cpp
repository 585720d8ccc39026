/*
 * Implements the C-callable helpers that open "/dev/i2c-N" and set adapter options by ioctl, and
 * the C++ gathering and name lookup of adapters. gatherI2cAdapters parses "/proc/bus/i2c" when it
 * can be read. Otherwise it walks "<sysfs>/class/i2c-dev", reads each adapter's name and types the
 * adapter by quietly opening its device and querying its functionality mask. lookupI2cBusByName
 * matches names exactly over that list and accepts a name only when one adapter carries it. Every
 * kernel and file call goes through sys(), so a substituted system layer sees all of it.
 */
#include "sensors/i2c_bus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

#include "platform/system_api.h"

using Korvane::sys;

namespace {

// Integer ioctl arguments travel through the seam's pointer argument, as the kernel reads them.
void* intArg(long value) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}

}  // namespace

extern "C" {

// With no buffer or a zero size, the path is formatted into a local 32-byte buffer, which is large
// enough for "/dev/i2c-" and any int. The open still works, but the caller does not get the path
// back.
int i2c_open_i2c_dev(int i2cbus, char* filename, size_t size, int quiet) {
    char local[32];
    if (filename == nullptr || size == 0) {
        filename = local;
        size = sizeof local;
    }
    std::snprintf(filename, size, "/dev/i2c-%d", i2cbus);
    int file = sys().open(filename, O_RDWR);
    if (file < 0 && !quiet) {
        // errno is saved here and restored at the end because fprintf and strerror may overwrite
        // it, and a caller seeing a negative descriptor may read errno. ENOENT reports the bus
        // number; other errors report the formatted path, and permission errors also suggest
        // running as root.
        const int err = errno;
        if (err == ENOENT) {
            std::fprintf(stderr, "Error: Could not open file `/dev/i2c-%d': %s\n", i2cbus,
                         std::strerror(err));
        } else {
            std::fprintf(stderr, "Error: Could not open file `%s': %s\n", filename,
                         std::strerror(err));
            if (err == EACCES || err == EPERM)
                std::fprintf(stderr, "Run as root?\n");
        }
        errno = err;
    }
    return file;
}

int i2c_set_slave_addr(int file, int address, int force) {
    // errno is captured before the message is printed, so the -errno result carries the ioctl's
    // own reason.
    if (sys().ioctl(file, force ? I2C_SLAVE_FORCE : I2C_SLAVE, intArg(address)) < 0) {
        const int err = errno;
        std::fprintf(stderr, "Error: Could not set address to 0x%02x: %s\n", address,
                     std::strerror(err));
        return -err;
    }
    return 0;
}

int i2c_get_functionality(int file, uint64_t* funcs) {
    // The kernel fills an unsigned long mask, which is widened into the 64-bit output. With a null
    // `funcs` the call only reports whether the adapter answered.
    unsigned long mask = 0;
    if (sys().ioctl(file, I2C_FUNCS, &mask) < 0) {
        const int err = errno;
        std::fprintf(stderr, "Error: Could not get adapter functionality: %s\n",
                     std::strerror(err));
        return -err;
    }
    if (funcs)
        *funcs = mask;
    return 0;
}

int i2c_set_adapter_retries(int file, int retries) {
    // The 0 default is replaced before the ioctl, so the kernel never receives 0 from this call,
    // and the message shows the value actually sent.
    if (retries == 0)
        retries = 2;
    if (sys().ioctl(file, I2C_RETRIES, intArg(retries)) < 0) {
        const int err = errno;
        std::fprintf(stderr, "Error: Could not set retries to %d: %s\n", retries,
                     std::strerror(err));
        return -err;
    }
    return 0;
}

int i2c_set_adapter_timeout(int file, int timeout) {
    // As with retries: 0 becomes 3 (30 ms) before the request, and the message shows the
    // substituted value.
    if (timeout == 0)
        timeout = 3;
    if (sys().ioctl(file, I2C_TIMEOUT, intArg(timeout)) < 0) {
        const int err = errno;
        std::fprintf(stderr, "Error: Could not set timeout to %d: %s\n", timeout,
                     std::strerror(err));
        return -err;
    }
    return 0;
}

}  // extern "C"

namespace Korvane {

namespace {

// Row order must follow the I2cAdapterType values, because the enum value is the row index; each
// row holds the keyword and then the description.
constexpr const char* kAdapterTypes[][2] = {
    {"dummy", "Dummy bus"},     {"isa", "ISA bus"}, {"i2c", "I2C adapter"},
    {"smbus", "SMBus adapter"}, {"unknown", "N/A"},
};

// SMBus transfer kinds an adapter without plain I2C transfers may still offer.
constexpr uint64_t kSmbusTransfers = 0x7E0000;

void setType(I2cAdapter& adapter, int32_t type) {
    adapter.funcs = i2cAdapterKeyword(type);
    adapter.algo = i2cAdapterDescription(type);
}

bool parseBusNumber(const std::string& text, int32_t& nr) {
    // sscanf returns exactly 1 only when "i2c-" and a number match and nothing follows. "i2c-3"
    // yields 3; "i2c-3x" also fills `tail`, returns 2 and is rejected; "bus3" returns 0.
    int value = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "i2c-%d%c", &value, &tail) != 1)
        return false;
    nr = value;
    return true;
}

std::string trimTrailingBlanks(std::string s) {
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Lines of "/proc/bus/i2c": "i2c-N<TAB>keyword<TAB>name<TAB>description".
std::vector<I2cAdapter> adaptersFromProc(const std::string& content) {
    std::vector<I2cAdapter> adapters;
    std::istringstream lines(content);
    std::string line;
    // Each line is split at every tab, and empty fields are kept. A line with fewer than three
    // fields, or whose first field is not exactly "i2c-N", is skipped. The keyword is kept as
    // written; the name and description lose trailing blanks.
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t begin = 0;
        for (;;) {
            const size_t tab = line.find('\t', begin);
            fields.push_back(line.substr(begin, tab == std::string::npos ? tab : tab - begin));
            if (tab == std::string::npos)
                break;
            begin = tab + 1;
        }
        I2cAdapter adapter;
        if (fields.size() < 3 || !parseBusNumber(fields[0], adapter.nr))
            continue;
        adapter.funcs = fields[1];
        adapter.name = trimTrailingBlanks(fields[2]);
        adapter.algo = fields.size() > 3 ? trimTrailingBlanks(fields[3]) : std::string();
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

// Mount point of sysfs from "/proc/mounts"; empty when not mounted.
std::string sysfsMountPoint() {
    auto mounts = sys().readFile("/proc/mounts");
    if (!mounts)
        return std::string();
    std::istringstream lines(*mounts);
    std::string line;
    while (std::getline(lines, line)) {
        char point[4096];
        char type[256];
        // The second and third space-separated fields of a mounts line are the mount point and the
        // type; the scan widths keep both within their buffers. The type is compared without
        // regard to case, and the first sysfs mount wins.
        if (std::sscanf(line.c_str(), "%*[^ ] %4095[^ ] %255[^ ] %*s", point, type) != 2)
            continue;
        if (strcasecmp(type, "sysfs") == 0)
            return point;
    }
    return std::string();
}

enum class LineRead { Missing, Failed, Ok };

// First line of a sysfs attribute, at most 119 characters, newline removed.
LineRead readSysfsLine(const std::string& path, std::string& out) {
    // Missing means the file could not be opened, which lets the caller try another location.
    // Failed means it opened but the single read, retried only on EINTR, returned an error or
    // nothing. The descriptor is closed before the count is examined.
    const int fd = sys().open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return LineRead::Missing;
    char buffer[120];
    ssize_t n;
    do {
        n = sys().read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    sys().close(fd);
    if (n <= 0) {
        std::fprintf(stderr, "%s: read error\n", path.c_str());
        return LineRead::Failed;
    }
    out.assign(buffer, static_cast<size_t>(n));
    out = out.substr(0, out.find('\n'));
    return LineRead::Ok;
}

int32_t sysfsAdapterType(const I2cAdapter& adapter) {
    // A name beginning "ISA " is typed without opening the device. Otherwise an open or ioctl
    // failure gives UNKNOWN, plain I2C transfers give I2C, any SMBus transfer bit gives SMBUS, and
    // an adapter with none of these gives DUMMY.
    if (adapter.name.compare(0, 4, "ISA ") == 0)
        return I2C_ADAPTER_ISA;
    char path[32];
    const int fd = i2c_open_i2c_dev(adapter.nr, path, sizeof path, 1);
    if (fd < 0)
        return I2C_ADAPTER_UNKNOWN;
    unsigned long mask = 0;
    const int result = sys().ioctl(fd, I2C_FUNCS, &mask);
    sys().close(fd);
    if (result < 0)
        return I2C_ADAPTER_UNKNOWN;
    if (mask & I2C_FUNC_I2C)
        return I2C_ADAPTER_I2C;
    return (mask & kSmbusTransfers) ? I2C_ADAPTER_SMBUS : I2C_ADAPTER_DUMMY;
}

std::vector<I2cAdapter> adaptersFromSysfs() {
    std::vector<I2cAdapter> adapters;
    const std::string mount = sysfsMountPoint();
    if (mount.empty())
        return adapters;
    const std::string dir = mount + "/class/i2c-dev";
    auto entries = sys().listDirectory(dir);
    if (!entries)
        return adapters;
    for (const std::string& entry : *entries) {
        if (entry == "." || entry == "..")
            continue;
        const std::string base = dir + "/" + entry;
        std::string name;
        // The name is sought in "name", then in "device/name", then in the first "i2c-"
        // subdirectory of "device". Only a Missing result moves on to the next place; a Failed
        // read stops there.
        LineRead read = readSysfsLine(base + "/name", name);
        if (read == LineRead::Missing)
            read = readSysfsLine(base + "/device/name", name);
        if (read == LineRead::Missing) {
            // Some drivers keep the name one level deeper, in the bus's own directory.
            if (auto subs = sys().listDirectory(base + "/device")) {
                for (const std::string& sub : *subs) {
                    if (sub.compare(0, 4, "i2c-") != 0)
                        continue;
                    read = readSysfsLine(base + "/device/" + sub + "/name", name);
                    break;
                }
            }
        }
        if (read != LineRead::Ok)
            break;  // no readable name: the scan ends here
        I2cAdapter adapter;
        // The bus number comes from the directory entry, and an entry not shaped exactly "i2c-N"
        // is skipped only after its name has been read.
        if (!parseBusNumber(entry, adapter.nr))
            continue;
        adapter.name = name;
        setType(adapter, sysfsAdapterType(adapter));
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace

const char* i2cAdapterKeyword(int32_t type) {
    // Out-of-range values map to the last row, so the index never leaves the table.
    if (type < 0 || type > I2C_ADAPTER_UNKNOWN)
        type = I2C_ADAPTER_UNKNOWN;
    return kAdapterTypes[type][0];
}

const char* i2cAdapterDescription(int32_t type) {
    if (type < 0 || type > I2C_ADAPTER_UNKNOWN)
        type = I2C_ADAPTER_UNKNOWN;
    return kAdapterTypes[type][1];
}

std::vector<I2cAdapter> gatherI2cAdapters() {
    // bad_alloc from the strings, vectors and streams is caught here, so none escapes. Once
    // "/proc/bus/i2c" is read, sysfs is not consulted, even if no line of it parses.
    try {
        if (auto proc = sys().readFile("/proc/bus/i2c"))
            return adaptersFromProc(*proc);
        return adaptersFromSysfs();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Out of memory!\n");
        return {};
    }
}

int32_t lookupI2cBusByName(const std::string& name) {
    // Every exact match is counted. `found` holds the last one but is returned only when there was
    // exactly one.
    int32_t found = -1;
    int matches = 0;
    for (const I2cAdapter& adapter : gatherI2cAdapters()) {
        if (adapter.name != name)
            continue;
        ++matches;
        found = adapter.nr;
    }
    if (matches == 0) {
        std::fprintf(stderr, "Error: I2C bus name doesn't match any bus present!\n");
        return -1;
    }
    if (matches > 1) {
        std::fprintf(stderr, "Error: I2C bus name is not unique!\n");
        return -1;
    }
    return found;
}

int32_t parseI2cChipAddress(const char* text) {
    char* end = nullptr;
    // errno is cleared so that ERANGE can only come from this strtol. Null or empty text, trailing
    // characters and overflow all give the "not a number" error. "0x0c" yields 12 and is accepted;
    // "0x78" parses but is out of range.
    errno = 0;
    const long value = text ? std::strtol(text, &end, 0) : 0;
    if (!text || *text == '\0' || *end != '\0' || errno == ERANGE) {
        std::fprintf(stderr, "Error: Chip address is not a number!\n");
        return -1;
    }
    if (value < 0x03 || value > 0x77) {
        std::fprintf(stderr, "Error: Chip address out of range (0x03-0x77)!\n");
        return -1;
    }
    return static_cast<int32_t>(value);
}

}  // namespace Korvane
