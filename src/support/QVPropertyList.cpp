/*
 * Converts between JSON objects and XML property-list text and stores them in files. Writing first
 * walks the value with checkValue to refuse anything the format cannot hold; appendValue then
 * emits indented XML, and writeDataAtomically puts it in place through a temporary file, fsync and
 * rename. Reading opens the file without blocking and caps its size. parseXML then walks libxml2's
 * streaming reader with an explicit stack of open containers and turns the text of each scalar
 * element into a JSON value. Both directions share QVMaxNestingDepth and kMaxFileBytes, so
 * whatever is written can be read back.
 */
#include "support/QVPropertyList.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <libxml/xmlreader.h>

#include "support/QVJSON.h"

using nlohmann::json;

namespace {

// ---- what a property list can carry

// The first character of a valid UTF-8 text that XML 1.0 cannot hold, even
// as a reference (NUL, the C0 controls but tab, line feed and carriage
// return, U+FFFE and U+FFFF); -1 when there is none, -2 for invalid UTF-8.
long unstorableCharacter(const std::string& text) {
    // The bytes are read as unsigned so that the comparisons with 0x80 and above work.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t size = text.size();
    for (size_t i = 0; i < size;) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            // Tab, line feed and carriage return are the only ASCII controls that XML allows.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return c;
            ++i;
            continue;
        }
        // The sequence length comes from the lead byte. Continuation bytes (0x80–0xBF) and the
        // overlong leads 0xC0 and 0xC1 give 0, and leads above 0xF4 would go beyond U+10FFFF.
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > size) return -2;
        // The payload bits kept from the lead byte: a mask of 0x1F for length 2, 0x0F for length 3
        // and 0x07 for length 4.
        uint32_t code = c & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return -2;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return -2;
        // U+FFFE and U+FFFF are valid UTF-8 but are not allowed in XML.
        if (code == 0xFFFE || code == 0xFFFF) return static_cast<long>(code);
        i += length;
    }
    return -1;
}

bool checkText(const std::string& text, const char* what, std::string* error) {
    long found = unstorableCharacter(text);
    if (found == -1) return true;
    if (error) {
        if (found == -2) *error = std::string("a ") + what + " is not valid UTF-8";
        else {
            char code[16];
            // The code is printed with at least four hex digits: 1 becomes "U+0001" and 0xFFFE
            // becomes "U+FFFE".
            std::snprintf(code, sizeof code, "U+%04lX", found);
            *error = std::string("a ") + what + " holds the character " + code +
                     ", which a property list cannot carry";
        }
    }
    return false;
}

// Whether a property list can hold the value as it is. Bounded by the
// nesting limit, so the walk's own depth is too.
bool checkValue(const json& value, int depth, std::string* error) {
    // The top-level dictionary is depth 1, so each level below it adds one, up to
    // QVMaxNestingDepth.
    if (depth > QVMaxNestingDepth) {
        if (error)
            *error = "the value nests arrays and dictionaries deeper than " + std::to_string(QVMaxNestingDepth) +
                     " levels";
        return false;
    }
    switch (value.type()) {
    case json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!checkText(it.key(), "key", error) || !checkValue(it.value(), depth + 1, error)) return false;
        return true;
    case json::value_t::array:
        for (const auto& element : value)
            if (!checkValue(element, depth + 1, error)) return false;
        return true;
    case json::value_t::string:
        return checkText(value.get_ref<const std::string&>(), "text", error);
    case json::value_t::boolean:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        // Any 64-bit integer has an <integer> spelling.
        return true;
    case json::value_t::number_float:
        if (std::isfinite(value.get<double>())) return true;
        if (error) *error = "a number is not finite"; // the format has no spelling for these
        return false;
    default:
        // This case takes null and any other type the format has no element for.
        if (error) *error = "the value is not a property-list dictionary (it is not an object, or holds null)";
        return false;
    }
}

// ---- writing

