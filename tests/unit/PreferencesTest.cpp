#include <filesystem>

#include <gtest/gtest.h>

#include "SimFixture.h"
#include "TempDirectory.h"
#include "document/QVPollDocument.h"
#include "support/QVDirectories.h"
#include "support/QVPropertyList.h"

using nlohmann::json;

namespace {

// As the desktop's own property-list writer lays a dictionary out.
const char* kPlatformWrittenPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>SuppressAccessibilityWarning</key>
	<true/>
	<key>count</key>
	<integer>-42</integer>
	<key>ratio</key>
	<real>0.75</real>
	<key>name</key>
	<string>Q&amp;A &lt;live&gt; ü</string>
	<key>recent</key>
	<array>
		<string>a</string>
		<false/>
		<dict>
			<key>k</key>
			<integer>7</integer>
		</dict>
	</array>
	<key>empty</key>
	<dict/>
</dict>
</plist>
)";

json everyKind() {
    return json::parse(R"({
        "text": "Q&A <live> ü €", "empty": "", "negative": -5, "large": 9007199254740993,
        "real": 1.5, "tenth": 0.1, "yes": true, "no": false,
        "list": [1, "x", [true, 2.25], {}], "map": {"nested": {"k": "v"}}
    })");
}

} // namespace

TEST(PropertyList, RoundTripsEveryKindThroughARealFile) {
    TempDirectory directory;
    std::string path = directory.path() + "/p.plist";
    std::string error;
    ASSERT_TRUE(QVPropertyList::writeDictionaryAtomically(everyKind(), path, &error)) << error;
    std::string xml = readFile(path);
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("<!DOCTYPE plist"), std::string::npos);
    EXPECT_NE(xml.find("<integer>-5</integer>"), std::string::npos) << xml;
    auto read = QVPropertyList::readDictionary(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, everyKind());
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1);
}

TEST(PropertyList, ReadsAFileThePlatformsWriterMade) {
    TempDirectory directory;
    std::string path = directory.path() + "/p.plist";
    writeFile(path, kPlatformWrittenPlist);
    std::string error;
    auto read = QVPropertyList::readDictionary(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, json::parse(R"({"SuppressAccessibilityWarning": true, "count": -42, "ratio": 0.75,
        "name": "Q&A <live> ü", "recent": ["a", false, {"k": 7}], "empty": {}})"));
}

