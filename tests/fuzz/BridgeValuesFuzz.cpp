// The bridge's value handling on any input: the channel's framing and frame
// checks on any bytes, values read back exactly as written, and the
// conversion of page values by argument kind and back, which must keep texts
// whole and numbers as the script has them, the same on the quick path for
// arguments as on the general one.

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

qv::PageArgument argumentOf(qvbridge::Value value) {
    qv::PageArgument argument;
    if (value.isBoolean()) argument.type = qv::PageArgument::Type::Boolean, argument.boolean = value.boolean();
    else if (value.isNumber()) argument.type = qv::PageArgument::Type::Number, argument.number = value.number();
    else if (value.isText()) argument.type = qv::PageArgument::Type::Text, argument.text = value.text();
    else if (value.isArray()) argument.type = qv::PageArgument::Type::Other, argument.other = value.json();
    return argument;
}

void checkArgument(qvbridge::Value value) {
    json asJSON = value.json();
    checkConversion(asJSON);
    for (QVValueKind kind : kKinds)
        FUZZ_CHECK(QVConvertPageArgument(argumentOf(value), kind) == QVConvertPageValue(asJSON, kind),
                   "the quick conversion differs from the general one: " + asJSON.dump());
    // Written again from its JSON form, a value has the same bytes.
    std::string again;
    qvbridge::Writer writer(again);
    writer.json(asJSON);
    FUZZ_CHECK(again == value.bytes(), "a value did not read back as written: " + asJSON.dump());
}

void checkMessage(const qvbridge::Message& message) {
    // Written again, a message reads back the same.
    std::string again;
    qvbridge::Writer writer(again);
    writer.begin(message.kind, message.flags, message.id, message.wpid, message.gen, message.number, message.text);
    if (message.value.present()) writer.encoded(message.value.bytes());
    FUZZ_CHECK(writer.finish(), "a message that arrived could not be sent");
    FUZZ_CHECK(std::string_view(again).substr(qvbridge::kLengthBytes) == message.body, "a message changed on its way");
    if (!message.value.present()) return;
    if (!message.value.isArray()) return checkArgument(message.value);
    qvbridge::Value argument = message.value.first();
    for (uint32_t i = message.value.count(); i > 0; --i, argument = argument.next()) checkArgument(argument);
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
            while (auto body = decoder.next(broken)) {
                auto message = qvbridge::parse(*body);
                if (!message) return 0; // the application closes such a bridge
                checkMessage(*message);
            }
            if (broken) return 0;
        }
        return 0;
    }
    // A call's value as the channel carries it, after a call's head.
    std::string body;
    qvbridge::Writer writer(body);
    writer.begin(qvbridge::Kind::Call, 0, 1, 1, 1, 0, "log");
    body.append(bytes);
    auto message = qvbridge::parse(std::string_view(body).substr(qvbridge::kLengthBytes));
    if (message) checkMessage(*message);
    return 0;
}
