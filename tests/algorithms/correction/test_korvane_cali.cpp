// korvane-cali --json on written blobs: exit status and report for an accepted blob, a blob
// with a failed block, a rejected header and an unreadable (truncated) file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "cali_writer.h"

using namespace Korvane;

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun runTool(const std::vector<uint8_t>& bytes, const std::string& args) {
    const std::string path = ::testing::TempDir() + "korvane_cali_blob.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Under a user-mode emulator (a cross build's test run) the tool, built for the same
    // target, runs through it too; the test runner names it in KORVANE_TEST_EMULATOR.
    const char* emulator = std::getenv("KORVANE_TEST_EMULATOR");
    const std::string run = emulator && *emulator ? std::string(emulator) + " " : std::string();
    const std::string cmd = run + KORVANE_CALI_TOOL + " --json " + args + " " + path;
    ToolRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Guards the exit-status contract and that the report carries the loaders' verdicts.
TEST(KorvaneCali, JsonVerdictsAndExitStatus) {
    const std::vector<uint8_t> good = caliFullWriter(true, {100, 80}, 64, 48).build();
    CaliWriter badWig = caliFullWriter(true, {100, 80}, 64, 48);
    badWig.setValid(caliBlockIndex(true, CaliBlock::WIG, 2, 1), 0);
    std::vector<uint8_t> truncated = good;
    truncated.resize(good.size() / 2);
    std::vector<uint8_t> badVersion = good;
    badVersion[4] = 'X';
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string args;
        int status;
        std::vector<std::string> contains;
    } cases[] = {
        {"accepted",
         good,
         "",
         0,
         {"\"verdict\":\"accepted\"", "\"kind\":\"WIG\",\"freqMHz\":80", "\"loaded\":true"}},
        {"one frequency in use", good, "--freqs 100", 0, {"frequency not in use"}},
        {"invalid wiggling block",
         badWig.build(),
         "",
         0,
         {"WIG_FAIL_INVALID_CALI_VALIDFLAG", "\"loaded\":false"}},
        {"unknown version", badVersion, "", 1, {"\"verdict\":\"rejected\""}},
        {"truncated", truncated, "", 2, {"\"verdict\":\"unreadable\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = runTool(c.bytes, c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& s : c.contains)
            EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    }
}

}  // namespace