TEST(PropertyList, RefusesWhatIsNoDictionaryAndKeepsTheOldFile) {
    TempDirectory directory;
    std::string path = directory.path() + "/p.plist";
    ASSERT_TRUE(QVPropertyList::writeDictionaryAtomically(json{{"keep", 1}}, path, nullptr));
    std::string before = readFile(path);
    for (const char* text : {R"({"a": null})", R"({"a": [1, null]})", R"({"a": {"b": null}})", R"([1, 2])", R"("text")",
                             "null", "3"}) {
        std::string error;
        EXPECT_FALSE(QVPropertyList::writeDictionaryAtomically(json::parse(text), path, &error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(readFile(path), before) << text;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1);
}

TEST(PropertyList, UnreadableFilesYieldNone) {
    TempDirectory directory;
    std::string error;
    EXPECT_FALSE(QVPropertyList::readDictionary(directory.path() + "/missing.plist", &error));
    std::string garbage = directory.path() + "/garbage.plist";
    writeFile(garbage, "this is not a property list");
    EXPECT_FALSE(QVPropertyList::readDictionary(garbage, &error));
    std::string array = directory.path() + "/array.plist";
    writeFile(array, R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><string>a</string></array></plist>)");
    EXPECT_FALSE(QVPropertyList::readDictionary(array, &error));
    EXPECT_EQ(error, "the property list is not a dictionary");
    std::string date = directory.path() + "/date.plist";
    writeFile(date, R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>d</key><date>2020-01-01T00:00:00Z</date></dict></plist>)");
    EXPECT_FALSE(QVPropertyList::readDictionary(date, &error));
}

TEST(PropertyList, AFailedWriteLeavesNoTrace) {
    TempDirectory directory;
    std::string error;
    EXPECT_FALSE(QVPropertyList::writeDictionaryAtomically(json{{"a", 1}}, directory.path() + "/no/such/dir/p.plist", &error));
    EXPECT_NE(error.find("temporary file"), std::string::npos) << error;
}

TEST(Directories, ApplicationSupportIsTheDataDirectoryAndExecutableName) {
    ScopedDataHome home;
    auto directory = applicationSupportDirectory();
    ASSERT_TRUE(directory);
    EXPECT_EQ(*directory, home.path() + "/" + QVExecutableName());
    EXPECT_TRUE(std::filesystem::is_directory(*directory));
}

TEST(Directories, CreationFailureIsReportedAndLogged) {
    LogCapture log;
    ScopedDataHome home;
    TempDirectory directory;
    std::string file = directory.path() + "/file";
    writeFile(file, "x");
    setenv("XDG_DATA_HOME", file.c_str(), 1);
    QVError error;
    auto found = findOrCreateDirectory(QVApplicationSupportDirectory, QVUserDomainMask, std::string("app"), &error);
    EXPECT_FALSE(found);
    EXPECT_EQ(error.domain, "NSPOSIXErrorDomain");
    EXPECT_FALSE(applicationSupportDirectory());
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().rfind("Unable to find or create application support directory:\n", 0), 0u);
}

class DocumentPreferences : public SimFixture {
protected:
    ScopedDataHome home;
    std::shared_ptr<QVPollDocument> document = QVPollDocument::create();
    std::string file() const { return home.path() + "/" + QVExecutableName() + "/QuorviaPreferences.plist"; }
};

TEST_F(DocumentPreferences, FreshAccountAnswersAnEmptyObjectAndMakesTheDirectory) {
    EXPECT_EQ(document->preferencesFile(), file());
    EXPECT_EQ(document->preferencesJSON(), "{}");
    EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/" + QVExecutableName()));
    EXPECT_TRUE(log.contains("[debug] No preferences file found at " + file() + ", returning empty dictionary"));
}

TEST_F(DocumentPreferences, EachWriteReplacesTheWholeMap) {
    document->setPreferencesJSON(std::string(R"({"a": 1, "SuppressAccessibilityWarning": true})"));
    document->setPreferencesJSON(std::string(R"({"b": [1.5, "two"]})"));
    EXPECT_EQ(json::parse(*document->preferencesJSON()), json::parse(R"({"b": [1.5, "two"]})"));
    EXPECT_TRUE(log.contains("[debug] New preferences saved to '" + file() + "': {\"b\":[1.5,\"two\"]}"));
    EXPECT_TRUE(log.contains("[debug] Fetched preferences from '" + file() + "'"));
}

TEST_F(DocumentPreferences, BadInputLeavesTheFileAndSaysWhy) {
    document->setPreferencesJSON(std::string(R"({"a": 1})"));
    std::string before = readFile(file());
    log.lines.clear();

    document->setPreferencesJSON(std::string("{not json"));
    EXPECT_TRUE(log.contains("[error] Error parsing JSON to set preferences: "));
    document->setPreferencesJSON(std::nullopt);
    EXPECT_EQ(readFile(file()), before);

    // Parsed, but no property-list dictionary: the failure is an error, never a success.
    log.lines.clear();
    document->setPreferencesJSON(std::string(R"({"a": null})"));
    document->setPreferencesJSON(std::string(R"([1, 2])"));
    EXPECT_EQ(readFile(file()), before);
    EXPECT_TRUE(log.contains("[error] Preferences could not be saved to '" + file() + "'"));
    EXPECT_FALSE(log.contains("New preferences saved"));
    EXPECT_EQ(json::parse(*document->preferencesJSON()), json::parse(R"({"a": 1})"));
}

TEST_F(DocumentPreferences, UnreadableFileAnswersNone) {
    document->preferencesJSON(); // makes the directory
    writeFile(file(), "garbage");
    EXPECT_EQ(document->preferencesJSON(), std::nullopt);
    EXPECT_TRUE(log.contains("[error] Could not read preferences from '" + file() + "'"));
}

TEST_F(DocumentPreferences, NoDirectoryMeansEmptyReadsAndNoWrites) {
    std::string blocker = home.path() + "/blocker";
    writeFile(blocker, "x");
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    EXPECT_EQ(document->preferencesJSON(), "{}");
    document->setPreferencesJSON(std::string(R"({"a": 1})"));
    EXPECT_TRUE(log.contains("[error] Preferences could not be saved: there is no application support directory"));
    EXPECT_FALSE(log.contains("New preferences saved"));
}
