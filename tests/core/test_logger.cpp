// The SDK console logger: line format, level names, level switching.
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include "core_test_support.h"
#include "log_wrapper.h"

using QySdk::Logger;
using QySdkTest::LogCapture;

namespace {

// Guards the line format: date, time with milliseconds, level name, short file and line.
TEST(Logger, LineCarriesTimeLevelShortFileAndLine) {
    LogCapture cap("info");
    const int line = __LINE__ + 1;
    QY_LOGW("camera {} lost {} frames", "cam0", 3);
    const std::string out = cap.text();
    const std::regex pattern(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[warning\] \[test_logger\.cpp:(\d+)\] )"
        R"(camera cam0 lost 3 frames\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, pattern)) << out;
    EXPECT_EQ(std::stoi(m[1].str()), line);
}

// Guards the level table: exact names select their level; anything else (wrong case or an
// unknown word) falls back to info instead of switching output off or on.
TEST(Logger, LevelNamesAndFallback) {
    struct Case {
        const char* name;
        spdlog::level::level_enum level;
    } cases[] = {
        {"trace", spdlog::level::trace},  {"debug", spdlog::level::debug},
        {"info", spdlog::level::info},    {"warn", spdlog::level::warn},
        {"error", spdlog::level::err},    {"critical", spdlog::level::critical},
        {"off", spdlog::level::off},      {"verbose", spdlog::level::info},
        {"warning", spdlog::level::info}, {"Info", spdlog::level::info},
        {"", spdlog::level::info},
    };
    for (const auto& c : cases) {
        Logger::GetInstance().SetLogLevel(c.name, true);
        auto logger = Logger::GetInstance().GetLogger();
        ASSERT_TRUE(logger);
        EXPECT_EQ(logger->level(), c.level) << c.name;
        EXPECT_EQ(logger->flush_level(), c.level) << c.name;
        EXPECT_EQ(Logger::GetInstance().GetLogLevelName(), c.name);
    }
    Logger::GetInstance().SetLogLevel("off", true);
}

// Guards filtering: "off" silences errors too; "warn" drops info but keeps warnings and errors.
TEST(Logger, LevelFiltersMessages) {
    {
        LogCapture cap("off");
        QY_LOGE("an error");
        QY_LOGC("a critical");
        EXPECT_EQ(cap.text(), "");
    }
    {
        LogCapture cap("warn");
        QY_LOGI("quiet info");
        QY_LOGW("loud warning");
        QY_LOGE("loud error");
        EXPECT_FALSE(cap.contains("quiet info"));
        EXPECT_TRUE(cap.contains("[warning]"));
        EXPECT_TRUE(cap.contains("[error]"));
    }
}

// Guards against a second set-up: changing the level keeps the one logger (and its sink).
TEST(Logger, SecondSetLevelKeepsLoggerAndSink) {
    auto before = Logger::GetInstance().GetLogger();
    auto sink = before->sinks().at(0);
    Logger::GetInstance().SetLogLevel("debug", true);
    auto after = Logger::GetInstance().GetLogger();
    EXPECT_EQ(before.get(), after.get());
    ASSERT_EQ(after->sinks().size(), 1u);
    EXPECT_EQ(after->sinks()[0].get(), sink.get());
    EXPECT_EQ(after->name(), "Mainlog");
    Logger::GetInstance().SetLogLevel("off", true);
}

// Guards a program that links the SDK and logs through spdlog itself: the SDK's logger is not
// in spdlog's registry (so it cannot clash with the program's loggers, even one of the same
// name), and setting up, re-initialising or destroying an SDK logger leaves the program's
// loggers registered.
TEST(Logger, StaysOutOfSpdlogRegistry) {
    EXPECT_TRUE(Logger::GetInstance().GetLogger());
    EXPECT_EQ(spdlog::get(Logger::kLoggerName), nullptr);

    auto quiet = std::make_shared<spdlog::sinks::null_sink_mt>();
    auto app = std::make_shared<spdlog::logger>("app", quiet);
    auto sameName = std::make_shared<spdlog::logger>(Logger::kLoggerName, quiet);
    spdlog::register_logger(app);
    spdlog::register_logger(sameName);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Logger sdk;
            sdk.SetLogLevel("debug", true);
            auto own = sdk.GetLogger();
            ASSERT_TRUE(own);
            EXPECT_NE(own.get(), sameName.get());
            EXPECT_EQ(own->level(), spdlog::level::debug);
        }
        EXPECT_EQ(spdlog::get("app"), app);
        EXPECT_EQ(spdlog::get(Logger::kLoggerName), sameName);
    }
    spdlog::drop("app");
    spdlog::drop(Logger::kLoggerName);
}

}  // namespace
