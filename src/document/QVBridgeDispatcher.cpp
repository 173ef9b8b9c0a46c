/*
 * Converts values between the page's script values and the native bridge kinds, and dispatches
 * page calls by name to the poll document's operations. A call finds its row in the page-name
 * table and converts each argument by the kind the row declares. It then runs the invoker cached
 * for that row's operation identity and turns the answer back by the row's result kind.
 * callFromPage does this on whole PageValues and returns one, while answerPageCall works on
 * arguments as the web process delivers them and writes into a PageResult. Number, text and truth
 * conversions follow script rules, and an answer of the wrong kind is logged and replaced by that
 * kind's default.
 */
#include "document/QVBridgeDispatcher.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "document/QVPollDocument.h"
#include "support/QVLogger.h"

using qv::PageValue;

namespace {

// Only these six ASCII characters count as blanks when text is trimmed.
bool isScriptSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A script's number-to-text: integral values without a fraction, others in
// the shortest form that reads back.
std::string numberText(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    // Integral values below 1e21 print in full with no fraction or exponent, so 1e20 gives
    // 100000000000000000000.
    if (number == std::trunc(number) && std::fabs(number) < 1e21) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", number);
        // Only negative zero can print a leading minus with a zero value here; its script text is
        // 0.
        return text[0] == '-' && number == 0 ? std::string("0") : std::string(text);
    }
    // Tries 1 to 17 significant digits and keeps the first that strtod reads back exactly: 0.1
    // stops at 1 digit, while 1.0/3 needs 16.
    for (int precision = 1; precision <= 17; ++precision) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*g", precision, number);
        if (std::strtod(text, nullptr) == number) return text;
    }
    return PageValue(number).dump();
}

// Script text of a page value: true gives "true" and an object gives "[object Object]". An array
// gives its elements joined by commas, so [1,null,"a"] gives "1,,a" and [[1,2],3] gives "1,2,3".
std::string scriptText(const PageValue& value) {
    switch (value.type()) {
    case PageValue::value_t::string:
        return value.get<std::string>();
    case PageValue::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case PageValue::value_t::number_integer:
    case PageValue::value_t::number_unsigned:
    case PageValue::value_t::number_float:
        return numberText(value.get<double>());
    case PageValue::value_t::array: {
        std::string joined;
        bool first = true;
        for (const auto& element : value) {
            if (!first) joined += ',';
            first = false;
            if (!element.is_null()) joined += scriptText(element);
        }
        return joined;
    }
    case PageValue::value_t::object:
        return "[object Object]";
    // Null and any other type not listed above give "null".
    default:
        return "null";
    }
}

