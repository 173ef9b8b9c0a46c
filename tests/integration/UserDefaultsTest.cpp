// The user defaults' key file: what a launch leaves in it, and that it is
// written only when a value in it changed. No display needed.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/gtk/GtkPlatform.h"

using qv::gtk::GtkUserDefaults;

namespace {

constexpr const char* Key = "WebKitDeveloperExtras";

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gchar* made = g_dir_make_tmp("quorvia-defaults-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        directory_ = made;
        g_free(made);
        path_ = directory_ + "/quorvia/defaults.ini";
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    void writeFile(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        std::ofstream(path_) << text;
    }
    std::optional<std::string> fileText() const {
        std::ifstream in(path_);
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string directory_;
    std::string path_;
};

// Another program's line, added to the file after the defaults were read: a
// write of the defaults replaces the file and drops it.
constexpr const char* Marker = "Marker=kept\n";

TEST_F(UserDefaultsTest, TheFileIsRewrittenOnlyWhenTheValueChanges) {
    struct Case {
        const char* name;
        std::optional<std::string> before; // the file before the launch; none: no file
        bool value;                        // what the launch sets
        bool written;
    };
    const Case cases[] = {
        {"no file yet", std::nullopt, true, true},
        {"the other value", "[defaults]\nWebKitDeveloperExtras=false\n", true, true},
        {"the same value", "[defaults]\nWebKitDeveloperExtras=true\n", true, false},
        {"the same value, false", "[defaults]\nWebKitDeveloperExtras=false\n", false, false},
        {"no truth value", "[defaults]\nWebKitDeveloperExtras=maybe\n", true, true},
        {"another key only", "[defaults]\nOther=true\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(directory_ + "/quorvia");
        if (c.before) writeFile(*c.before);
        GtkUserDefaults defaults(path_);
        defaults.setBool(Key, c.value);
        if (c.before) writeFile(*c.before + Marker);
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(defaults.boolForKey(Key), c.value);
        auto after = fileText();
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->find(Marker) == std::string::npos, c.written) << *after;
        // Whatever happened, the file read anew holds the value.
        EXPECT_EQ(GtkUserDefaults(path_).boolForKey(Key), c.value);
    }
}

TEST_F(UserDefaultsTest, AChangeThatCouldNotBeWrittenIsWrittenByTheNextSynchronize) {
    // A plain file where the folder should be: the write fails.
    std::ofstream(directory_ + "/quorvia") << "in the way";
    GtkUserDefaults defaults(path_);
    defaults.setBool(Key, true);
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_FALSE(fileText().has_value());

    std::filesystem::remove(directory_ + "/quorvia");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(GtkUserDefaults(path_).boolForKey(Key));
}

} // namespace
