// The bridge's value handling on any input: the channel's framing and field
// readers on any bytes, and the conversion of page values by argument kind
// and back, which must keep texts whole and numbers as the script has them.

#include <cmath>
#include <variant>

#include "FuzzCheck.h"
#include "document/QVBridgeDispatcher.h"
#include "webext/BridgeProtocol.h"

using nlohmann::json;

namespace {

constexpr QVValueKind kKinds[] = {QVValueKind::None, QVValueKind::Text, QVValueKind::Boolean,
                                  QVValueKind::Integer, QVValueKind::UnsignedInteger, QVValueKind::TextList};

void checkConversion(const json& value) {
    for (QVValueKind kind : kKinds) {
        QVBridgeValue converted = QVConvertPageValue(value, kind);
        json back = QVPageValueForResult(converted, kind);
        switch (kind) {
        case QVValueKind::Text:
            if (value.is_string()) FUZZ_CHECK(back == value, "a text did not pass whole");
            if (value.is_null()) FUZZ_CHECK(back.is_null(), "null became a text");
            FUZZ_CHECK(back.is_string() || back.is_null(), "a text result is neither text nor null");
            break;
        case QVValueKind::Boolean:
            FUZZ_CHECK(back.is_boolean(), "a boolean result is no boolean");
            if (value.is_boolean()) FUZZ_CHECK(back == value, "a boolean changed");
            break;
        case QVValueKind::Integer:
        case QVValueKind::UnsignedInteger: {
            FUZZ_CHECK(back.is_number(), "a number result is no number");
            if (value.is_number()) {
                double number = value.get<double>();
                bool fits = kind == QVValueKind::Integer ? number >= -2147483648.0 && number <= 2147483647.0
                                                         : number >= 0 && number <= 4294967295.0;
                if (std::isfinite(number) && number == std::trunc(number) && fits)
                    FUZZ_CHECK(back.get<double>() == number, "an integer changed: " + value.dump());
            }
            break;
        }
        case QVValueKind::TextList:
            FUZZ_CHECK(back.is_array(), "a list result is no array");
            if (value.is_array()) {
                FUZZ_CHECK(back.size() == value.size(), "a list changed its length");
                for (size_t i = 0; i < value.size(); ++i)
                    if (value[i].is_string()) FUZZ_CHECK(back[i] == value[i], "a text in a list did not pass whole");
            }
            break;
        case QVValueKind::None:
            FUZZ_CHECK(back.is_null(), "no result became a value");
            break;
        }
    }
}

void checkMessage(const json& message) {
    (void)qvbridge::textField(message, "t");
    (void)qvbridge::unsignedField(message, "id");
    (void)qvbridge::flagField(message, "main");
    if (auto args = message.find("args"); args != message.end() && args->is_array())
        for (const auto& argument : *args) checkConversion(argument);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        // Bytes as they arrive on the channel, in pieces of a size the first byte picks.
        qvbridge::FrameDecoder decoder;
        size_t piece = 1 + (data[0] >> 1);
        for (size_t offset = 0; offset < bytes.size(); offset += piece) {
            decoder.append(bytes.data() + offset, std::min(piece, bytes.size() - offset));
            bool broken = false;
            while (auto message = decoder.next(broken)) checkMessage(*message);
            if (broken) return 0;
        }
        return 0;
    }
    // A page value as the channel carries it.
    if (!QVJSON::textNestsAtMost(bytes, qvbridge::kMaxNesting)) return 0;
    json value = json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return 0;
    checkConversion(value);
    if (value.is_object()) checkMessage(value);
    return 0;
}