void appendEscaped(std::string& out, const std::string& text) {
    // Only &, < and > are escaped, because texts only ever appear as element content and never
    // inside attributes.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break; // a raw one would read back as a line feed
        default: out += c; break;
        }
    }
}

void appendValue(std::string& out, const json& value, int depth) {
    // One tab per depth; the children of a container are written one level deeper.
    std::string indent(static_cast<size_t>(depth), '\t');
    out += indent;
    switch (value.type()) {
    case json::value_t::object:
        // Empty containers are written as self-closing elements, which the reader attaches
        // straight away.
        if (value.empty()) {
            out += "<dict/>\n";
            break;
        }
        out += "<dict>\n";
        for (auto it = value.begin(); it != value.end(); ++it) {
            out += indent + "\t<key>";
            appendEscaped(out, it.key());
            out += "</key>\n";
            appendValue(out, it.value(), depth + 1);
        }
        out += indent + "</dict>\n";
        break;
    case json::value_t::array:
        if (value.empty()) {
            out += "<array/>\n";
            break;
        }
        out += "<array>\n";
        for (const auto& element : value) appendValue(out, element, depth + 1);
        out += indent + "</array>\n";
        break;
    case json::value_t::string:
        out += "<string>";
        appendEscaped(out, value.get_ref<const std::string&>());
        out += "</string>\n";
        break;
    case json::value_t::boolean:
        out += value.get<bool>() ? "<true/>\n" : "<false/>\n";
        break;
    case json::value_t::number_integer:
        // Signed values; only values above the int64 maximum take the unsigned case below.
        out += "<integer>" + std::to_string(value.get<int64_t>()) + "</integer>\n";
        break;
    case json::value_t::number_unsigned:
        out += "<integer>" + std::to_string(value.get<uint64_t>()) + "</integer>\n";
        break;
    default: {
        // The shortest text that reads back as the same double, "-0" included.
        char text[64];
        // to_chars without a precision writes the shortest text that reads back as the same
        // double; 64 bytes is more than any double needs.
        auto written = std::to_chars(text, text + sizeof text, value.get<double>());
        out += "<real>" + std::string(text, written.ptr) + "</real>\n";
        break;
    }
    }
}

// ---- reading

std::string trimmed(const std::string& text) {
    // The characters trimmed are XML's whitespace characters.
    size_t begin = text.find_first_not_of(" \t\n\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\n\r");
    return text.substr(begin, end - begin + 1);
}

std::optional<json> integerValue(const std::string& text) {
    std::string body = trimmed(text);
    // A leading '+' is dropped because from_chars does not accept it.
    if (!body.empty() && body[0] == '+') body.erase(0, 1);
    const char* first = body.data();
    const char* last = body.data() + body.size();
    if (!body.empty() && body[0] == '-') {
        int64_t number = 0;
        // Negative texts are read as int64, so "-9223372036854775809" is out of range and gives no
        // value.
        auto [end, status] = std::from_chars(first, last, number);
        if (status != std::errc() || end != last) return std::nullopt;
        return json(number);
    }
    uint64_t number = 0;
    auto [end, status] = std::from_chars(first, last, number);
    // Trailing characters fail the parse: "12px" leaves end short of last.
    if (status != std::errc() || end != last || body.empty()) return std::nullopt;
    // Values up to the int64 maximum are stored as signed; 18446744073709551615 stays unsigned.
    if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return json(static_cast<int64_t>(number));
    return json(number);
}

std::optional<json> realValue(const std::string& text) {
    std::string body = trimmed(text);
    if (!body.empty() && body[0] == '+') body.erase(0, 1);
    double number = 0;
    const char* last = body.data() + body.size();
    auto [end, status] = std::from_chars(body.data(), last, number);
    // from_chars accepts "inf" and "nan" for doubles, so the finiteness check is what refuses
    // them; an out-of-range text such as "1e400" fails on its status.
    if (status != std::errc() || end != last || body.empty() || !std::isfinite(number)) return std::nullopt;
    return json(number);
}

