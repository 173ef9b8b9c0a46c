/*
 * Implements a levelled logger on top of a diagnostic line writer. logWithLevel filters against a
 * threshold that is read from QV_LOG_LEVEL on first use, formats the line as file:line [level]
 * message, and hands it to QVDiagnosticLog::write. That writer either passes the line to a test
 * sink, or stamps it with the time, process name and pid and writes it to standard error. The
 * threshold, colour and default level are plain globals without locking; only the sink has a
 * mutex.
 */
#include "support/QVLogger.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <errno.h>
#include <mutex>
#include <unistd.h>

namespace {

// Each level has three spellings: plain, the upper-case form matched against QV_LOG_LEVEL, and a
// colour-escaped form.
struct LevelNames {
    const char* plain;
    const char* environment;
    const char* colorized;
};

// Indexed by level; level 0 is reserved and holds no names.
constexpr LevelNames kLevels[] = {
    {nullptr, nullptr, nullptr},
    {"fatal", "FATAL", "\033[01;03;04;33;41mfatal\033[0m"},
    {"error", "ERROR", "\033[01;03;31;40merror\033[0m"},
    {"warn", "WARN", "\033[01;30;43mwarn\033[0m"},
    {"notice", "NOTICE", "\033[01;32;44mnotice\033[0m"},
    {"info", "INFO", "\033[01;32minfo\033[0m"},
    {"debug", "DEBUG", "\033[01;34mdebug\033[0m"},
    {"trace", "TRACE", "trace"},
};
// The table has eight entries, so the valid levels are 1 through 7.
constexpr int kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);

// Until it is changed, levels up to QVLogLevelInfo (5) are written and debug and trace are
// dropped.
int gOutputThreshold = QVLogLevelInfo;
// Set once QV_LOG_LEVEL has been consulted, so the environment is read at most once until
// resetToProcessStart.
bool gEnvironmentRead = false;
bool gColorize = false;
int gCurrentDefaultLogLevel = QVLogLevelInfo;

std::mutex gSinkMutex;
QVDiagnosticLog::Sink gSink;

std::string timeStampedLine(const std::string& line) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    // The milliseconds within the current second, from 0 to 999, for the .%03lld part of the
    // stamp.
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills the caller's struct and shares no static buffer between threads.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return QVFormat("%s.%03lld %s[%d] %s\n", stamp, static_cast<long long>(millis),
                    program_invocation_short_name, static_cast<int>(getpid()), line.c_str());
}

} // namespace

std::string QVFormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // A first pass with a null buffer only measures the length. It uses a copy because a va_list
    // is used up once it has been read.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error (negative) or an empty result gives an empty string.
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    // Passing size()+1 lets vsnprintf put its terminating NUL on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string QVFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = QVFormatV(format, args);
    va_end(args);
    return text;
}

void QVDiagnosticLog::write(const std::string& line) {
    // The lock is held through the sink call or the write, so the sink cannot be replaced during a
    // line and lines from different threads do not mix.
    std::lock_guard lock(gSinkMutex);
    if (gSink) {
        gSink(line);
        return;
    }
    std::string text = timeStampedLine(line);
    // One write per line so that lines of different threads never interleave.
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        // A write cut short by a signal is retried, and a partial write continues with the bytes
        // that remain.
        if (written < 0 && errno == EINTR) continue;
        // Any other error, or zero bytes written, drops the rest of the line.
        if (written <= 0) break;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void QVDiagnosticLog::setSink(Sink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

int QVLogger::debugThresholdFromEnvironment() {
    const char* value = std::getenv("QV_LOG_LEVEL");
    // Unset gives 0, which means no override.
    if (!value) return 0;
    std::string upper(value);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int level = 1; level < kLevelCount; ++level) {
        // The match ignores case: "debug" becomes DEBUG and then level 6. An unknown word gives 0.
        if (upper == kLevels[level].environment) return level;
    }
    return 0;
}

int QVLogger::outputThreshold() {
    if (gEnvironmentRead) return gOutputThreshold;
    int fromEnvironment = debugThresholdFromEnvironment();
    // Only a recognised level replaces the current threshold, including one set through
    // setOutputThreshold before this first read.
    if (fromEnvironment != 0) gOutputThreshold = fromEnvironment;
    gEnvironmentRead = true;
    return gOutputThreshold;
}

void QVLogger::setOutputThreshold(int threshold) { gOutputThreshold = threshold; }
void QVLogger::setColorizeOutput(bool colorize) { gColorize = colorize; }
void QVLogger::setCurrentDefaultLogLevel(int level) { gCurrentDefaultLogLevel = level; }
int QVLogger::currentDefaultLogLevel() { return gCurrentDefaultLogLevel; }

const char* QVLogger::levelName(int level) {
    return level > 0 && level < kLevelCount ? kLevels[level].plain : nullptr;
}

const char* QVLogger::colorizedLevelName(int level) {
    return level > 0 && level < kLevelCount ? kLevels[level].colorized : nullptr;
}

void QVLogger::logWithLevel(int level, const char* file, int line, const std::optional<std::string>& message) {
    // The threshold is checked here as well as in QV_LOG, because this method can be called
    // directly.
    if (outputThreshold() < level) return;
    const char* path = file ? file : "";
    const char* slash = std::strrchr(path, '/');
    // Only the base name of __FILE__ is logged: "src/a/b.cpp" becomes "b.cpp".
    const char* fileName = slash ? slash + 1 : path;
    const char* name = gColorize ? colorizedLevelName(level) : levelName(level);
    // The message goes in as a %s argument, so percent signs inside it are never read as a format.
    QVDiagnosticLog::write(QVFormat("%s:%d [%s] %s", fileName, line, name ? name : "",
                                    message ? message->c_str() : "(null)"));
}

void QVLogger::resetToProcessStart() {
    // These are the same values the globals start with.
    gOutputThreshold = QVLogLevelInfo;
    gEnvironmentRead = false;
    gColorize = false;
    gCurrentDefaultLogLevel = QVLogLevelInfo;
}
