#pragma once

#include <cstdarg>
#include <functional>
#include <optional>
#include <string>

// Levels of the one levelled logger; lower is more severe.
enum QVLogLevel : int {
    QVLogLevelFatal = 1,
    QVLogLevelError = 2,
    QVLogLevelWarn = 3,
    QVLogLevelNotice = 4,
    QVLogLevelInfo = 5,
    QVLogLevelDebug = 6,
    QVLogLevelTrace = 7,
};

// Formats a message printf-style. The logger never treats a message as a
// format, so callers build the text with this before logging.
std::string QVFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string QVFormatV(const char* format, va_list args);

// The platform's diagnostic log: standard error, each line prefixed with a
// time stamp and the process name, written in one call. Tests may divert it.
class QVDiagnosticLog {
public:
    using Sink = std::function<void(const std::string& line)>;
    static void write(const std::string& line);
    // Replaces the destination of every line; an empty sink restores standard error.
    static void setSink(Sink sink);
};

class QVLogger {
public:
    QVLogger() = delete;

    static void logWithLevel(int level, const char* file, int line, const std::optional<std::string>& message);

    static int outputThreshold();
    static void setOutputThreshold(int threshold);
    static int debugThresholdFromEnvironment();
    static void setColorizeOutput(bool colorize);
    static void setCurrentDefaultLogLevel(int level);
    static int currentDefaultLogLevel();

    // Plain and coloured level names; level 0 and out-of-range levels have none.
    static const char* levelName(int level);
    static const char* colorizedLevelName(int level);

    // Returns the logger to its state at process start, so that the next
    // threshold read consults QV_LOG_LEVEL again. For tests.
    static void resetToProcessStart();
};

// Logs with the caller's file and line. The message arguments are a printf
// format and its values; they are formatted only when the line will be written.
#define QV_LOG(level, ...)                                                               \
    do {                                                                                 \
        if ((level) <= QVLogger::outputThreshold())                                      \
            QVLogger::logWithLevel((level), __FILE__, __LINE__, QVFormat(__VA_ARGS__));  \
    } while (0)

#define QV_LOG_ERROR(...) QV_LOG(QVLogLevelError, __VA_ARGS__)
#define QV_LOG_INFO(...) QV_LOG(QVLogLevelInfo, __VA_ARGS__)
#define QV_LOG_DEBUG(...) QV_LOG(QVLogLevelDebug, __VA_ARGS__)
#define QV_LOG_TRACE(...) QV_LOG(QVLogLevelTrace, __VA_ARGS__)
