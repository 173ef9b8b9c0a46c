#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "document/QVPageNameTable.h"
#include "platform/WebView.h"

class QVPollDocument;

// A value on the native side of the bridge, typed by its kind.
using QVBridgeValue =
    std::variant<std::monostate, std::optional<std::string>, bool, int32_t, uint32_t, std::vector<std::string>>;

// The most arguments a row of the page-name table has.
inline constexpr size_t QVMaxPageArguments = std::tuple_size_v<decltype(QVPageOperation::arguments)>;

// Arguments of one page call, converted by the kinds of its table row. They
// live in the caller for the length of the call.
class QVBridgeArguments {
public:
    explicit QVBridgeArguments(std::span<const QVBridgeValue> values) : values_(values) {}
    const std::optional<std::string>& text(size_t index) const;
    bool boolean(size_t index) const;
    int32_t integer(size_t index) const;
    uint32_t unsignedInteger(size_t index) const;
    std::vector<std::string> textList(size_t index) const;

private:
    std::span<const QVBridgeValue> values_;
};

using QVBridgeInvoker = std::function<QVBridgeValue(QVPollDocument&, const QVBridgeArguments&)>;

// The document's operations that the page can reach, by operation identity
// (the operation's name, and for operations that share a name the key kind
// that tells them apart).
using QVBridgeOperations = std::unordered_map<std::string, QVBridgeInvoker>;

std::string QVOperationIdentity(const QVPageOperation& row);

// Conversions as a script bridge makes them: a text from a string (none for
// null or undefined, other values by their script text), a boolean by script
// truth, integers by the script's 32-bit truncation and wrapping, a list of
// texts from an array.
QVBridgeValue QVConvertPageValue(const qv::PageValue& value, QVValueKind kind);
// The same conversion of an argument as it arrives, without a PageValue for
// the values the web process sends for each kind.
QVBridgeValue QVConvertPageArgument(const qv::PageArgument& argument, QVValueKind kind);
// The result written out as QVPageValueForResult makes it.
void QVWritePageResult(const QVBridgeValue& value, QVValueKind kind, qv::PageResult& result);
qv::PageValue QVPageValueForResult(const QVBridgeValue& value, QVValueKind kind);
// The value a page call of that result kind answers when it does nothing.
QVBridgeValue QVDefaultBridgeValue(QVValueKind kind);

// The object published to the page as "QVPollDocument": exactly the page
// names of the table, each reaching its document operation.
class QVBridgeDispatcher : public qv::ScriptBridgeObject {
public:
    QVBridgeDispatcher(std::weak_ptr<QVPollDocument> document, const QVBridgeOperations& operations);

    std::vector<std::string> publishedNames() const override;
    qv::PageValue callFromPage(const std::string& pageName, const std::vector<qv::PageValue>& arguments) override;
    void answerPageCall(std::string_view pageName, std::span<const qv::PageArgument> arguments,
                        qv::PageResult& result) override;

private:
    // The operation's result, or none when there is no document or no such operation yet.
    std::optional<QVBridgeValue> invoke(const QVPageOperation& row, std::span<const QVBridgeValue> arguments);

    std::weak_ptr<QVPollDocument> document_;
    const QVBridgeOperations& operations_;
    std::vector<const QVBridgeInvoker*> invokers_; // by table row, filled on the first call
};

// The poll document's operations that the page reaches, by operation identity.
const QVBridgeOperations& QVPollDocumentBridgeOperations();
