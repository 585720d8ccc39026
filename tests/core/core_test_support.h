// Helpers for the SDK core tests: a temporary directory per test, a working-directory switch,
// and a capture of the console logger's output.
#pragma once

#include <string>
#include <vector>

namespace QySdkTest {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::string ReadFile(const std::string& path);

// Switches the process's working directory for the life of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();

private:
    std::string previous_;
};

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
