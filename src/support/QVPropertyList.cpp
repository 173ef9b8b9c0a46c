#include "support/QVPropertyList.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

namespace {

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

bool isPropertyListValue(const json& value) {
    switch (value.type()) {
    case json::value_t::object:
        for (const auto& member : value)
            if (!isPropertyListValue(member)) return false;
        return true;
    case json::value_t::array:
        for (const auto& element : value)
            if (!isPropertyListValue(element)) return false;
        return true;
    case json::value_t::string:
    case json::value_t::boolean:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return true;
    case json::value_t::number_float:
        return std::isfinite(value.get<double>()); // an XML property list has no spelling for these
    default:
        return false;
    }
}

plist_t toPlist(const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        plist_t dict = plist_new_dict();
        for (auto it = value.begin(); it != value.end(); ++it)
            plist_dict_set_item(dict, it.key().c_str(), toPlist(it.value()));
        return dict;
    }
    case json::value_t::array: {
        plist_t array = plist_new_array();
        for (const auto& element : value) plist_array_append_item(array, toPlist(element));
        return array;
    }
    case json::value_t::string:
        return plist_new_string(value.get_ref<const std::string&>().c_str());
    case json::value_t::boolean:
        return plist_new_bool(value.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
        // The library keeps integers in 64 unsigned bits and writes them signed.
        return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case json::value_t::number_unsigned: {
        uint64_t number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return plist_new_real(static_cast<double>(number)); // beyond what reads back as an integer
        return plist_new_uint(number);
    }
    default:
        return plist_new_real(value.get<double>());
    }
}

std::optional<json> toJSON(plist_t node, std::string* error) {
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        json object = json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto converted = toJSON(item, error);
            if (!converted) {
                std::free(key);
                std::free(iter);
                return std::nullopt;
            }
            object[key ? key : ""] = std::move(*converted);
            std::free(key);
        }
        std::free(iter);
        return object;
    }
    case PLIST_ARRAY: {
        json array = json::array();
        uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto converted = toJSON(plist_array_get_item(node, i), error);
            if (!converted) return std::nullopt;
            array.push_back(std::move(*converted));
        }
        return array;
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        json result = text ? std::string(text) : std::string();
        std::free(text);
        return result;
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return json(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return json(static_cast<int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return json(number);
    }
    default:
        if (error) *error = "the property list holds a value that JSON cannot carry (a date, data or uid)";
        return std::nullopt;
    }
}

std::string errnoText(const char* what, const std::string& path) {
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

bool QVPropertyList::isPropertyListDictionary(const json& value) {
    return value.is_object() && isPropertyListValue(value);
}

std::optional<std::string> QVPropertyList::xmlText(const json& dictionary, std::string* error) {
    if (!isPropertyListDictionary(dictionary)) {
        if (error) *error = "the value is not a property-list dictionary (it is not an object, or holds null)";
        return std::nullopt;
    }
    PlistPtr root(toPlist(dictionary));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    if (!xml) {
        if (error) *error = "the property-list writer produced nothing";
        return std::nullopt;
    }
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

std::optional<json> QVPropertyList::dictionaryFromData(const std::string& data, std::string* error) {
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        if (error) *error = "the file is too large for a property list";
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &parsed);
    PlistPtr root(parsed);
    if (!parsed) {
        if (error) *error = "the file is not a property list";
        return std::nullopt;
    }
    if (plist_get_node_type(parsed) != PLIST_DICT) {
        if (error) *error = "the property list is not a dictionary";
        return std::nullopt;
    }
    return toJSON(parsed, error);
}

std::optional<json> QVPropertyList::readDictionary(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = errnoText("cannot open", path);
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        if (error) *error = errnoText("cannot read", path);
        return std::nullopt;
    }
    return dictionaryFromData(contents.str(), error);
}

bool QVPropertyList::writeDictionaryAtomically(const json& dictionary, const std::string& path, std::string* error) {
    auto xml = xmlText(dictionary, error);
    if (!xml) return false;

    std::string directory = ".";
    if (auto slash = path.rfind('/'); slash != std::string::npos) directory = slash == 0 ? "/" : path.substr(0, slash);
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        if (error) *error = errnoText("cannot create a temporary file beside", path);
        return false;
    }
    bool written = writeAll(fd, xml->data(), xml->size()) && fsync(fd) == 0;
    int savedErrno = errno;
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
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error) *error = errnoText("cannot replace", path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must reach the disk for the new file to survive a crash.
    int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (directoryFd >= 0) {
        fsync(directoryFd);
        ::close(directoryFd);
    }
    return true;
}
