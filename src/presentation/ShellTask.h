#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs shell commands through "/bin/sh -c". Stateless.
class ShellTask {
public:
    // A process ready to start: the program, its arguments, and standard
    // input from the null device.
    struct Task {
        std::string launchPath;
        std::vector<std::string> arguments;
        std::string standardInputPath;
    };

    ShellTask() = delete;

    static Task taskForShellCommand(const std::string& command);
    // Runs the command with standard output and standard error joined, reads
    // to the end and returns what was read; none when it is not valid UTF-8
    // or the process could not start. The exit status is not looked at.
    static std::optional<std::string> executeShellCommandSynchronously(const std::string& command);
    // Starts the command with this process's own output streams and returns at once.
    static void executeShellCommandAsynchronously(const std::string& command);
};
