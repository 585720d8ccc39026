// I2C adapter access and bus lookup, against the fake kernel.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>

#include "fake_kernel.h"
#include "sensors/i2c_bus.h"

namespace Korvane {
namespace {

using test::FakeKernel;
using test::FakeNode;

// Fixture member order matters: `kernel` is constructed before `use` and destroyed after it, so
// the system override is installed once the fake kernel exists and removed before it goes away.
class I2cBusTest : public ::testing::Test {
protected:
    FakeKernel kernel;
    ScopedSystemOverride use{kernel};
};

// Guards the defaults substituted for 0 and the request each setter sends.
TEST_F(I2cBusTest, AdapterSettersUseTheirRequestsAndDefaults) {
    // Only `/dev/i2c-3` exists, so opening bus 3 below reaches this node and `adapter.settings`
    // records each ioctl value the setters send.
    FakeNode& adapter = kernel.addNode("/dev/i2c-3", FakeNode::I2c, 89, 3);
    char name[32];
    // The last argument is the quiet flag, here off; `name` receives the path that was opened.
    const int fd = i2c_open_i2c_dev(3, name, sizeof name, 0);
    ASSERT_GE(fd, 0);
    EXPECT_STREQ(name, "/dev/i2c-3");

    // A value of 0 asks for the default: retries become 2 and the timeout becomes 3, while a
    // nonzero value such as 7 is sent unchanged.
    EXPECT_EQ(i2c_set_adapter_retries(fd, 0), 0);
    EXPECT_EQ(adapter.settings[I2C_RETRIES], 2);
    EXPECT_EQ(i2c_set_adapter_timeout(fd, 0), 0);
    EXPECT_EQ(adapter.settings[I2C_TIMEOUT], 3);
    EXPECT_EQ(i2c_set_adapter_retries(fd, 7), 0);
    EXPECT_EQ(adapter.settings[I2C_RETRIES], 7);
    // The third argument picks the request: 0 sends I2C_SLAVE and leaves I2C_SLAVE_FORCE unset, 1
    // sends I2C_SLAVE_FORCE.
    EXPECT_EQ(i2c_set_slave_addr(fd, 0x0C, 0), 0);
    EXPECT_EQ(adapter.settings[I2C_SLAVE], 0x0C);
    EXPECT_EQ(adapter.settings.count(I2C_SLAVE_FORCE), 0u);
    EXPECT_EQ(i2c_set_slave_addr(fd, 0x0D, 1), 0);
    EXPECT_EQ(adapter.settings[I2C_SLAVE_FORCE], 0x0D);

    // The adapter's functionality mask must come back bit for bit, widened to 64 bits.
    adapter.funcs = I2C_FUNC_I2C | I2C_FUNC_SMBUS_BYTE;
    uint64_t funcs = 0;
    EXPECT_EQ(i2c_get_functionality(fd, &funcs), 0);
    EXPECT_EQ(funcs, static_cast<uint64_t>(I2C_FUNC_I2C | I2C_FUNC_SMBUS_BYTE));
    kernel.close(fd);
}

// Guards the failure results (negated errno) and their exact messages.
TEST_F(I2cBusTest, FailuresReturnNegatedErrnoWithMessage) {
    kernel.addNode("/dev/i2c-3", FakeNode::I2c, 89, 3);
    // A quiet open with a null name buffer of size 0 still succeeds.
    const int fd = i2c_open_i2c_dev(3, nullptr, 0, 1);
    ASSERT_GE(fd, 0);
    // Each case pairs the ioctl request to fail with the call that sends it and the exact stderr
    // text expected.
    const struct {
        unsigned long request;
        int (*call)(int);
        const char* message;
    } cases[] = {
        {I2C_SLAVE, [](int f) { return i2c_set_slave_addr(f, 0x0c, 0); },
         "Error: Could not set address to 0x0c: Device or resource busy\n"},
        {I2C_FUNCS,
         [](int f) {
             // Never read by the test; only the return value is checked.
             uint64_t m;
             return i2c_get_functionality(f, &m);
         },
         "Error: Could not get adapter functionality: Device or resource busy\n"},
        {I2C_RETRIES, [](int f) { return i2c_set_adapter_retries(f, 0); },
         "Error: Could not set retries to 2: Device or resource busy\n"},
        {I2C_TIMEOUT, [](int f) { return i2c_set_adapter_timeout(f, 5); },
         "Error: Could not set timeout to 5: Device or resource busy\n"},
    };
    // Each pass makes that one request fail with EBUSY. The result must be -EBUSY, and the message
    // shows the value actually sent, so retries 0 is reported as 2.
    for (const auto& c : cases) {
        kernel.failIoctl(c.request, EBUSY);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(fd), -EBUSY);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    kernel.close(fd);
}

// Guards the two open-failure messages: a missing bus names its number, any other error the
// file, with a hint to run as root on a permission error; quiet opens print nothing.
TEST_F(I2cBusTest, OpenFailureMessages) {
    // Bus 4 has no node at all, so it fails with ENOENT; buses 5 and 6 exist in name only and fail
    // with these errors.
    kernel.open_errors["/dev/i2c-5"] = EACCES;
    kernel.open_errors["/dev/i2c-6"] = EIO;
    const struct {
        int bus;
        int quiet;
        const char* message;
    } cases[] = {
        {4, 0, "Error: Could not open file `/dev/i2c-4': No such file or directory\n"},
        {4, 1, ""},
        {5, 0, "Error: Could not open file `/dev/i2c-5': Permission denied\nRun as root?\n"},
        {6, 0, "Error: Could not open file `/dev/i2c-6': Input/output error\n"},
    };
    // Only EACCES adds the "Run as root?" line, and quiet mode suppresses the message entirely.
    for (const auto& c : cases) {
        char name[32];
        testing::internal::CaptureStderr();
        EXPECT_LT(i2c_open_i2c_dev(c.bus, name, sizeof name, c.quiet), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    // A failed open must not leave a descriptor behind.
    EXPECT_EQ(kernel.openFds(), 0u);
}

// Guards the lookup through "/proc/bus/i2c": exact names (trailing blanks dropped), and the
// messages for no match and for a name that is not unique.
TEST_F(I2cBusTest, LookupThroughProcBusI2c) {
    // Fields are tab separated: "i2c-N", functionality, adapter name, algorithm. The trailing
    // spaces after two of the names must be stripped, and "dup" appears on two buses.
    kernel.files["/proc/bus/i2c"] =
        "i2c-1\ti2c\tbcm2835 (i2c@7e804000)   \tI2C adapter\n"
        "i2c-10\ti2c\tkorvane-cam  \t\tI2C adapter\n"
        "i2c-20\tsmbus\tdup\tSMBus adapter\n"
        "i2c-21\tsmbus\tdup\tSMBus adapter\n";
    // Entries keep file order; the number comes from the digits after "i2c-", so "i2c-10" gives
    // 10.
    auto adapters = gatherI2cAdapters();
    ASSERT_EQ(adapters.size(), 4u);
    EXPECT_EQ(adapters[1].nr, 10);
    EXPECT_EQ(adapters[1].name, "korvane-cam");
    EXPECT_EQ(adapters[2].funcs, "smbus");
    EXPECT_EQ(adapters[2].algo, "SMBus adapter");

    // Matching is on the whole name: "korvane" is only a prefix of "korvane-cam" and matches
    // nothing, and "dup" matches buses 20 and 21, which makes it ambiguous.
    const struct {
        const char* name;
        int32_t bus;
        const char* message;
    } cases[] = {
        {"korvane-cam", 10, ""},
        {"bcm2835 (i2c@7e804000)", 1, ""},
        {"korvane", -1, "Error: I2C bus name doesn't match any bus present!\n"},
        {"dup", -1, "Error: I2C bus name is not unique!\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(lookupI2cBusByName(c.name), c.bus) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    }
}

// Guards the sysfs fallback: mount point from "/proc/mounts", the three places a name may be
// kept, the adapter type from its name or functions, and descriptors closed after probing.
TEST_F(I2cBusTest, GatherThroughSysfs) {
    // The only sysfs line spells its type "SysFs" and is mounted at /mnt/sys; the scan still uses
    // that mount, so the type comparison ignores case.
    kernel.files["/proc/mounts"] =
        "proc /proc proc rw 0 0\n"
        "none /mnt/sys SysFs rw,nosuid 0 0\n";
    const std::string dir = "/mnt/sys/class/i2c-dev";
    // No /proc/bus/i2c file exists here, so the sysfs directory is the source.
    kernel.dirs[dir] = {"i2c-0", "i2c-3", "i2c-7", "i2c-8", "i2c-9"};
    kernel.files[dir + "/i2c-0/name"] = "ISA main\n";
    kernel.files[dir + "/i2c-3/device/name"] = "korvane-cam\n";
    // "power" and "i2c-70" sit beside "i2c-7", so the nested name must be found by exact entry
    // name.
    kernel.dirs[dir + "/i2c-7/device"] = {"power", "i2c-7", "i2c-70"};
    kernel.files[dir + "/i2c-7/device/i2c-7/name"] = "smbus-only\n";
    // This name has no trailing newline and must be read whole.
    kernel.files[dir + "/i2c-8/name"] = "no-funcs";
    kernel.files[dir + "/i2c-9/name"] = "not-openable\n";
    // Type follows the functionality bits: I2C gives i2c/I2C adapter, SMBus byte data gives
    // smbus/SMBus adapter, and 0 gives dummy/Dummy bus. Bus 9 has no node, so it is unknown/N/A.
    // "ISA main" is typed isa from its name alone, with no node.
    kernel.addNode("/dev/i2c-3", FakeNode::I2c, 89, 3).funcs = I2C_FUNC_I2C;
    kernel.addNode("/dev/i2c-7", FakeNode::I2c, 89, 7).funcs = I2C_FUNC_SMBUS_BYTE_DATA;
    kernel.addNode("/dev/i2c-8", FakeNode::I2c, 89, 8).funcs = 0;

    const auto adapters = gatherI2cAdapters();
    ASSERT_EQ(adapters.size(), 5u);
    const struct {
        int32_t nr;
        const char* name;
        const char* funcs;
        const char* algo;
    } expected[] = {
        {0, "ISA main", "isa", "ISA bus"},           {3, "korvane-cam", "i2c", "I2C adapter"},
        {7, "smbus-only", "smbus", "SMBus adapter"}, {8, "no-funcs", "dummy", "Dummy bus"},
        {9, "not-openable", "unknown", "N/A"},
    };
    for (size_t i = 0; i < adapters.size(); ++i) {
        EXPECT_EQ(adapters[i].nr, expected[i].nr);
        EXPECT_EQ(adapters[i].name, expected[i].name);
        EXPECT_EQ(adapters[i].funcs, expected[i].funcs);
        EXPECT_EQ(adapters[i].algo, expected[i].algo);
    }
    // The lookup by name takes the same sysfs path when /proc/bus/i2c is missing.
    EXPECT_EQ(lookupI2cBusByName("korvane-cam"), 3);
    // Every node opened to read its functionality was closed again.
    EXPECT_EQ(kernel.openFds(), 0u);
}

// Guards the scan's end at an entry without a readable name (none anywhere, or a name file
// that opens but cannot be read, which also prints its path).
TEST_F(I2cBusTest, SysfsScanEndsAtEntryWithoutReadableName) {
    for (bool readError : {false, true}) {
        // Each run gets its own kernel and override, nested inside the fixture's, so the two runs
        // share no files.
        FakeKernel k;
        ScopedSystemOverride local(k);
        k.files["/proc/mounts"] = "sysfs /sys sysfs rw 0 0\n";
        const std::string dir = "/sys/class/i2c-dev";
        k.dirs[dir] = {"i2c-1", "i2c-2", "i2c-4"};
        k.files[dir + "/i2c-1/name"] = "first\n";
        if (readError) {
            // The content does not matter: the path opens but its read fails.
            k.files[dir + "/i2c-2/name"] = "x";
            k.unreadable.insert(dir + "/i2c-2/name");
        }
        // Named but never reached: the scan stops at i2c-2, so only "first" is returned.
        k.files[dir + "/i2c-4/name"] = "after-the-gap\n";

        testing::internal::CaptureStderr();
        const auto adapters = gatherI2cAdapters();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  readError ? dir + "/i2c-2/name: read error\n" : std::string());
        ASSERT_EQ(adapters.size(), 1u);
        EXPECT_EQ(adapters[0].name, "first");
        EXPECT_EQ(k.openFds(), 0u);
    }
}

// Guards the chip-address parser: any C base, whole text only, 0x03..0x77.
TEST_F(I2cBusTest, ChipAddressParsing) {
    // Parsing accepts C prefixes ("014" is octal 12) and must consume the whole text, so a
    // trailing space fails. "-5" is a number, so it fails the 0x03..0x77 range check instead.
    const struct {
        const char* text;
        int32_t expected;
        const char* message;
    } cases[] = {
        {"0x0c", 0x0C, ""},
        {"12", 12, ""},
        {"014", 12, ""},
        {"0x77", 0x77, ""},
        {"0x03", 0x03, ""},
        {"0x0c ", -1, "Error: Chip address is not a number!\n"},
        {"", -1, "Error: Chip address is not a number!\n"},
        {"cam", -1, "Error: Chip address is not a number!\n"},
        {"0x02", -1, "Error: Chip address out of range (0x03-0x77)!\n"},
        {"0x78", -1, "Error: Chip address out of range (0x03-0x77)!\n"},
        {"-5", -1, "Error: Chip address out of range (0x03-0x77)!\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(parseI2cChipAddress(c.text), c.expected) << "'" << c.text << "'";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace Korvane
