#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/SimPlatform.h"
#include "support/QVLogger.h"

// Captures every log line while alive, at every level.
class LogCapture {
public:
    LogCapture() {
        QVLogger::resetToProcessStart();
        QVLogger::outputThreshold(); // consult the environment now, so the next line sticks
        QVLogger::setOutputThreshold(QVLogLevelTrace);
        QVDiagnosticLog::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() {
        QVDiagnosticLog::setSink({});
        QVLogger::resetToProcessStart();
    }
    bool contains(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// A simulated desktop set as the platform for the test's duration.
class SimFixture : public testing::Test {
protected:
    SimFixture() { qv::setPlatform(&sim); }
    ~SimFixture() override { qv::setPlatform(nullptr); }

    LogCapture log;
    qv::sim::SimPlatform sim;
};
