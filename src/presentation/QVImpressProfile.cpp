/*
 * Reads and adds one connection setting in a profile's XML settings file, leaving every other byte
 * as it was. The reader parses a copy of the file with libxml2 with network access off. It accepts
 * only a root `items` element in the registry namespace whose text also contains the closing tag.
 * It then walks item, prop and value for the setup path and the connection property. The writer
 * splices a new item in as text before the last closing tag, or builds a fresh file, and hands the
 * bytes to an atomic write. Both check for the same closing tag, so a file read as Missing can be
 * spliced.
 */
#include "presentation/QVImpressProfile.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "support/QVPropertyList.h"

namespace {

// Attributes are looked up by this namespace URI rather than by prefix, so a file that binds
// another prefix to it still matches.
constexpr const char* kRegistryNamespace = "http://openoffice.org/2001/registry";
constexpr const char* kSetupPath = "/org.openoffice.Setup/Office";
constexpr const char* kConnectionProperty = "ooSetupConnectionURL";
// Matched as plain text: the writer inserts before its last occurrence, so the file must spell the
// closing tag with exactly this prefix.
constexpr const char* kClosingTag = "</oor:items>";
// A settings file is some hundred kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxSettingsBytes = 32u * 1024u * 1024u;

// Frees the parsed document on every return path of the reader.
struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// An absent attribute and an empty one both come back as "", so neither can equal the setup path
// or the property name.
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                                  reinterpret_cast<const xmlChar*>(kRegistryNamespace));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Only element nodes match, so text and comment nodes between items are skipped; the namespace is
// not compared here.
bool named(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Escapes the characters that would break the value element or its attribute context. For example
// "a<b&c" becomes "a&lt;b&amp;c"; apostrophes pass unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Uses the same path and property constants the reader looks for, so a written item reads back as
// Ours for the same accept string.
std::string settingItem(const std::string& accept) {
    return std::string("<item oor:path=\"") + kSetupPath + "\"><prop oor:name=\"" + kConnectionProperty +
           "\" oor:op=\"fuse\"><value>" + escaped(accept) + "</value></prop></item>\n";
}

// `why` must point at a string; it receives the reason whenever nullopt is returned. A symlink to
// a regular file passes, because is_regular_file follows links.
std::optional<std::string> readAll(const std::string& path, std::string* why) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        *why = "it is not a regular file";
        return std::nullopt;
    }
    // Checking the size first keeps an oversized file from ever being loaded into memory.
    if (std::filesystem::file_size(path, error) > kMaxSettingsBytes) {
        *why = "it is larger than a settings file can be";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    // A file that could not be opened leaves the stream failed without end-of-file, and gives this
    // reason.
    if (!in && !in.eof()) {
        *why = "it cannot be read";
        return std::nullopt;
    }
    return contents.str();
}

} // namespace

QVImpressProfileReading QVReadImpressAcceptSetting(const std::string& path, const std::string& accept) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing. It then fails
    // readAll's regular-file test and reads as Unreadable rather than Missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
    std::string why;
    auto contents = readAll(path, &why);
    if (!contents) return {QVImpressAcceptSetting::Unreadable, why};
    // No network, no entity expansion: the file is only read for one value.
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlReadMemory(contents->data(), int(contents->size()), path.c_str(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A parse failure gives no document, and that lands in the Unreadable case below.
    xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root || !named(root, "items") || !root->ns ||
        xmlStrcmp(root->ns->href, reinterpret_cast<const xmlChar*>(kRegistryNamespace)) != 0)
        return {QVImpressAcceptSetting::Unreadable, "it is not LibreOffice's settings XML"};
    if (contents->rfind(kClosingTag) == std::string::npos)
        return {QVImpressAcceptSetting::Unreadable, "it does not end its items as LibreOffice writes them"};
    for (xmlNode* item = root->children; item; item = item->next) {
        if (!named(item, "item") || attribute(item, "path") != kSetupPath) continue;
        for (xmlNode* prop = item->children; prop; prop = prop->next) {
            if (!named(prop, "prop") || attribute(prop, "name") != kConnectionProperty) continue;
            std::string value;
            // When there are several value elements, the last one wins.
            for (xmlNode* v = prop->children; v; v = v->next) {
                if (!named(v, "value")) continue;
                xmlChar* text = xmlNodeGetContent(v);
                value = text ? reinterpret_cast<const char*>(text) : "";
                xmlFree(text);
            }
            if (value == accept) return {QVImpressAcceptSetting::Ours, ""};
            // A matching prop with an empty value neither matches nor stops the search; if nothing
            // decides, the result is Missing.
            if (!value.empty()) return {QVImpressAcceptSetting::Other, value};
        }
    }
    return {};
}

bool QVAddImpressAcceptSetting(const std::string& path, const std::string& accept, std::string* error) {
    std::error_code ignored;
    std::string contents;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
        std::string why;
        auto existing = readAll(path, &why);
        // Example: for "…</item>\n</oor:items>\n", end points at the '<' of the closing tag, so
        // the new item lands after the old last item and the final newline is kept.
        size_t end = existing ? existing->rfind(kClosingTag) : std::string::npos;
        if (end == std::string::npos) {
            // Either the read failure's own reason, or the missing closing tag.
            if (error) *error = existing ? "it does not end its items as LibreOffice writes them" : why;
            return false;
        }
        // The item goes last, on a line of its own; nothing else changes.
        contents = existing->substr(0, end) + settingItem(accept) + existing->substr(end);
    } else {
        // A failure here is ignored; if the folder cannot be made, the atomic write below fails
        // and reports the reason.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        contents = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"") +
                   kRegistryNamespace +
                   "\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
                   settingItem(accept) + kClosingTag + "\n";
    }
    return QVPropertyList::writeDataAtomically(contents, path, error);
}
