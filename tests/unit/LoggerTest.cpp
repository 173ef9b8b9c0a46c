/*
 * Checks the logger's level threshold, its line format and the diagnostic sink. The threshold
 * comes from QV_LOG_LEVEL, matched without regard to case; unknown, numeric and empty values fall
 * back to showing fatal, error and info. Lines read "basename:line [level] message", and messages
 * are printed literally, never used as a format. The environment variable is read once, at the
 * first read of the threshold. Every test resets the logger to its process-start state and removes
 * the sink afterwards so that no threshold or sink leaks into the next test.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "support/QVLogger.h"

namespace {

// Logs one line at every level the system uses from a fresh process state
// with QV_LOG_LEVEL as given, and returns the lines written.
std::vector<std::string> linesWithEnvironment(const char* level) {
    // The reset comes before setenv so that the variable is read afresh at the first log call; the
    // sink is cleared afterwards so that later logging does not write into this local vector.
    std::vector<std::string> lines;
    QVLogger::resetToProcessStart();
    if (level) setenv("QV_LOG_LEVEL", level, 1);
    else unsetenv("QV_LOG_LEVEL");
    QVDiagnosticLog::setSink([&](const std::string& line) { lines.push_back(line); });
    QV_LOG(QVLogLevelFatal, "fatal line");
    QV_LOG_ERROR("error line");
    QV_LOG_INFO("info line");
    QV_LOG_DEBUG("debug line");
    QV_LOG_TRACE("trace line");
    QVDiagnosticLog::setSink({});
    unsetenv("QV_LOG_LEVEL");
    QVLogger::resetToProcessStart();
    return lines;
}

// Takes the text between the first '[' and the first ']' of each line, so "f.cpp:3 [info] hello"
// gives "info". The lines checked here have no bracket before the level.
std::vector<std::string> levelsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> levels;
    for (const auto& line : lines) {
        auto open = line.find('[');
        levels.push_back(line.substr(open + 1, line.find(']') - open - 1));
    }
    return levels;
}

} // namespace

TEST(Logger, ThresholdComesFromTheEnvironmentInAnyCase) {
    using Levels = std::vector<std::string>;
    struct Case {
        const char* variable;
        Levels shown;
    };
    // An unset, numeric, unknown or empty value gives the same default as leaving the variable
    // out.
    const Case cases[] = {
        {nullptr, {"fatal", "error", "info"}},
        {"debug", {"fatal", "error", "info", "debug"}},
        {"DeBuG", {"fatal", "error", "info", "debug"}},
        {"TRACE", {"fatal", "error", "info", "debug", "trace"}},
        {"FATAL", {"fatal"}},
        {"error", {"fatal", "error"}},
        {"5", {"fatal", "error", "info"}},
        {"verbose", {"fatal", "error", "info"}},
        {"", {"fatal", "error", "info"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levelsOf(linesWithEnvironment(c.variable)), c.shown) << "QV_LOG_LEVEL=" << (c.variable ? c.variable : "(unset)");
    }
}

TEST(Logger, LineNamesTheCallersFileLineAndLevel) {
    std::vector<std::string> lines;
    QVLogger::resetToProcessStart();
    QVDiagnosticLog::setSink([&](const std::string& line) { lines.push_back(line); });
    QVLogger::logWithLevel(QVLogLevelInfo, "/deep/path/to/QVSource.cpp", 446, std::string("Removing all callbacks"));
    QVLogger::logWithLevel(QVLogLevelError, "NoSlash.cpp", 7, std::string("plain"));
    QVLogger::logWithLevel(QVLogLevelError, "a/b.cpp", 1, std::nullopt);
    // A message is never a format.
    QVLogger::logWithLevel(QVLogLevelError, "a/b.cpp", 2, std::string("100% %s %n"));
    // __LINE__ + 1 is the line of the macro call below, which is the line number the formatted
    // entry must carry.
    int line = __LINE__ + 1;
    QV_LOG_ERROR("formatted %d-%s", 42, "x");
    QVDiagnosticLog::setSink({});
    QVLogger::resetToProcessStart();

    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "QVSource.cpp:446 [info] Removing all callbacks");
    EXPECT_EQ(lines[1], "NoSlash.cpp:7 [error] plain");
    // An absent message prints as "(null)".
    EXPECT_EQ(lines[2], "b.cpp:1 [error] (null)");
    // Percent signs pass through unchanged because the message is never treated as a format.
    EXPECT_EQ(lines[3], "b.cpp:2 [error] 100% %s %n");
    EXPECT_EQ(lines[4], "LoggerTest.cpp:" + std::to_string(line) + " [error] formatted 42-x");
}

// A value set before the first read is replaced by a valid QV_LOG_LEVEL. After that first read,
// setOutputThreshold holds, and later changes to the variable are ignored.
TEST(Logger, EnvironmentIsReadOnceAtTheFirstThresholdRead) {
    QVLogger::resetToProcessStart();
    setenv("QV_LOG_LEVEL", "debug", 1);
    QVLogger::setOutputThreshold(2); // before the first read: a valid variable replaces it
    EXPECT_EQ(QVLogger::outputThreshold(), 6);
    QVLogger::setOutputThreshold(3); // after it: stays
    setenv("QV_LOG_LEVEL", "trace", 1);
    EXPECT_EQ(QVLogger::outputThreshold(), 3);
    unsetenv("QV_LOG_LEVEL");
    QVLogger::resetToProcessStart();
}

TEST(Logger, ColourisedNamesWrapThePlainNameInTerminalCodes) {
    std::vector<std::string> lines;
    QVLogger::resetToProcessStart();
    // Reading the threshold first uses up the one environment read, so the Trace threshold set
    // next is not replaced.
    QVLogger::outputThreshold();
    QVLogger::setOutputThreshold(QVLogLevelTrace);
    QVLogger::setColorizeOutput(true);
    QVDiagnosticLog::setSink([&](const std::string& line) { lines.push_back(line); });
    QVLogger::logWithLevel(QVLogLevelError, "f.cpp", 1, std::string("m"));
    QVLogger::logWithLevel(QVLogLevelTrace, "f.cpp", 2, std::string("m"));
    QVDiagnosticLog::setSink({});
    QVLogger::resetToProcessStart();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "f.cpp:1 [\033[01;03;31;40merror\033[0m] m");
    // At this setting only the error name is wrapped in terminal codes, and the trace name stays
    // plain.
    EXPECT_EQ(lines[1], "f.cpp:2 [trace] m");
    // Level 0 has no name and yields a null pointer.
    EXPECT_EQ(QVLogger::levelName(0), nullptr);
    EXPECT_STREQ(QVLogger::colorizedLevelName(1), "\033[01;03;04;33;41mfatal\033[0m");
}

TEST(Logger, DiagnosticLogPrefixesTimeAndProcess) {
    testing::internal::CaptureStderr();
    QVDiagnosticLog::write("f.cpp:3 [info] hello");
    std::string written = testing::internal::GetCapturedStderr();
    // The diagnostic write prefixes a date and time with milliseconds, the process name and its
    // process ID in brackets, and ends the entry with a newline.
    EXPECT_TRUE(testing::Matches(testing::ContainsRegex(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [^ ]+\\[[0-9]+\\] f.cpp:3 \\[info\\] hello\n$"))(written))
        << written;
}
