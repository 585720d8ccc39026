// The SDK's one console logger. Every message of the SDK goes through QY_LOG* below, which
// carries the source location; a message below the current level returns before formatting.
//
// The logger stays out of spdlog's process-wide registry (spdlog::get does not find it) and the
// SDK never drops registered loggers: a program that links the SDK and logs through spdlog
// itself keeps its own loggers, whatever their names.
//
// Threading: any thread may log (the console sink serialises writers). SetLogLevel is meant for
// the caller's thread before the workers start; it does not lock against concurrent logging.
#pragma once

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace QySdk {

class Logger {
public:
    // Line format of every message: local date and time with milliseconds, level name, short
    // source file name and line, message.
    static constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e [%l] [%s:%#] %v";
    static constexpr const char* kLoggerName = "Mainlog";

    // The process-wide logger, created on first use with the level "info". Process logging, not
    // handle state: one console sink, the level from the process environment, and free functions
    // and the process-wide stage drivers log through it until exit.
    static Logger& GetInstance();

    // A new reference to the logger; empty only if the very first set-up failed.
    std::shared_ptr<spdlog::logger> GetLogger() const { return logger_; }

    // Level names: "trace", "debug", "info", "warn", "error", "critical", "off" (exact, case
    // sensitive); any other text selects "info". Messages at or above the level are written and
    // flushed at once; the first call creates the console logger, later calls keep it and only
    // change level, flush level and formatter. `console` is accepted for the callers' sake; the
    // output always goes to standard output.
    void SetLogLevel(const std::string& level, bool console);

    const std::string& GetLogLevelName() const { return level_; }

    // Level number of a level name (see SetLogLevel).
    static spdlog::level::level_enum LevelFromName(const std::string& level);

    // A logger of its own, at level "info". The SDK logs through GetInstance(); tests build
    // their own to watch set-up and tear-down.
    Logger();
    ~Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::string level_;
};

}  // namespace QySdk

#define QY_LOG(lvl, ...)                                                                          \
    do {                                                                                          \
        auto qyLogger_ = ::QySdk::Logger::GetInstance().GetLogger();                              \
        if (qyLogger_) {                                                                          \
            qyLogger_->log(spdlog::source_loc{__FILE__, __LINE__, __func__}, (lvl), __VA_ARGS__); \
        }                                                                                         \
    } while (0)

#define QY_LOGT(...) QY_LOG(spdlog::level::trace, __VA_ARGS__)
#define QY_LOGD(...) QY_LOG(spdlog::level::debug, __VA_ARGS__)
#define QY_LOGI(...) QY_LOG(spdlog::level::info, __VA_ARGS__)
#define QY_LOGW(...) QY_LOG(spdlog::level::warn, __VA_ARGS__)
#define QY_LOGE(...) QY_LOG(spdlog::level::err, __VA_ARGS__)
#define QY_LOGC(...) QY_LOG(spdlog::level::critical, __VA_ARGS__)
