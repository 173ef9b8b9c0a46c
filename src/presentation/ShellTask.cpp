/*
 * Runs shell commands through "/bin/sh -c" with standard input from the null device, in one of two
 * ways. The synchronous way sends the joined standard output and standard error through a pipe and
 * returns them only when they are valid UTF-8. The asynchronous way starts the command with this
 * process's streams and reaps it on a detached thread.
 */
#include "presentation/ShellTask.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/QVLogger.h"

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace {

// Decodes each multi-byte sequence. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is
// at least 0x80, so it is accepted. C0 80 decodes to 0, which is below 0x80, so it is rejected as
// overlong.
bool isValidUTF8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t codePoint;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            codePoint = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            codePoint = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            codePoint = byte & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Starts the task; output goes to outputFd (both streams) when given, else to
// this process's own streams. Returns the process id, or -1.
pid_t spawnTask(const ShellTask::Task& task, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, task.standardInputPath.c_str(), O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
        // After the dup, only the two standard streams hold the pipe's write end.
        posix_spawn_file_actions_addclose(&actions, outputFd);
    }
    std::vector<char*> argv;
    // The argument pointers borrow from the task's strings, which outlive the spawn.
    argv.push_back(const_cast<char*>(task.launchPath.c_str()));
    for (const auto& argument : task.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, so that number is what gets
    // logged.
    int error = posix_spawn(&pid, task.launchPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        QV_LOG_ERROR("Unable to start %s: %s", task.launchPath.c_str(), strerror(error));
        return -1;
    }
    return pid;
}

void waitFor(pid_t pid) {
    // Retries only on EINTR; any other failure ends the wait.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ShellTask::Task ShellTask::taskForShellCommand(const std::string& command) {
    return Task{"/bin/sh", {"-c", command}, "/dev/null"};
}

std::optional<std::string> ShellTask::executeShellCommandSynchronously(const std::string& command) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child except through the dup'd streams.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        QV_LOG_ERROR("Unable to make a pipe for a shell command: %s", strerror(errno));
        return std::nullopt;
    }
    pid_t pid = spawnTask(taskForShellCommand(command), fds[1]);
    // The parent must drop its own write end, or read would never see end of file.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        // Zero is end of file. Other read errors also stop the loop and keep what was read.
        if (count <= 0) break;
        output.append(buffer, static_cast<size_t>(count));
    }
    close(fds[0]);
    // Reaped only after the pipe is drained, so a child that fills the pipe is never left blocked.
    waitFor(pid);
    // One invalid byte discards the whole output.
    if (!isValidUTF8(output)) return std::nullopt;
    return output;
}

void ShellTask::executeShellCommandAsynchronously(const std::string& command) {
    pid_t pid = spawnTask(taskForShellCommand(command), -1);
    if (pid < 0) return;
    // Reaped off the main thread so that no finished process lingers.
    std::thread([pid] { waitFor(pid); }).detach();
}
