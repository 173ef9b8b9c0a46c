/*
 * Tests the property-list store behind the page's preferences and the code around it.
 * QVPropertyList writes a JSON object as an XML property list through a temporary file, reads one
 * back into JSON, refuses values and files the format or its limits cannot carry, and removes
 * stale temporary files. The directory helpers find or create the per-application folder under the
 * data home. QVPollDocument's preferencesJSON and setPreferencesJSON sit on top, reading and
 * replacing the whole map in that folder and logging each outcome, and the application delegate's
 * launch sweeps leftover temporary files. Results are checked through the files on disk and the
 * captured log.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "SimFixture.h"
#include "TempDirectory.h"
#include "app/QVAppDelegate.h"
#include "app/QVConstants.h"
#include "app/QVDocumentController.h"
#include "document/QVPollDocument.h"
#include "presentation/QVKeynoteMonitor.h"
#include "presentation/QVPowerPointMonitor.h"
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

// One value of each JSON kind the store must keep. 9007199254740993 is 2^53 + 1, which a double
// cannot hold, so it reads back equal only if integers stay integers; 0.1 and 1.5 check reals, and
// the text mixes markup characters with non-ASCII ones.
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
    // A false result comes with an error text, streamed into the failure message.
    ASSERT_TRUE(QVPropertyList::writeDictionaryAtomically(everyKind(), path, &error)) << error;
    std::string xml = readFile(path);
    // rfind from position 0 can only match at the start, so 0 means the text begins with the XML
    // declaration.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("<!DOCTYPE plist"), std::string::npos);
    EXPECT_NE(xml.find("<integer>-5</integer>"), std::string::npos) << xml;
    auto read = QVPropertyList::readDictionary(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, everyKind());
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1);
}

// The reference file uses tabs, escaped markup characters, a negative integer, a real, a nested
// array and dictionary, and an empty dictionary; the entities must come back decoded.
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

// Each text is either null at some depth or not an object at the top. Each must fail with a
// non-empty error while the file keeps its earlier bytes and no temporary file stays beside it.
TEST(PropertyList, RefusesWhatIsNoDictionaryAndKeepsTheOldFile) {
    TempDirectory directory;
    std::string path = directory.path() + "/p.plist";
    // A null error pointer is accepted when the caller needs no reason.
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

// A missing file, text that is no property list, a top-level array and a dictionary holding a date
// element all read as no value; only the array's error text is checked exactly.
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
    // The parent directories do not exist, so the write fails where the temporary file is made,
    // and its error says so.
    EXPECT_FALSE(QVPropertyList::writeDictionaryAtomically(json{{"a", 1}}, directory.path() + "/no/such/dir/p.plist", &error));
    EXPECT_NE(error.find("temporary file"), std::string::npos) << error;
}

TEST(Directories, ApplicationSupportIsTheDataDirectoryAndExecutableName) {
    ScopedDataHome home;
    // The application folder is the data home plus the executable name, and it exists once asked
    // for.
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
    // XDG_DATA_HOME now names a regular file, so nothing can be created beneath it.
    // findOrCreateDirectory fails with a POSIX-domain error, applicationSupportDirectory answers
    // no value, and the last log line begins with the fixed message.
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
    // home is declared before document, so the data home is in place before the document is
    // created: members initialise in declaration order.
    ScopedDataHome home;
    std::shared_ptr<QVPollDocument> document = QVPollDocument::create();
    // The preferences file path the document is expected to use inside the application folder.
    std::string file() const { return home.path() + "/" + QVExecutableName() + "/QuorviaPreferences.plist"; }
};

TEST_F(DocumentPreferences, FreshAccountAnswersAnEmptyObjectAndMakesTheDirectory) {
    // With no file yet, the read answers the text {} rather than no value, creates the folder, and
    // logs at debug level that the file was missing.
    EXPECT_EQ(document->preferencesFile(), file());
    EXPECT_EQ(document->preferencesJSON(), "{}");
    EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/" + QVExecutableName()));
    EXPECT_TRUE(log.contains("[debug] No preferences file found at " + file() + ", returning empty dictionary"));
}

TEST_F(DocumentPreferences, EachWriteReplacesTheWholeMap) {
    document->setPreferencesJSON(std::string(R"({"a": 1, "SuppressAccessibilityWarning": true})"));
    // The second write leaves no trace of a or SuppressAccessibilityWarning, because the stored
    // map is exactly the last one given; the saved log line shows the compact dump of what was
    // written.
    document->setPreferencesJSON(std::string(R"({"b": [1.5, "two"]})"));
    EXPECT_EQ(json::parse(*document->preferencesJSON()), json::parse(R"({"b": [1.5, "two"]})"));
    EXPECT_TRUE(log.contains("[debug] New preferences saved to '" + file() + "': {\"b\":[1.5,\"two\"]}"));
    EXPECT_TRUE(log.contains("[debug] Fetched preferences from '" + file() + "'"));
}

TEST_F(DocumentPreferences, BadInputLeavesTheFileAndSaysWhy) {
    document->setPreferencesJSON(std::string(R"({"a": 1})"));
    std::string before = readFile(file());
    log.lines.clear();

    // Unparsable text and an absent value each leave the file byte for byte as it was.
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
    // Reading back still gives the first map.
    EXPECT_EQ(json::parse(*document->preferencesJSON()), json::parse(R"({"a": 1})"));
}

TEST_F(DocumentPreferences, UnreadableFileAnswersNone) {
    document->preferencesJSON(); // makes the directory
    writeFile(file(), "garbage");
    // An unreadable file answers no value, unlike a missing one, which answers {}.
    EXPECT_EQ(document->preferencesJSON(), std::nullopt);
    EXPECT_TRUE(log.contains("[error] Could not read preferences from '" + file() + "'"));
}

TEST_F(DocumentPreferences, NoDirectoryMeansEmptyReadsAndNoWrites) {
    std::string blocker = home.path() + "/blocker";
    writeFile(blocker, "x");
    // With the data home a regular file there is no folder: reads fall back to {}, and writes log
    // an error instead of a saved line.
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    EXPECT_EQ(document->preferencesJSON(), "{}");
    document->setPreferencesJSON(std::string(R"({"a": 1})"));
    EXPECT_TRUE(log.contains("[error] Preferences could not be saved: there is no application support directory"));
    EXPECT_FALSE(log.contains("New preferences saved"));
}

// ---- hostile values and files

namespace {

// Gives depth opening brackets followed by as many closing ones, so nestedArrays(2) is [[]];
// wrapped in an object it nests depth + 1 levels.
std::string nestedArrays(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

// Wraps a body in a bare plist element under the XML declaration, with no DOCTYPE line.
std::string plistOf(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

} // namespace

TEST(PropertyList, ValuesAtTheEdgesOfTheFormatReadBackExactly) {
    TempDirectory directory;
    std::string path = directory.path() + "/p.plist";
    // Each value sits at an edge of its kind: the largest unsigned and the most negative signed
    // 64-bit integers, negative zero, the smallest denormal and the largest finite double,
    // carriage returns, blank and tab-only texts, a text and a key holding ]]>, & and <, a
    // character outside the Basic Multilingual Plane, and an empty key with an empty value.
    json value = json::parse(R"({"max": 18446744073709551615, "min": -9223372036854775808, "zero": -0.0,
        "tiny": 5e-324, "huge": 1.7976931348623157e308, "lines": "a\r\nb\rc\n", "blank": "  ", "tab": "\t",
        "markup": "]]> &amp; <b>", "astral": "😀", "key with ]]> & <": true, "":
        ""})");
    std::string error;
    ASSERT_TRUE(QVPropertyList::writeDictionaryAtomically(value, path, &error)) << error;
    auto read = QVPropertyList::readDictionary(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->dump(), value.dump()); // the texts, so that -0.0 and the number kinds count too
    // The largest value must come back as an unsigned integer, since it does not fit a signed one.
    EXPECT_TRUE((*read)["max"].is_number_unsigned());
    // signbit tells negative zero apart, which == between numbers would not.
    EXPECT_TRUE(std::signbit((*read)["zero"].get<double>()));
}

TEST(PropertyList, RefusesWhatTheFormatCannotCarryAndKeepsTheOldFile) {
    TempDirectory directory;
    std::string path = directory.path() + "/p.plist";
    ASSERT_TRUE(QVPropertyList::writeDictionaryAtomically(json{{"keep", 1}}, path, nullptr));
    std::string before = readFile(path);
    json deepest = json::parse("{\"a\":" + nestedArrays(199) + "}"); // 200 levels with the dictionary
    // canStore accepts 200 levels counting the outer dictionary; the last case below, one level
    // more, is refused.
    EXPECT_TRUE(QVPropertyList::canStore(deepest, nullptr));
    // NUL, the other control characters and U+FFFF are refused wherever they occur, even inside an
    // array; the lone byte 0xC3 opens a two-byte UTF-8 sequence with nothing after it.
    struct Case {
        json value;
        const char* reason;
    } cases[] = {
        {json{{std::string("a\0b", 3), 1}}, "a key holds the character U+0000"},
        {json{{"a", std::string("x\0y", 3)}}, "a text holds the character U+0000"},
        {json{{"a", "\x01"}}, "U+0001"},
        {json{{"a", json::array({"\x1b[31m"})}}, "U+001B"},
        {json{{"a", "\xEF\xBF\xBF"}}, "U+FFFF"},
        {json{{"a", "\xC3"}}, "not valid UTF-8"},
        {json::parse("{\"a\":" + nestedArrays(200) + "}"), "deeper than 200 levels"},
    };
    // Each value fails with an error naming its reason, and the file keeps its earlier bytes.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(QVPropertyList::writeDictionaryAtomically(c.value, path, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(readFile(path), before) << c.reason;
    }
}

// Each file must be refused with an error naming its reason: 100,000 nested arrays pass the
// 200-level limit, the entity declarations are refused rather than expanded, a binary header is
// not the XML form, 2^64 is one past the largest unsigned 64-bit integer, nan is no allowed real,
// and a dictionary must pair each key with a value.
TEST(PropertyList, HostileFilesAreUnreadableNeverFatal) {
    TempDirectory directory;
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    for (int i = 0; i < 100000; ++i) deep += "</array>";
    // Three entity declarations, each made of ten of the one before.
    std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><plist><dict><key>k</key><string>&c;</string></dict></plist>)";
    struct Case {
        const char* name;
        std::string contents;
        const char* reason;
    } cases[] = {
        {"deep", plistOf("<dict><key>a</key>" + deep + "</dict>"), "deeper than 200 levels"},
        {"entities", laughs, "entity"},
        {"binary", std::string("bplist00\xd1\x01\x02QaQb\x08\x0b", 18), "not a property list"},
        {"integer", plistOf("<dict><key>a</key><integer>18446744073709551616</integer></dict>"), "integer"},
        {"real", plistOf("<dict><key>a</key><real>nan</real></dict>"), "real"},
        {"orphan", plistOf("<dict><key>a</key></dict>"), "key without its value"},
        {"keyless", plistOf("<dict><string>a</string></dict>"), "without its key"},
    };
    for (const auto& c : cases) {
        std::string path = directory.path() + "/" + c.name + ".plist";
        writeFile(path, c.contents);
        std::string error;
        EXPECT_FALSE(QVPropertyList::readDictionary(path, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(PropertyList, OnlyRegularFilesOfBoundedSizeAreRead) {
    TempDirectory directory;
    std::string error;
    // A pipe nobody writes to: opening it for reading must not wait for a writer.
    std::string fifo = directory.path() + "/fifo.plist";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(QVPropertyList::readDictionary(fifo, &error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    // A directory is refused with the same message.
    EXPECT_FALSE(QVPropertyList::readDictionary(directory.path(), &error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    // Too large to be read at all; its size alone tells (the file is sparse).
    std::string large = directory.path() + "/large.plist";
    writeFile(large, "x");
    // resize_file extends the one-byte file to one byte past kMaxFileBytes without writing data.
    std::filesystem::resize_file(large, QVPropertyList::kMaxFileBytes + 1);
    EXPECT_FALSE(QVPropertyList::readDictionary(large, &error));
    EXPECT_NE(error.find("more than the"), std::string::npos) << error;
}

TEST(PropertyList, StaleTemporaryFilesOfOurNamingAreRemovedAndNothingElse) {
    TempDirectory directory;
    std::string path = directory.path() + "/QuorviaPreferences.plist";
    ASSERT_TRUE(QVPropertyList::writeDictionaryAtomically(json{{"keep", 1}}, path, nullptr));
    // A name made of the target's name, a dot and six letters or digits marks a temporary file, so
    // both of these are removed.
    for (const char* name : {"QuorviaPreferences.plist.Ab3xYz", "QuorviaPreferences.plist.000000"})
        writeFile(directory.path() + "/" + name, "<?xml");
    // Kept: the target itself, five or seven characters after the dot, a hyphen among the six,
    // another base name, and no dot before the six; the directory added below is kept even though
    // its name fits.
    std::vector<std::string> kept = {"QuorviaPreferences.plist", "QuorviaPreferences.plist.Ab3xY",
                                     "QuorviaPreferences.plist.Ab3xYz7", "QuorviaPreferences.plist.Ab-xYz",
                                     "Other.plist.Ab3xYz", "QuorviaPreferences.plistXAb3xYz"};
    // Starts at 1 because kept[0] is the target, already written above.
    for (size_t i = 1; i < kept.size(); ++i) writeFile(directory.path() + "/" + kept[i], "x");
    std::filesystem::create_directory(directory.path() + "/QuorviaPreferences.plist.dir123");
    kept.push_back("QuorviaPreferences.plist.dir123");

    QVPropertyList::removeStaleTemporaryFiles(path);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
}

TEST_F(DocumentPreferences, DeeplyNestedTextsAreRefusedAndTheStoredOnesKept) {
    // Both 5000 and 201 levels are refused at parsing with the depth message and leave the file
    // unchanged; 200 levels, 199 arrays inside the object, is stored and reads back equal.
    document->setPreferencesJSON(std::string(R"({"a": 1})"));
    std::string before = readFile(file());
    // Thousands of levels once overflowed the stack; the limit is a few hundred.
    for (int depth : {5000, 201}) {
        log.lines.clear();
        // depth − 1 arrays inside the object make depth levels in all.
        document->setPreferencesJSON("{\"a\":" + nestedArrays(depth - 1) + "}");
        EXPECT_TRUE(log.contains("[error] Error parsing JSON to set preferences: the JSON text nests arrays and "
                                 "objects deeper than 200 levels"))
            << depth;
        EXPECT_EQ(readFile(file()), before);
    }
    std::string deepest = "{\"a\":" + nestedArrays(199) + "}";
    document->setPreferencesJSON(deepest);
    EXPECT_EQ(json::parse(*document->preferencesJSON()), json::parse(deepest));
}

TEST_F(DocumentPreferences, ANestedFileIsUnreadableAndThePageCanReplaceIt) {
    document->preferencesJSON(); // makes the directory
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    for (int i = 0; i < 100000; ++i) deep += "</array>";
    // The file holds 100,000 nested arrays. The read answers no value and logs an error, yet a
    // fresh write replaces the file and reads back in compact form.
    writeFile(file(), plistOf("<dict><key>a</key>" + deep + "</dict>"));
    EXPECT_EQ(document->preferencesJSON(), std::nullopt);
    EXPECT_TRUE(log.contains("[error] Could not read preferences from '" + file() + "'"));
    document->setPreferencesJSON(std::string(R"({"fixed": true})"));
    EXPECT_EQ(document->preferencesJSON(), R"({"fixed":true})");
}

TEST_F(DocumentPreferences, PreferencesThePageCouldNotReadBackAreRefused) {
    document->setPreferencesJSON(std::string(R"({"a": 1})"));
    std::string before = readFile(file());
    log.lines.clear();
    // The dump is the x's plus 11 bytes of wrapper, so it exceeds the limit the log names; the
    // exact size is part of the expected message.
    json large{{"text", std::string(QVMaxPreferencesJSONBytes, 'x')}};
    document->setPreferencesJSON(large.dump());
    EXPECT_TRUE(log.contains("[error] Preferences could not be saved to '" + file() + "': their JSON text is " +
                             std::to_string(large.dump().size()) + " bytes, more than the limit of 1048576 bytes"));
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(document->preferencesJSON(), R"({"a":1})");

    // A file that already holds more is reported unreadable, and can be replaced.
    ASSERT_TRUE(QVPropertyList::writeDictionaryAtomically(large, file(), nullptr));
    log.lines.clear();
    EXPECT_EQ(document->preferencesJSON(), std::nullopt);
    EXPECT_TRUE(log.contains("[error] Could not read preferences from '" + file() + "': their JSON text is"));
    document->setPreferencesJSON(std::string(R"({"b": 2})"));
    EXPECT_EQ(document->preferencesJSON(), R"({"b":2})");
}

TEST_F(DocumentPreferences, AFifoInTheFilesPlaceIsUnreadable) {
    document->preferencesJSON(); // makes the directory
    // mkfifo puts a named pipe where the file would be.
    ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(document->preferencesJSON(), std::nullopt); // returns instead of waiting for a writer
    EXPECT_TRUE(log.contains("[error] Could not read preferences from '" + file() + "': '" + file() +
                             "' is not a regular file"));
}

TEST_F(DocumentPreferences, TextsAndNumbersComeBackAsTheyWentIn) {
    std::string text = R"({"max":18446744073709551615,"min":-9223372036854775808,"zero":-0.0,"r":"a\r\nb"})";
    document->setPreferencesJSON(text);
    // The read gives the same text as nlohmann's dump of the input: the integer extremes
    // unchanged, -0.0 kept with its sign, and the CR LF escaped.
    EXPECT_EQ(document->preferencesJSON(), json::parse(text).dump());
    EXPECT_NE(document->preferencesJSON()->find("\"zero\":-0.0"), std::string::npos);

    // Keys that cannot be stored are refused, never merged with others.
    std::string before = readFile(file());
    log.lines.clear();
    // The first key holds NUL, so the whole write is refused, the storable key a included, and the
    // file keeps its bytes.
    document->setPreferencesJSON(std::string(R"({"a\u0000b": 1, "a": 2})"));
    EXPECT_TRUE(log.contains("a key holds the character U+0000, which a property list cannot carry"));
    EXPECT_EQ(readFile(file()), before);
}

// Launch also starts the presentation monitors, which need a desktop.
class AppDelegateLaunch : public SimFixture {
protected:
    // Resets both shared presentation monitors after each test, so the next test does not start
    // with the ones this launch made.
    ~AppDelegateLaunch() override {
        QVKeynoteMonitor::resetSharedKeynoteMonitor();
        QVPowerPointMonitor::resetSharedPowerPointMonitor();
    }
};

TEST_F(AppDelegateLaunch, LaunchRemovesTemporaryFilesThatInterruptedWritesLeft) {
    ScopedDataHome home;
    auto directory = applicationSupportDirectory();
    ASSERT_TRUE(directory);
    std::string preferences = *directory + "/QuorviaPreferences.plist";
    writeFile(preferences, plistOf("<dict/>"));
    // A leftover named like a temporary file, the preferences name and six letters or digits, must
    // be removed by launch while the preferences file stays.
    writeFile(preferences + ".k3Jd9Q", "<?xml");
    QVDocumentController documents;
    QVAppDelegate delegate(documents);
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(std::filesystem::exists(preferences + ".k3Jd9Q"));
    EXPECT_TRUE(std::filesystem::exists(preferences));
}
