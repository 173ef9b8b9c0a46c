#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/View.h"

namespace qv {

class Window;

// A value as the page's script has it: a string, number, boolean, null
// (also for undefined) or an array of such values.
using PageValue = nlohmann::json;

// One argument of a page call as it arrives from the page: the common
// values without building a PageValue, anything else (an array) as one.
struct PageArgument {
    enum class Type : uint8_t { Null, Boolean, Number, Text, Other };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string_view text; // the text lives as long as the call
    PageValue other;

    PageValue pageValue() const {
        switch (type) {
        case Type::Boolean: return boolean;
        case Type::Number: return number;
        case Type::Text: return std::string(text);
        case Type::Other: return other;
        case Type::Null: break;
        }
        return nullptr;
    }
};

// Takes the value a page call answers, written as it is made.
class PageResult {
public:
    virtual ~PageResult() = default;
    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void number(double value) = 0;
    virtual void text(std::string_view value) = 0;
    virtual void textList(const std::vector<std::string>& texts) = 0;
    virtual void value(const PageValue& value) = 0;
};

// A native object published in the page: the page sees one function per
// published name and calls it synchronously.
class ScriptBridgeObject {
public:
    virtual ~ScriptBridgeObject() = default;
    virtual std::vector<std::string> publishedNames() const = 0;
    // A page call of one of the published names with the page's arguments;
    // returns the value the page receives.
    virtual PageValue callFromPage(const std::string& pageName, const std::vector<PageValue>& arguments) = 0;
    // The same call for a caller that has the arguments in wire form and
    // writes the answer straight out; an object that can skip the PageValues
    // (every call of the page goes this way) overrides it.
    virtual void answerPageCall(std::string_view pageName, std::span<const PageArgument> arguments,
                                PageResult& result) {
        std::vector<PageValue> values;
        values.reserve(arguments.size());
        for (const auto& argument : arguments) values.push_back(argument.pageValue());
        result.value(callFromPage(std::string(pageName), values));
    }
};

// The script window object of one page.
class ScriptObject {
public:
    virtual ~ScriptObject() = default;
    // Defines a property of the window object whose value is the native object.
    virtual void setValue(const std::string& key, std::shared_ptr<ScriptBridgeObject> object) = 0;
    // Runs a script text in the page's global context. The result and any
    // script error stay in the page.
    virtual void evaluateWebScript(const std::string& script) = 0;
    // Calls the window's function of that name with the arguments in order;
    // nothing runs when there is no such function.
    virtual void callWebScriptMethod(const std::string& name, const std::vector<PageValue>& arguments) = 0;
};

struct WebFrame {
    bool isMainFrame = true;
    std::string url;
};

struct WebLoadError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    bool isCancellation = false; // a load cancelled by a newer one or by the user
};

// What the web view tells its frame-load delegate, on the main thread.
class WebViewFrameLoadDelegate {
public:
    virtual ~WebViewFrameLoadDelegate() = default;
    virtual void didStartProvisionalLoad(const WebFrame&) {}
    virtual void didFailProvisionalLoad(const WebLoadError&, const WebFrame&) {}
    virtual void didFailLoad(const WebLoadError&, const WebFrame&) {}
    virtual void didFinishLoad(const WebFrame&) {}
    // A frame has a new script window object for a new page.
    virtual void didClearWindowObject(const std::shared_ptr<ScriptObject>&, const WebFrame&) {}
};

// A selection the user is about to make in the page.
struct WebSelectionProposal {
    bool hasRange = false;            // false when the selection is being removed
    bool startsAndEndsInOneContainer = false;
    bool containerIsContentEditable = false;
};

// What the web view asks its editing delegate, on the main thread.
class WebViewEditingDelegate {
public:
    virtual ~WebViewEditingDelegate() = default;
    virtual bool shouldChangeSelectedRange(const WebSelectionProposal&) = 0;
};

// Drag sources a page may start, as mask bits.
enum QVDragSourceAction : uint32_t {
    QVDragSourceActionDHTML = 1,
    QVDragSourceActionImage = 2,
    QVDragSourceActionLink = 4,
    QVDragSourceActionSelection = 8,
    QVDragSourceActionAny = 0xffffffffu,
};

// What the web view asks its user-interface delegate, on the main thread.
class WebViewUIDelegate {
public:
    virtual ~WebViewUIDelegate() = default;
    virtual bool shouldShowContextMenu() = 0;
    virtual uint32_t dragSourceActionMask() = 0;
    // Whether a certificate that does not validate is accepted for the host.
    virtual bool allowsAnyHTTPSCertificateForHost(const std::string& host) = 0;
};

// The view that shows the page.
class WebView : public View {
public:
    using View::View;

    // Starts loading the URL text in the main frame.
    virtual void setMainFrameURL(const std::string& url) = 0;
    virtual std::string mainFrameURL() const = 0;
    // The HTTP status of the main frame's current response, or none.
    virtual std::optional<int> mainFrameHTTPStatus() const = 0;

    // The laid-out page's full height (its document view's frame), 0 when no
    // document is loaded.
    virtual float contentHeight() const = 0;

    // Appended to the user-agent text of every request.
    virtual void setApplicationNameForUserAgent(const std::string& name) = 0;
    virtual std::string applicationNameForUserAgent() const = 0;
    // Whether the web inspector is offered.
    virtual void setDeveloperExtrasEnabled(bool enabled) = 0;
    virtual bool developerExtrasEnabled() const = 0;

    // The script window object of the main frame's current page, or none
    // before the first page has one.
    virtual std::shared_ptr<ScriptObject> windowScriptObject() = 0;

    virtual void setDrawsBackground(bool draws) = 0;
    virtual bool drawsBackground() const = 0;
    virtual void setAllowsScrolling(bool allows) = 0;
    virtual bool allowsScrolling() const = 0;
    virtual void setShouldUpdateWhileOffscreen(bool update) = 0;
    virtual bool shouldUpdateWhileOffscreen() const = 0;
    // Loads the current page again.
    virtual void reload() = 0;
    // Whether the user may edit the page's content as a document.
    virtual void setEditable(bool editable) = 0;
    virtual bool isEditable() const = 0;
    // The window the web view belongs to while it is out of one (none clears it).
    virtual void setHostWindow(Window* window) = 0;
    virtual Window* hostWindow() const = 0;

    void setFrameLoadDelegate(WebViewFrameLoadDelegate* delegate) { frameLoadDelegate_ = delegate; }
    WebViewFrameLoadDelegate* frameLoadDelegate() const { return frameLoadDelegate_; }
    void setUIDelegate(WebViewUIDelegate* delegate) { uiDelegate_ = delegate; }
    WebViewUIDelegate* uiDelegate() const { return uiDelegate_; }
    void setEditingDelegate(WebViewEditingDelegate* delegate) { editingDelegate_ = delegate; }
    WebViewEditingDelegate* editingDelegate() const { return editingDelegate_; }

private:
    WebViewFrameLoadDelegate* frameLoadDelegate_ = nullptr;
    WebViewUIDelegate* uiDelegate_ = nullptr;
    WebViewEditingDelegate* editingDelegate_ = nullptr;
};

} // namespace qv