// A script's text-to-number: blanks around, empty is 0, decimal or
// prefixed integer literals, Infinity; anything else is not a number.
double textNumber(const std::string& text) {
    // Trims script blanks from both ends first, so "  42\n" reads as 42 and a string of blanks
    // reads as 0.
    size_t begin = 0, end = text.size();
    while (begin < end && isScriptSpace(text[begin])) ++begin;
    while (end > begin && isScriptSpace(text[end - 1])) --end;
    std::string body = text.substr(begin, end - begin);
    if (body.empty()) return 0;
    // The prefixed form needs at least one digit after the two-character prefix and takes no sign:
    // "0x1F" gives 31, while "0x" alone goes on to the decimal path and ends as NaN.
    if (body.size() > 2 && body[0] == '0') {
        int base = 0;
        char prefix = static_cast<char>(std::tolower(static_cast<unsigned char>(body[1])));
        if (prefix == 'x') base = 16;
        if (prefix == 'o') base = 8;
        if (prefix == 'b') base = 2;
        if (base) {
            double number = 0;
            for (size_t i = 2; i < body.size(); ++i) {
                // Letters count from 10; any other character gets 99, which is at or above every
                // base, so it fails the check below.
                int digit = std::isdigit(static_cast<unsigned char>(body[i]))
                                ? body[i] - '0'
                                : (std::isalpha(static_cast<unsigned char>(body[i]))
                                       ? std::tolower(static_cast<unsigned char>(body[i])) - 'a' + 10
                                       : 99);
                // A digit too large for the base rejects the whole text: "0b102" and "0o8" are
                // NaN.
                if (digit >= base) return std::numeric_limits<double>::quiet_NaN();
                number = number * base + digit;
            }
            return number;
        }
    }
    std::string unsignedBody = body;
    double sign = 1;
    // A sign is accepted only on the decimal and Infinity forms: "-0x10" keeps its prefix once the
    // sign is removed, reads one zero digit, stops at x and becomes NaN.
    if (unsignedBody[0] == '+' || unsignedBody[0] == '-') {
        if (unsignedBody[0] == '-') sign = -1;
        unsignedBody.erase(0, 1);
    }
    // Matches exactly, so "+Infinity" and "-Infinity" work and "infinity" is NaN.
    if (unsignedBody == "Infinity") return sign * std::numeric_limits<double>::infinity();
    // A decimal literal: digits, an optional fraction and an optional exponent, nothing else.
    size_t i = 0, digits = 0;
    while (i < unsignedBody.size() && std::isdigit(static_cast<unsigned char>(unsignedBody[i]))) ++i, ++digits;
    if (i < unsignedBody.size() && unsignedBody[i] == '.') {
        ++i;
        while (i < unsignedBody.size() && std::isdigit(static_cast<unsigned char>(unsignedBody[i]))) ++i, ++digits;
    }
    // At least one digit on either side of the point is needed: ".5" gives 0.5 and "5." gives 5,
    // while "." and a lone "-" are NaN.
    if (digits == 0) return std::numeric_limits<double>::quiet_NaN();
    if (i < unsignedBody.size() && (unsignedBody[i] == 'e' || unsignedBody[i] == 'E')) {
        ++i;
        if (i < unsignedBody.size() && (unsignedBody[i] == '+' || unsignedBody[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < unsignedBody.size() && std::isdigit(static_cast<unsigned char>(unsignedBody[i])))
            ++i, ++exponentDigits;
        // An exponent marker must be followed by digits, so "1e" and "1e+" are NaN.
        if (exponentDigits == 0) return std::numeric_limits<double>::quiet_NaN();
    }
    // Any leftover character, as in "12px", makes the whole text NaN.
    if (i != unsignedBody.size()) return std::numeric_limits<double>::quiet_NaN();
    // strtod sees only text already checked to be a complete decimal literal.
    return sign * std::strtod(unsignedBody.c_str(), nullptr);
}

// Script number of a page value: booleans give 1 or 0, null gives 0, and texts go through
// textNumber. An array goes through its text, so [] gives 0, [7] gives 7 and [1,2] gives NaN;
// objects give NaN.
double scriptNumber(const PageValue& value) {
    switch (value.type()) {
    case PageValue::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case PageValue::value_t::number_integer:
    case PageValue::value_t::number_unsigned:
    case PageValue::value_t::number_float:
        return value.get<double>();
    case PageValue::value_t::string:
        return textNumber(value.get<std::string>());
    case PageValue::value_t::array:
        return textNumber(scriptText(value));
    case PageValue::value_t::null:
        return 0;
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

// The script's ToUint32: truncate toward zero, then wrap modulo 2^32.
uint32_t wrapToUint32(double number) {
    // NaN and both infinities wrap to 0.
    if (!std::isfinite(number)) return 0;
    double truncated = std::trunc(number);
    // fmod keeps the sign of the dividend, so negatives are lifted by 2^32: -1 becomes 4294967295,
    // and 4294967297.9 truncates and wraps to 1.
    double wrapped = std::fmod(truncated, 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}

// Script truth of a page value: false for false, 0, NaN, the empty text and null; "0", empty
// arrays and objects count as true.
bool scriptTruth(const PageValue& value) {
    switch (value.type()) {
    case PageValue::value_t::boolean:
        return value.get<bool>();
    case PageValue::value_t::number_integer:
    case PageValue::value_t::number_unsigned:
    case PageValue::value_t::number_float: {
        double number = value.get<double>();
        return number != 0 && !std::isnan(number);
    }
    case PageValue::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case PageValue::value_t::null:
        return false;
    default:
        return true;
    }
}

// Names a kind for the mismatch log message only.
const char* kindName(QVValueKind kind) {
    switch (kind) {
    case QVValueKind::None: return "none";
    case QVValueKind::Text: return "text";
    case QVValueKind::Boolean: return "boolean";
    case QVValueKind::Integer: return "integer";
    case QVValueKind::UnsignedInteger: return "unsigned integer";
    case QVValueKind::TextList: return "list of texts";
    }
    return "unknown";
}

} // namespace

// An operation's name, followed by its overload in parentheses when it has one, so operation
// "show" with overload "text" gives "show (text)"; this is the key into the operations map.
std::string QVOperationIdentity(const QVPageOperation& row) {
    std::string identity(row.operation);
    if (!row.overload.empty()) identity += " (" + std::string(row.overload) + ")";
    return identity;
}

QVBridgeValue QVConvertPageValue(const PageValue& value, QVValueKind kind) {
    switch (kind) {
    case QVValueKind::None:
        return std::monostate{};
    case QVValueKind::Text:
        // Only null gives no text; any other value, an object included, gives its script text.
        if (value.is_null()) return std::optional<std::string>();
        return std::optional<std::string>(scriptText(value));
    case QVValueKind::Boolean:
        return scriptTruth(value);
    case QVValueKind::Integer:
        // The wrapped 32-bit pattern is reinterpreted as signed: 3e9 wraps to 3000000000 and reads
        // as -1294967296, and -1 stays -1.
        return static_cast<int32_t>(wrapToUint32(scriptNumber(value)));
    case QVValueKind::UnsignedInteger:
        return wrapToUint32(scriptNumber(value));
    case QVValueKind::TextList: {
        std::vector<std::string> texts;
        // A value that is not an array gives an empty list, and null elements become empty texts.
        if (value.is_array())
            for (const auto& element : value) texts.push_back(element.is_null() ? std::string() : scriptText(element));
        return texts;
    }
    }
    return std::monostate{};
}

// Falls back to QVConvertPageValue whenever the argument's type has no direct case for the kind,
// and always for text lists.
QVBridgeValue QVConvertPageArgument(const qv::PageArgument& argument, QVValueKind kind) {
    using Type = qv::PageArgument::Type;
    // What the web process sends for each kind converts without a PageValue;
    // anything else goes the general way, to the same result.
    switch (kind) {
    case QVValueKind::None:
        return std::monostate{};
    case QVValueKind::Text:
        if (argument.type == Type::Text) return std::optional<std::string>(std::string(argument.text));
        if (argument.type == Type::Null) return std::optional<std::string>();
        break;
    case QVValueKind::Boolean:
        if (argument.type == Type::Boolean) return argument.boolean;
        break;
    case QVValueKind::Integer:
        if (argument.type == Type::Number) return static_cast<int32_t>(wrapToUint32(argument.number));
        break;
    case QVValueKind::UnsignedInteger:
        if (argument.type == Type::Number) return wrapToUint32(argument.number);
        break;
    case QVValueKind::TextList:
        break;
    }
    // An Other argument already carries its value; any other type is turned into a PageValue
    // through pageValue().
    if (argument.type == Type::Other) return QVConvertPageValue(argument.other, kind);
    return QVConvertPageValue(argument.pageValue(), kind);
}

// Writes directly when the value holds the alternative matching the kind; any other alternative
// reaches the last line, which logs and writes the kind's default.
void QVWritePageResult(const QVBridgeValue& value, QVValueKind kind, qv::PageResult& result) {
    switch (kind) {
    case QVValueKind::None:
        return result.null();
    case QVValueKind::Text:
        // An empty optional writes null rather than an empty text.
        if (auto text = std::get_if<std::optional<std::string>>(&value)) return *text ? result.text(**text) : result.null();
        break;
    case QVValueKind::Boolean:
        if (auto flag = std::get_if<bool>(&value)) return result.boolean(*flag);
        break;
    case QVValueKind::Integer:
        if (auto number = std::get_if<int32_t>(&value)) return result.number(*number);
        break;
    case QVValueKind::UnsignedInteger:
        if (auto number = std::get_if<uint32_t>(&value)) return result.number(*number);
        break;
    case QVValueKind::TextList:
        if (auto texts = std::get_if<std::vector<std::string>>(&value)) return result.textList(*texts);
        break;
    }
    result.value(QVPageValueForResult(value, kind)); // logs the mismatch and answers the default
}

// None has no value to give and answers monostate.
QVBridgeValue QVDefaultBridgeValue(QVValueKind kind) {
    switch (kind) {
    case QVValueKind::Text: return std::optional<std::string>();
    case QVValueKind::Boolean: return false;
    case QVValueKind::Integer: return int32_t{0};
    case QVValueKind::UnsignedInteger: return uint32_t{0};
    case QVValueKind::TextList: return std::vector<std::string>();
    case QVValueKind::None: break;
    }
    return std::monostate{};
}

// Builds the PageValue a result kind expects; an empty text becomes null, and None is always null.
PageValue QVPageValueForResult(const QVBridgeValue& value, QVValueKind kind) {
    switch (kind) {
    case QVValueKind::None:
        return nullptr;
    case QVValueKind::Text:
        if (auto text = std::get_if<std::optional<std::string>>(&value)) return *text ? PageValue(**text) : PageValue();
        break;
    case QVValueKind::Boolean:
        if (auto flag = std::get_if<bool>(&value)) return *flag;
        break;
    case QVValueKind::Integer:
        if (auto number = std::get_if<int32_t>(&value)) return *number;
        break;
    case QVValueKind::UnsignedInteger:
        if (auto number = std::get_if<uint32_t>(&value)) return *number;
        break;
    case QVValueKind::TextList:
        if (auto texts = std::get_if<std::vector<std::string>>(&value)) return *texts;
        break;
    }
    QV_LOG_ERROR("Bridge operation answered a value that is not a %s", kindName(kind));
    // The default always holds the alternative its kind expects, so this call returns without
    // recursing again.
    return QVPageValueForResult(QVDefaultBridgeValue(kind), kind);
}

// Returns a reference to a static empty optional when the index is past the end or holds another
// alternative, so the reference outlives the call either way.
const std::optional<std::string>& QVBridgeArguments::text(size_t index) const {
    static const std::optional<std::string> none;
    if (index < values_.size())
        if (auto text = std::get_if<std::optional<std::string>>(&values_[index])) return *text;
    return none;
}

bool QVBridgeArguments::boolean(size_t index) const {
    if (index < values_.size())
        if (auto flag = std::get_if<bool>(&values_[index])) return *flag;
    return false;
}

// Like the other accessors, a missing or mismatched argument reads as 0 rather than failing.
int32_t QVBridgeArguments::integer(size_t index) const {
    if (index < values_.size())
        if (auto number = std::get_if<int32_t>(&values_[index])) return *number;
    return 0;
}

uint32_t QVBridgeArguments::unsignedInteger(size_t index) const {
    if (index < values_.size())
        if (auto number = std::get_if<uint32_t>(&values_[index])) return *number;
    return 0;
}

// Returns a copy of the list, unlike text, which hands out a reference.
std::vector<std::string> QVBridgeArguments::textList(size_t index) const {
    if (index < values_.size())
        if (auto texts = std::get_if<std::vector<std::string>>(&values_[index])) return *texts;
    return {};
}

// The document is held weakly, so the dispatcher never keeps it alive; the operations map is held
// by reference and must outlive the dispatcher.
QVBridgeDispatcher::QVBridgeDispatcher(std::weak_ptr<QVPollDocument> document, const QVBridgeOperations& operations)
    : document_(std::move(document)), operations_(operations) {}

// Page names in table order, one per row.
std::vector<std::string> QVBridgeDispatcher::publishedNames() const {
    std::vector<std::string> names;
    names.reserve(QVPageOperationCount);
    for (const auto& row : QVPageNameTable()) names.emplace_back(row.pageName);
    return names;
}

std::optional<QVBridgeValue> QVBridgeDispatcher::invoke(const QVPageOperation& row,
                                                       std::span<const QVBridgeValue> arguments) {
    // Calls made after the document has gone answer nothing, and the caller substitutes the result
    // kind's default.
    auto document = document_.lock();
    if (!document) {
        QV_LOG_DEBUG("Page call of \"%.*s\" after its document closed", static_cast<int>(row.pageName.size()),
                     row.pageName.data());
        return std::nullopt;
    }
    // The cache is filled on the first call that has a live document, against the operations map
    // as it stands then.
    if (invokers_.empty()) {
        // Looked up once per row, not by a built name on every call.
        invokers_.resize(QVPageOperationCount, nullptr);
        for (size_t i = 0; i < QVPageOperationCount; ++i) {
            auto found = operations_.find(QVOperationIdentity(QVPageNameTable()[i]));
            // Pointers to unordered_map elements stay valid across later insertions, so the cached
            // pointers hold as long as no element is erased.
            if (found != operations_.end()) invokers_[i] = &found->second;
        }
    }
    // The row must be an element of QVPageNameTable(), since its offset in that table is the cache
    // index.
    const QVBridgeInvoker* invoker = invokers_[static_cast<size_t>(&row - QVPageNameTable().data())];
    if (!invoker) {
        QV_LOG_DEBUG("Operation %s of \"%.*s\" is not available yet", QVOperationIdentity(row).c_str(),
                     static_cast<int>(row.pageName.size()), row.pageName.data());
        return std::nullopt;
    }
    // The invoker reads its arguments through a span over the caller's array, valid only during
    // this call.
    return (*invoker)(*document, QVBridgeArguments(arguments));
}

PageValue QVBridgeDispatcher::callFromPage(const std::string& pageName, const std::vector<PageValue>& arguments) {
    const QVPageOperation* row = QVPageOperationNamed(pageName);
    if (!row) return nullptr; // not published: the page sees no such function
    // Only the first argumentCount slots are filled and passed on; the rest stay monostate.
    std::array<QVBridgeValue, QVMaxPageArguments> converted;
    static const PageValue missing; // a missing argument reads as undefined
    // Arguments beyond the row's count are ignored, and missing ones are converted from the
    // default-constructed value.
    for (size_t i = 0; i < row->argumentCount; ++i)
        converted[i] = QVConvertPageValue(i < arguments.size() ? arguments[i] : missing, row->arguments[i]);
    auto result = invoke(*row, std::span<const QVBridgeValue>(converted.data(), row->argumentCount));
    // A call with no document or no operation still answers, with the result kind's default.
    return QVPageValueForResult(result ? *result : QVDefaultBridgeValue(row->result), row->result);
}

void QVBridgeDispatcher::answerPageCall(std::string_view pageName, std::span<const qv::PageArgument> arguments,
                                        qv::PageResult& result) {
    const QVPageOperation* row = QVPageOperationNamed(pageName);
    if (!row) return result.null(); // not published: the page sees no such function
    std::array<QVBridgeValue, QVMaxPageArguments> converted; // no list to allocate on every call
    static const qv::PageArgument missing; // a missing argument reads as undefined
    for (size_t i = 0; i < row->argumentCount; ++i)
        converted[i] = QVConvertPageArgument(i < arguments.size() ? arguments[i] : missing, row->arguments[i]);
    auto value = invoke(*row, std::span<const QVBridgeValue>(converted.data(), row->argumentCount));
    // Not "value ? *value : default": that would copy the answer, text and all.
    if (value) QVWritePageResult(*value, row->result, result);
    else QVWritePageResult(QVDefaultBridgeValue(row->result), row->result, result);
}