struct ReaderDeleter {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

void collectError(void* argument, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr) {
    auto* error = static_cast<std::string*>(argument);
    // Warnings are ignored, and only the first error is kept as the reason.
    if (severity != XML_PARSER_SEVERITY_ERROR && severity != XML_PARSER_SEVERITY_VALIDITY_ERROR) return;
    if (error->empty() && message) error->assign(trimmed(message));
}

// Some of the parser's complaints (encoding errors) bypass the reader's
// handler; while we parse they are kept for the reason instead of printed.
void collectGenericError(void* argument, const char* format, ...) {
    auto* error = static_cast<std::string*>(argument);
    // Only the first generic message is kept; vsnprintf truncates it to 255 characters.
    if (!error->empty() || !format) return;
    char message[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    error->assign(trimmed(message));
}

class GenericErrorsTo {
public:
    // Saves the current generic handler and its context and installs the collector; the destructor
    // puts the saved pair back.
    explicit GenericErrorsTo(std::string* error) : function_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(error, collectGenericError);
    }
    ~GenericErrorsTo() { xmlSetGenericErrorFunc(context_, function_); }

private:
    xmlGenericErrorFunc function_;
    void* context_;
};

std::string readerText(xmlTextReader* reader, const xmlChar* (*get)(xmlTextReader*)) {
    const xmlChar* text = get(reader);
    // The reader returns null for nodes without the property, which reads as an empty text here.
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Reads the document with a streaming reader and an explicit stack, so the
// depth of the file never becomes depth of the call stack.
std::optional<json> parseXML(const std::string& data, std::string* error) {
    static std::once_flag initialised;
    // The library's global setup runs once per process, before any reader is created.
    std::call_once(initialised, [] { xmlInitParser(); });
    auto fail = [error](const std::string& why) -> std::optional<json> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Text larger than the write side allows is refused before parsing starts.
    if (data.size() > QVPropertyList::kMaxFileBytes) return fail("the file is too large for a property list");
    std::string xmlError;
    // Declared before the reader so that it is destroyed after the reader, and the generic handler
    // stays in place while the reader is freed.
    GenericErrorsTo quiet(&xmlError); // before the reader, which it outlives
    // No network, no entity expansion, no external DTD: the file names nothing else.
    std::unique_ptr<xmlTextReader, ReaderDeleter> reader(
        xmlReaderForMemory(data.data(), static_cast<int>(data.size()), nullptr, nullptr, XML_PARSE_NONET));
    if (!reader) return fail("the file is not a property list");
    // Reader errors go into the same string as generic errors, so one reason covers both.
    xmlTextReaderSetErrorHandler(reader.get(), collectError, &xmlError);

    // An open container on the stack; key holds a dictionary's key until its value arrives.
    struct Level {
        json value;
        std::optional<std::string> key; // the key read for the next member of a dictionary
    };
    std::vector<Level> stack;
    std::optional<json> root;
    // Whether the <plist> element has been opened and not yet closed.
    bool inPlist = false;
    // The kind of scalar element that is open, or None; while one is open, text nodes accumulate
    // in text.
    enum class Scalar { None, Key, String, Integer, Real, True, False } scalar = Scalar::None;
    std::string text;

    // Places a finished value in its parent. In <dict><key>a</key><integer>1</integer></dict>, the
    // integer sets member "a" to 1 and clears the pending key. With the stack empty, the value
    // becomes the root, and only one root is allowed.
    auto attach = [&](json value) -> bool {
        if (stack.empty()) {
            if (root) return false; // a second top-level value
            root = std::move(value);
            return true;
        }
        Level& top = stack.back();
        if (top.value.is_object()) {
            if (!top.key) return false; // a value without its key
            top.value[*top.key] = std::move(value);
            top.key.reset();
        } else {
            // Array members are appended in document order.
            top.value.push_back(std::move(value));
        }
        return true;
    };

    for (;;) {
        int status = xmlTextReaderRead(reader.get());
        // 0 means the document is finished; a negative status is a parse error.
        if (status == 0) break;
        if (status < 0) return fail(xmlError.empty() ? "the file is not a property list" : "the file is not a property list (" + QVLogExcerpt(xmlError, 200) + ")");
        int type = xmlTextReaderNodeType(reader.get());
        std::string name = readerText(reader.get(), xmlTextReaderConstName);
        if (scalar != Scalar::None) {
            // Inside a scalar, text, CDATA and whitespace nodes are joined, so "a<![CDATA[b]]>"
            // reads as "ab".
            if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
                text += readerText(reader.get(), xmlTextReaderConstValue);
                continue;
            }
            if (type == XML_READER_TYPE_COMMENT) continue;
            // Only the scalar's own end element may follow; a nested element such as
            // <string><b/></string> is refused.
            if (type != XML_READER_TYPE_END_ELEMENT) return fail("the property list has an element inside a " + name);
            // The end of the scalar element.
        } else if (type == XML_READER_TYPE_ELEMENT) {
            // Self-closing elements produce no end-element node, so they are finished where they
            // start.
            bool empty = xmlTextReaderIsEmptyElement(reader.get()) == 1;
            if (!inPlist) {
                // The first element must be a non-empty <plist>; it is not a value and never goes
                // on the stack.
                if (name != "plist" || empty) return fail("the file is not a property list");
                inPlist = true;
                continue;
            }
            if (name == "dict" || name == "array") {
                // Inside a dictionary, a container needs its <key> first.
                if (!stack.empty() && stack.back().value.is_object() && !stack.back().key)
                    return fail("the property list has a value without its key");
                // The stack holds the open containers, so it can hold at most QVMaxNestingDepth of
                // them.
                if (static_cast<int>(stack.size()) + 1 > QVMaxNestingDepth)
                    return fail("the property list nests deeper than " + std::to_string(QVMaxNestingDepth) + " levels");
                json container = name == "dict" ? json::object() : json::array();
                // An empty <dict/> or <array/> has no end element, so it is attached at once.
                if (empty) {
                    if (!attach(std::move(container))) return fail("the property list is malformed");
                } else {
                    stack.push_back({std::move(container), std::nullopt});
                }
                continue;
            }
            if (name == "key") {
                // A key is accepted only directly inside a dictionary, and only when no other key
                // is still waiting for its value.
                if (stack.empty() || !stack.back().value.is_object() || stack.back().key)
                    return fail("the property list has a key outside a dictionary");
                scalar = Scalar::Key;
            } else if (name == "string") scalar = Scalar::String;
            else if (name == "integer") scalar = Scalar::Integer;
            else if (name == "real") scalar = Scalar::Real;
            else if (name == "true") scalar = Scalar::True;
            else if (name == "false") scalar = Scalar::False;
            else if (name == "date" || name == "data")
                return fail("the property list holds a value that JSON cannot carry (a date, data or uid)");
            else return fail("the property list holds an unknown element <" + QVLogExcerpt(name, 40) + ">");
            text.clear();
            // A non-empty scalar waits for its end element; an empty one such as <string/> goes on
            // with an empty text.
            if (!empty) continue;
            // An empty element such as <string/> or <true/> ends here.
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            // The end of <plist> only closes the wrapper; the root is already set by then.
            if (name == "plist") {
                inPlist = false;
                continue;
            }
            if (stack.empty()) return fail("the property list is malformed");
            // A dictionary that ends with a key but no value is refused.
            if (stack.back().key) return fail("the property list has a key without its value");
            json finished = std::move(stack.back().value);
            stack.pop_back();
            // The finished container goes into its parent, or becomes the root.
            if (!attach(std::move(finished))) return fail("the property list is malformed");
            continue;
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
            // Text between elements is allowed only when it is blank.
            if (!trimmed(readerText(reader.get(), xmlTextReaderConstValue)).empty())
                return fail("the property list has text outside its values");
            continue;
        } else if (type == XML_READER_TYPE_ENTITY_REFERENCE || type == XML_READER_TYPE_ENTITY) {
            // Entity references are refused, so no entity can bring in text from elsewhere.
            return fail("the property list refers to an entity");
        } else {
            continue; // blanks, comments, the document type, processing instructions
        }

        // A scalar element is complete: its text is in `text`.
        Scalar kind = scalar;
        scalar = Scalar::None;
        std::optional<json> value;
        switch (kind) {
        case Scalar::Key:
            // The key waits on the dictionary for its value. If a key repeats, the later value
            // replaces the earlier one when it is attached.
            stack.back().key = text;
            continue;
        // An empty <string/> gives the empty string.
        case Scalar::String: value = json(text); break;
        case Scalar::Integer:
            // An empty <integer/> has an empty text, which gives no value and fails.
            value = integerValue(text);
            if (!value) return fail("the property list holds an integer that is not a 64-bit number");
            break;
        case Scalar::Real:
            value = realValue(text);
            if (!value) return fail("the property list holds a real that is not a finite number");
            break;
        // Any text inside <true> or <false> is ignored.
        case Scalar::True: value = json(true); break;
        case Scalar::False: value = json(false); break;
        case Scalar::None: break;
        }
        // A scalar inside a dictionary needs a pending key, just as a container does.
        if (!stack.empty() && stack.back().value.is_object() && !stack.back().key)
            return fail("the property list has a value without its key");
        if (!attach(std::move(*value))) return fail("the property list is malformed");
    }
    // An error reported through the handlers fails the read even when the reader itself reached
    // the end.
    if (!xmlError.empty()) return fail("the file is not a property list (" + QVLogExcerpt(xmlError, 200) + ")");
    // No root, or a container never closed, means the document is incomplete.
    if (!root || !stack.empty()) return fail("the file is not a property list");
    // Only a dictionary is accepted at the top level; an array or scalar root is refused.
    if (!root->is_object()) return fail("the property list is not a dictionary");
    return root;
}

std::string errnoText(const char* what, const std::string& path) {
    // Reads errno, so it must be called right after the call that failed, before anything else can
    // change errno.
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        // A write cut short by a signal is retried, and partial writes go on from where they
        // stopped.
        if (written < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure, so the loop cannot spin forever.
        if (written <= 0) return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

bool QVPropertyList::isPropertyListDictionary(const json& value) {
    // The walk starts at depth 1 for the dictionary itself, the same as in canStore.
    return value.is_object() && checkValue(value, 1, nullptr);
}

bool QVPropertyList::canStore(const json& value, std::string* error) {
    if (!value.is_object()) {
        if (error) *error = "the value is not a property-list dictionary (it is not an object, or holds null)";
        return false;
    }
    return checkValue(value, 1, error);
}

std::optional<std::string> QVPropertyList::xmlText(const json& dictionary, std::string* error) {
    // The value is checked before any XML is built, so no file is ever written with text the
    // format cannot carry.
    if (!canStore(dictionary, error)) return std::nullopt;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    appendValue(xml, dictionary, 0);
    xml += "</plist>\n";
    // Checked on the finished text, because escaping and indentation make it longer than the
    // value.
    if (xml.size() > kMaxFileBytes) {
        // Never write what the reader would refuse.
        if (error) *error = "the property list would be " + std::to_string(xml.size()) + " bytes, more than the " +
                            std::to_string(kMaxFileBytes) + " bytes a preferences file may take";
        return std::nullopt;
    }
    return xml;
}

std::optional<json> QVPropertyList::dictionaryFromData(const std::string& data, std::string* error) {
    return parseXML(data, error);
}

std::optional<json> QVPropertyList::readDictionary(const std::string& path, std::string* error) {
    // Without blocking: opening a pipe or a device for reading must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = errnoText("cannot open", path);
        return std::nullopt;
    }
    struct stat info {};
    // Directories, pipes and devices are refused before anything is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (error) *error = "'" + path + "' is not a regular file";
        return std::nullopt;
    }
    // The size from fstat is only a first check; the loop below and the parser guard against a
    // file that grows.
    if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
        ::close(fd);
        if (error)
            *error = "the file is " + std::to_string(info.st_size) + " bytes, more than the " +
                     std::to_string(kMaxFileBytes) + " bytes a preferences file may take";
        return std::nullopt;
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
            if (error) *error = errnoText("cannot read", path);
            return std::nullopt;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<size_t>(n));
        // Stops just past the cap instead of reading an unbounded file; dictionaryFromData then
        // refuses the oversized text.
        if (contents.size() > kMaxFileBytes) break; // it grew while being read; the parser refuses it
    }
    ::close(fd);
    // The descriptor is closed before parsing, so parse errors leak no descriptor.
    return dictionaryFromData(contents, error);
}

