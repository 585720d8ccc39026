/*
 * Builds and tunes the SDK's one console logger. GetInstance makes a single Logger on first use,
 * and its constructor sets "info". SetLogLevel turns the name into an spdlog level, creates the
 * colour stdout logger only once, and on later calls only resets the formatter, level and flush
 * level. An spdlog set-up error is printed to standard output and does not reach the caller.
 */
#include "log_wrapper.h"

#include <cstdio>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace QySdk {

// The local static is built once, thread-safely, on the first call; every later call returns the
// same object.
Logger& Logger::GetInstance() {
    static Logger instance;
    return instance;
}

Logger::Logger() {
    SetLogLevel("info", true);
}

spdlog::level::level_enum Logger::LevelFromName(const std::string& level) {
    if (level == "trace")
        return spdlog::level::trace;
    if (level == "debug")
        return spdlog::level::debug;
    if (level == "info")
        return spdlog::level::info;
    if (level == "warn")
        return spdlog::level::warn;
    if (level == "error")
        return spdlog::level::err;
    if (level == "critical")
        return spdlog::level::critical;
    if (level == "off")
        return spdlog::level::off;
    return spdlog::level::info;
}

void Logger::SetLogLevel(const std::string& level, bool /*console*/) {
    // level_ keeps the name exactly as given, even an unknown one that selected "info".
    level_ = level;
    const auto lvl = LevelFromName(level);
    try {
        if (!logger_) {
            auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
                spdlog::color_mode::automatic);
            // Not spdlog::initialize_logger: it would register the name process-wide (and fail
            // when the program already has a logger of that name).
            logger_ = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
        }
        logger_->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern));
        logger_->set_level(lvl);
        logger_->flush_on(lvl);
    } catch (const spdlog::spdlog_ex& ex) {
        // The error is swallowed. If creating the logger itself failed, logger_ stays empty and
        // QY_LOG then skips every message.
        std::fprintf(stdout, "Log initialization failed: %s\n", ex.what());
        std::fflush(stdout);
    }
}

}  // namespace QySdk
