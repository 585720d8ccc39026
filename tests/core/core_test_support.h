// Helpers for the SDK core tests: temporary files (tests/support) and a capture of the console
// logger's output.
#pragma once

#include <string>
#include <vector>

#include "temp_files.h"

namespace QySdkTest {

// Temporary directories, whole files and the working-directory switch (tests/support).
using KorvaneTest::ReadFile;
using KorvaneTest::ScopedCwd;
using KorvaneTest::TempDir;
using KorvaneTest::WriteFile;

// Captures what the SDK logger writes to standard output, at the given level and above; the
// level goes back to "off" (the tests' default) afterwards.
class LogCapture {
public:
    explicit LogCapture(const std::string& level = "trace");
    ~LogCapture();
    // Stops the capture (once) and returns everything written.
    const std::string& text();
    bool contains(const std::string& needle) { return text().find(needle) != std::string::npos; }

private:
    bool capturing_ = true;
    std::string text_;
};

// Directory of the default configuration texts the VGA device writes (camera/devices/config).
std::string DataDir();

}  // namespace QySdkTest