bool QVPropertyList::writeDictionaryAtomically(const json& dictionary, const std::string& path, std::string* error) {
    auto xml = xmlText(dictionary, error);
    if (!xml) return false;
    return writeDataAtomically(*xml, path, error);
}

bool QVPropertyList::writeDataAtomically(const std::string& data, const std::string& path, std::string* error) {
    std::string directory = ".";
    // The directory that holds the file: "/prefs" gives "/", a bare "prefs" gives ".", and
    // "a/b/prefs" gives "a/b".
    if (auto slash = path.rfind('/'); slash != std::string::npos) directory = slash == 0 ? "/" : path.substr(0, slash);
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the six X characters with a unique suffix and creates the file beside the
    // target, so the rename stays on one filesystem.
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errnoText("cannot create a temporary file beside", path);
        return false;
    }
    // A file that is replaced keeps who may read it.
    struct stat existing;
    // If the target already exists, its permission bits are copied to the temporary file before
    // the data goes in.
    if (::stat(path.c_str(), &existing) == 0) fchmod(fd, existing.st_mode & 07777);
    // fsync comes before the rename, so the new name never points at data that is not yet on disk.
    bool written = writeAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    // Saved because close may change errno before the message is built.
    int savedErrno = errno;
    // A failing close also counts as a failed write, but only when the write and fsync themselves
    // succeeded.
    if (::close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        errno = savedErrno;
        if (error) *error = errnoText("cannot write", temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    // rename replaces the target in one step, so readers see either the old file or the new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error) *error = errnoText("cannot replace", path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must reach the disk for the new file to survive a crash.
    int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing the directory is best effort: if it cannot be opened, the write still counts as
    // done.
    if (directoryFd >= 0) {
        fsync(directoryFd);
        ::close(directoryFd);
    }
    return true;
}

void QVPropertyList::removeStaleTemporaryFiles(const std::string& path) {
    // Splits the path into its directory and file name, the same way the writer does.
    std::string directory = ".", base = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return;
    // Exactly the names the writer makes: the file's name, a dot and six
    // characters of the temporary-file alphabet; nothing else is touched.
    auto ours = [&base](const std::string& name) {
        // The name must be the base name, a dot and six letters or digits: for "prefs.plist",
        // "prefs.plist.a1B2c3" matches and "prefs.plist.bak" does not.
        if (name.size() != base.size() + 7 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
            return false;
        for (size_t i = base.size() + 1; i < name.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
        return true;
    };
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (!ours(name)) continue;
        struct stat info {};
        std::string file = directory + "/" + name;
        // lstat does not follow links, so only regular files are removed, and symbolic links and
        // directories with a matching name are left alone.
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.c_str());
    }
    ::closedir(listing);
}
