// Page loading: the loading indicator, the connection-error alert, and what
// the document answers the web view about the page.
#include <cctype>

#include "document/QVPollDocument.h"
#include "platform/Platform.h"
#include "support/QVJSON.h"
#include "support/QVLogger.h"
#include "window/QVPanel.h"

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string describe(const qv::WebLoadError& error) {
    return QVFormat("Error Domain=%s Code=%ld \"%s\"", error.domain.c_str(), error.code,
                    error.localizedDescription.c_str());
}

// The scheme of a URL text, or none when the text is no URL: a scheme, a
// colon and something after it, with no blanks or control characters.
std::optional<std::string> schemeOf(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    return lower(text.substr(0, colon));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A header name of a mail link as the mail client reads it: percent-decoded,
// blanks around it dropped, in lower case.
std::string mailHeaderName(const std::string& field) {
    std::string name = field.substr(0, field.find('='));
    std::string decoded;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]));
            i += 2;
        } else {
            decoded += name[i];
        }
    }
    size_t begin = decoded.find_first_not_of(" \t");
    size_t end = decoded.find_last_not_of(" \t");
    return begin == std::string::npos ? "" : lower(decoded.substr(begin, end - begin + 1));
}

// Some mail clients attach the local file that a mail link's "attach" or
// "attachment" header names to the new message: a page could have a file of
// the user's sent off. The link opens without those headers.
std::string withoutAttachmentHeaders(const std::string& url, bool* dropped) {
    *dropped = false;
    size_t question = url.find('?');
    if (question == std::string::npos) return url;
    std::string kept = url.substr(0, question);
    std::string query = url.substr(question + 1);
    const char* separator = "?";
    size_t start = 0;
    for (;;) {
        size_t end = query.find('&', start);
        std::string field = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Clients that also split at ";" must not find one either.
        bool attaches = false;
        for (size_t part = 0; part != std::string::npos && !attaches;) {
            size_t next = field.find(';', part);
            std::string name = mailHeaderName(field.substr(part, next == std::string::npos ? std::string::npos : next - part));
            attaches = name == "attach" || name == "attachment";
            part = next == std::string::npos ? next : next + 1;
        }
        if (attaches) {
            *dropped = true;
        } else if (!field.empty()) {
            kept += separator;
            kept += field;
            separator = "&";
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return kept;
}

} // namespace

bool QVPollDocument::logJavaScriptString(const Text& message) {
    QV_LOG_INFO("JSLog - %s", message ? QVLogExcerpt(*message).c_str() : "(null)");
    return true;
}

void QVPollDocument::openUrlExternally(const Text& url) {
    if (!url) return;
    auto scheme = schemeOf(*url);
    if (!scheme) return; // not a URL: nothing to open
    // The desktop's opener would also run local files and custom handlers;
    // the page may only send the user to the web or to mail.
    bool web = (*scheme == "http" || *scheme == "https") && url->compare(scheme->size(), 3, "://") == 0;
    if (!web && *scheme != "mailto") {
        QV_LOG_INFO("Refusing to open a %s: URL externally; only web and mail addresses are opened", QVLogExcerpt(*scheme, 64).c_str());
        return;
    }
    std::string target = *url;
    if (*scheme == "mailto") {
        bool dropped = false;
        target = withoutAttachmentHeaders(*url, &dropped);
        if (dropped) QV_LOG_INFO("Opening a mail link without its attachment headers; no local file is attached");
    }
    if (!qv::platform().urlOpener().openURL(target))
        QV_LOG_ERROR("The desktop could not open %s", QVLogExcerpt(target, 200).c_str());
}

bool QVPollDocument::shouldChangeSelectedRange(const qv::WebSelectionProposal& proposal) {
    if (webViewDebuggingEnabled_) return true;
    return proposal.hasRange && proposal.startsAndEndsInOneContainer && proposal.containerIsContentEditable;
}

uint32_t QVPollDocument::dragSourceActionMask() {
    return webViewDebuggingEnabled_ ? (qv::QVDragSourceActionAny & ~qv::QVDragSourceActionLink) : 0u;
}

bool QVPollDocument::allowsAnyHTTPSCertificateForHost(const std::string& host) {
    // Certificates are checked for every host unless a setting names the
    // suffix of hosts (a staging service, say) whose certificates are not.
    auto setting = qv::platform().environment().get("QV_ACCEPT_INVALID_CERTIFICATES_HOST_SUFFIX");
    if (!setting) return false;
    std::string suffix = lower(*setting);
    while (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
    std::string name = lower(host);
    if (suffix.empty() || name.empty()) return false;
    // Whole labels only: "staging.example" covers "a.staging.example", not "evilstaging.example".
    bool matches = name == suffix ||
                   (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                    name[name.size() - suffix.size() - 1] == '.');
    if (matches) QV_LOG_INFO("Accepting an invalid certificate for %s (host suffix %s)", host.c_str(), suffix.c_str());
    return matches;
}

void QVPollDocument::didStartProvisionalLoad(const qv::WebFrame&) {
    if (showSpinner_ && loadingIndicator_) loadingIndicator_->startAnimation();
}

void QVPollDocument::didFinishLoad(const qv::WebFrame&) {
    if (loadingIndicator_) loadingIndicator_->stopAnimation();
    auto status = webView_ ? webView_->mainFrameHTTPStatus() : std::nullopt;
    // A page without an HTTP status (not loaded over HTTP) counts as arrived.
    if (status.value_or(0) < 400) {
        showSpinner_ = false;
        return;
    }
    QV_LOG_DEBUG("HTTP Error: status %d for %s", *status, QVLogExcerpt(webView_->mainFrameURL(), 200).c_str());
    showConnectionError({"Quorvia", *status, QVFormat("Error loading from server. Status code %d.", *status), false});
}

void QVPollDocument::didFailLoad(const qv::WebLoadError& error, const qv::WebFrame&) {
    QV_LOG_DEBUG("failloadwitherror: %s", describe(error).c_str());
    showConnectionError(error);
}

void QVPollDocument::didFailProvisionalLoad(const qv::WebLoadError& error, const qv::WebFrame&) {
    // A newer load of the same frame cancels the older one: nothing failed.
    if (error.isCancellation || error.code == -999) return;
    QV_LOG_DEBUG("failprovisionalloadwitherror: %s", describe(error).c_str());
    showConnectionError(error);
}

void QVPollDocument::showConnectionError(const qv::WebLoadError& error) {
    if (!panel_) return;
    qv::AlertRequest request{"Connection error", error.localizedDescription, {"Retry", "Cancel"}, false};
    std::weak_ptr<QVPollDocument> weak = weak_from_this();
    qv::platform().alerts().beginSheet(panel_->window(), request, [weak](qv::AlertResponse response) {
        if (auto document = weak.lock()) document->alertEnded(response.button);
    });
}

void QVPollDocument::alertEnded(size_t button) {
    if (button == 0) loadAppURL();
    else if (button == 1) close();
}
