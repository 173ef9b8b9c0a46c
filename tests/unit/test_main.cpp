#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// Every test runs with its data directory in a private temporary folder, so
// that nothing touches the user's own files.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvia-unit-XXXXXX").string();
    char* directory = mkdtemp(pattern.data());
    if (!directory) return 2;
    setenv("XDG_DATA_HOME", directory, 1);
    unsetenv("QV_LOG_LEVEL");
    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return result;
}
