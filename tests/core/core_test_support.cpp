#include "core_test_support.h"

#include <gtest/gtest.h>

#include "log_wrapper.h"

namespace QySdkTest {

namespace {

// The SDK logs at "info" by default; the tests keep it quiet unless they capture it.
class QuietLogs : public ::testing::Environment {
public:
    void SetUp() override { QySdk::Logger::GetInstance().SetLogLevel("off", true); }
};
const auto* const kQuietLogs = ::testing::AddGlobalTestEnvironment(new QuietLogs);

}  // namespace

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
