/*
 * Test helpers for the file system. TempDirectory makes a uniquely named directory under the
 * system temp path and removes it with all its contents when destroyed. ScopedDataHome points
 * XDG_DATA_HOME at such a directory and restores the old value on exit. readFile and writeFile
 * move whole files as raw bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// A fresh directory removed at the end of the test.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvia-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place and creates the directory.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDirectory() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Points the XDG data directory at a fresh directory for the test's duration.
class ScopedDataHome {
public:
    // directory_ is declared first, so the directory exists before the variable points at it. It
    // is also removed only after the destructor has restored the variable.
    ScopedDataHome() {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) previous_ = old;
        setenv("XDG_DATA_HOME", directory_.path().c_str(), 1);
    }
    ~ScopedDataHome() {
        if (previous_) setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
    const std::string& path() const { return directory_.path(); }

private:
    TempDirectory directory_;
    std::optional<std::string> previous_;
};

// Reads the whole file in binary, with no newline translation.
inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}
