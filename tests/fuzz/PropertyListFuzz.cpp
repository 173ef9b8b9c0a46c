// The JSON-to-property-list conversion and the property-list reader on any
// input: what the writer accepts reads back exactly, what it refuses is
// refused with a reason, and whatever the reader makes of a file can be
// written and read back the same.

#include "FuzzCheck.h"
#include "support/QVJSON.h"
#include "support/QVPropertyList.h"

using nlohmann::json;

namespace {

void checkRoundTrip(const json& value) {
    std::string error;
    auto xml = QVPropertyList::xmlText(value, &error);
    if (!xml) {
        FUZZ_CHECK(!error.empty(), "a refused value has no reason");
        bool storable = QVPropertyList::canStore(value, nullptr);
        FUZZ_CHECK(!storable || error.find("bytes a preferences file may take") != std::string::npos,
                   "a storable value was refused: " + error);
        return;
    }
    FUZZ_CHECK(QVPropertyList::isPropertyListDictionary(value), "a value that is no dictionary was written");
    auto back = QVPropertyList::dictionaryFromData(*xml, &error);
    FUZZ_CHECK(back, "written text does not read back: " + error);
    FUZZ_CHECK(back->dump() == value.dump(), "read back differs: " + back->dump() + " vs " + value.dump());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // The page's JSON on its way to the file.
    if (auto parsed = QVJSONReader().parse(text); parsed.value) checkRoundTrip(*parsed.value);
    // The same bytes as a file.
    std::string error;
    if (auto read = QVPropertyList::dictionaryFromData(text, &error)) checkRoundTrip(*read);
    else FUZZ_CHECK(!error.empty(), "an unreadable file has no reason");
    return 0;
}
