#include "core_test_support.h"

#include <ftw.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "log_wrapper.h"

namespace QySdkTest {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// The SDK logs at "info" by default; the tests keep it quiet unless they capture it.
class QuietLogs : public ::testing::Environment {
public:
    void SetUp() override { QySdk::Logger::GetInstance().SetLogLevel("off", true); }
};
const auto* const kQuietLogs = ::testing::AddGlobalTestEnvironment(new QuietLogs);

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/qy4c_test_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScopedCwd::ScopedCwd(const std::string& dir) {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof(buf)) == nullptr)
        throw std::runtime_error("getcwd failed");
    previous_ = buf;
    if (chdir(dir.c_str()) != 0)
        throw std::runtime_error("chdir failed: " + dir);
}

ScopedCwd::~ScopedCwd() {
    if (chdir(previous_.c_str()) != 0)
        std::abort();
}

LogCapture::LogCapture(const std::string& level) {
    QySdk::Logger::GetInstance().SetLogLevel(level, true);
    ::testing::internal::CaptureStdout();
}

LogCapture::~LogCapture() {
    text();
    QySdk::Logger::GetInstance().SetLogLevel("off", true);
}

const std::string& LogCapture::text() {
    if (capturing_) {
        text_ = ::testing::internal::GetCapturedStdout();
        capturing_ = false;
    }
    return text_;
}

std::string DataDir() {
    return KORVANE_CORE_TEST_DATA;
}

}  // namespace QySdkTest
