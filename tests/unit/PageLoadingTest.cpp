/*
 * Checks how a poll document reacts to loading its page and to the links and hosts the page
 * presents. The loading indicator starts for the first load and stops at the first load with
 * status below 400. An HTTP error or a failed load shows a Retry/Cancel sheet on the panel's
 * window, and Retry builds the URL again from the environment. External links open only for http,
 * https and mailto, and mail links lose their attachment headers. Long texts are cut in the log,
 * invalid certificates are accepted only for a configured host suffix, and debugging unlocks the
 * context menu and dragging. The fixture skips the automatic load and keeps the simulated
 * indicator.
 */
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "document/QVPollDocument.h"
#include "support/QVJSON.h"
#include "window/QVPanel.h"

using qv::AlertResponse;
using qv::WebLoadError;
using qv::sim::SimProgressIndicator;
using qv::sim::SimWebView;

class PageLoading : public PageFixture {
protected:
    PageLoading() : PageFixture(false) {} // each test loads its own page
    void SetUp() override {
        PageFixture::SetUp();
        spinner = static_cast<SimProgressIndicator*>(document->loadingIndicator().get());
    }
    // These are the alert sheets the simulated platform has shown so far, oldest first.
    const std::vector<qv::sim::SimAlerts::Sheet>& sheets() { return sim.simAlerts().shownSheets(); }

    SimProgressIndicator* spinner = nullptr;
};

TEST_F(PageLoading, TheIndicatorShowsUntilTheFirstGoodLoad) {
    // The first successful load started the indicator once and left it stopped. A later load with
    // status 200 does not start it again.
    webView->loadPage(document->appURL(), 200);
    EXPECT_EQ(spinner->startCount(), 1);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(document->showSpinner());
    webView->loadPage(document->appURL(), 200); // later loads show no indicator
    EXPECT_EQ(spinner->startCount(), 1);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(PageLoading, StatusBelow400CountsAsArrived) {
    // 399 is the highest status that still counts as a successful load.
    webView->loadPage(document->appURL(), 399);
    EXPECT_FALSE(document->showSpinner());
    EXPECT_TRUE(sheets().empty());
}

TEST_F(PageLoading, AnHTTPErrorShowsTheAlertAndRetryComposesTheURLAgain) {
    webView->loadPage(document->appURL(), 404);
    // After a 404, showSpinner stays true and no animation runs while the sheet is up.
    EXPECT_TRUE(document->showSpinner());
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(log.contains("[debug] HTTP Error: status 404 for http://127.0.0.1:8080/my/polls"));
    ASSERT_EQ(sheets().size(), 1u);
    const auto& sheet = sheets()[0];
    EXPECT_EQ(sheet.window, &document->panel()->window());
    EXPECT_EQ(sheet.request.messageText, "Connection error");
    EXPECT_EQ(sheet.request.informativeText, "Error loading from server. Status code 404.");
    EXPECT_EQ(sheet.request.buttons, (std::vector<std::string>{"Retry", "Cancel"}));

    // QV_APP_PATH is changed before Retry is answered, and the retried request uses /present. So
    // the URL is composed again when Retry is chosen, not reused from the first load.
    sim.simEnvironment().set("QV_APP_PATH", "/present");
    ASSERT_TRUE(sim.simAlerts().answerSheet(AlertResponse{0}));
    EXPECT_EQ(webView->requestedURLs().back(), "http://127.0.0.1:8080/present");
    webView->loadPage(webView->requestedURLs().back(), 200);
    EXPECT_EQ(spinner->startCount(), 2); // the retry showed the indicator again
    EXPECT_FALSE(document->showSpinner());
}

TEST_F(PageLoading, CancelClosesTheDocumentAndOtherAnswersDoNothing) {
    webView->loadPage(document->appURL(), 500);
    // An answer matching no button (size_t -1) leaves the document open and requests nothing.
    ASSERT_TRUE(sim.simAlerts().answerSheet(AlertResponse{static_cast<size_t>(-1)}));
    EXPECT_EQ(documents.documents().size(), 1u);
    size_t loads = webView->requestedURLs().size();

    webView->loadPage(document->appURL(), 500);
    // Button 1, Cancel, closes the document without a further request.
    ASSERT_TRUE(sim.simAlerts().answerSheet(AlertResponse{1}));
    EXPECT_TRUE(documents.documents().empty());
    EXPECT_EQ(webView->requestedURLs().size(), loads);
}

TEST_F(PageLoading, FailuresShowTheirOwnDescriptionButCancellationsNothing) {
    // The final flag selects the provisional failure path, as the log names show. The cancelled
    // error, marked by its fourth field, produces neither a sheet nor a log line.
    webView->failPage("http://127.0.0.1:8080/my/polls", WebLoadError{"WebKitNetworkError", 302, "Load cancelled", true}, true);
    EXPECT_TRUE(sheets().empty());
    EXPECT_FALSE(log.contains("failprovisionalloadwitherror"));

    webView->failPage("http://127.0.0.1:8080/my/polls",
                      WebLoadError{"g-io-error-quark", 39, "Could not connect: Connection refused", false}, true);
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0].request.informativeText, "Could not connect: Connection refused");
    EXPECT_TRUE(log.contains("[debug] failprovisionalloadwitherror: Error Domain=g-io-error-quark Code=39"));
    // A failed load shows the error's own description and leaves the indicator animating.
    EXPECT_TRUE(spinner->isAnimating()); // a failed load does not stop the indicator

    webView->failPage("http://127.0.0.1:8080/my/polls", WebLoadError{"soup", 7, "Connection reset %s %n", false}, false);
    ASSERT_EQ(sheets().size(), 2u);
    // Percent sequences in the description appear as written.
    EXPECT_EQ(sheets()[1].request.informativeText, "Connection reset %s %n"); // literal, never a format
    EXPECT_TRUE(log.contains("[debug] failloadwitherror: "));
}

TEST_F(PageLoading, AnAnswerAfterTheDocumentWentDoesNothing) {
    webView->loadPage(document->appURL(), 404);
    document->close();
    document.reset();
    sim.simRunLoop().runUntilIdle();
    // The sheet can still be answered after the document closed, but Retry then requests nothing
    // and no document comes back.
    EXPECT_TRUE(sim.simAlerts().answerSheet(AlertResponse{0}));
    EXPECT_TRUE(documents.documents().empty());
}

TEST_F(PageLoading, OnlyWebAndMailAddressesOpenExternally) {
    struct Case {
        std::optional<std::string> url;
        bool opened;
        bool refusalLogged;
    };
    // Schemes match without regard to case. Other schemes, and "http:" without "//", are refused
    // with an info line. Text with no scheme, text that fails to parse, an empty string or no
    // value is neither opened nor logged.
    const Case cases[] = {
        {"https://example.org/help", true, false},
        {"http://example.org", true, false},
        {"HTTPS://Example.org/", true, false},
        {"mailto:help@example.org", true, false},
        {"file:///etc/passwd", false, true},
        {"javascript:alert(1)", false, true},
        {"x-custom-handler:do-something", false, true},
        {"ftp://example.org/file", false, true},
        {"http:no-slashes", false, true},
        {"www.example.org", false, false},
        {"not a url", false, false},
        {"https://exa mple.org", false, false},
        {"", false, false},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        size_t before = sim.simURLOpener().opened().size();
        log.lines.clear();
        document->openUrlExternally(c.url);
        EXPECT_EQ(sim.simURLOpener().opened().size() - before, c.opened ? 1u : 0u) << c.url.value_or("(none)");
        EXPECT_EQ(log.contains("[info] Refusing to open"), c.refusalLogged) << c.url.value_or("(none)");
    }
    // When the desktop reports failure, an error line is logged.
    sim.simURLOpener().setSucceeds(false);
    document->openUrlExternally(std::string("https://example.org/"));
    EXPECT_TRUE(log.contains("[error] The desktop could not open https://example.org/"));
}

TEST_F(PageLoading, MailLinksOpenWithoutAttachmentHeaders) {
    struct Case {
        std::string url;
        std::string opened;
    };
    // Header names are compared after percent-decoding and trimming and without regard to case,
    // and both "&" and ";" separate headers. Only "attach" and "attachment" are dropped; values
    // and names that merely contain them stay. The info line is written only when the URL actually
    // changed.
    const Case cases[] = {
        {"mailto:a@example.org?subject=Hi&attach=/etc/passwd", "mailto:a@example.org?subject=Hi"},
        {"mailto:a@example.org?ATTACHMENT=%2Fhome%2Fu%2F.ssh%2Fid_rsa&body=x", "mailto:a@example.org?body=x"},
        {"mailto:a@example.org?%61ttach=/etc/passwd", "mailto:a@example.org"},
        {"mailto:a@example.org?subject=x;attach=/etc/passwd&cc=b@example.org", "mailto:a@example.org?cc=b@example.org"},
        {"MAILTO:?attach=a&Attachment=b&%20attach%09=c", "MAILTO:"},
        // Header values and other names stay as they are.
        {"mailto:a@example.org?subject=attach&body=attachment%3D1", "mailto:a@example.org?subject=attach&body=attachment%3D1"},
        {"mailto:a@example.org?attached=1&x-attach=2", "mailto:a@example.org?attached=1&x-attach=2"},
        {"mailto:a@example.org", "mailto:a@example.org"},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        document->openUrlExternally(c.url);
        ASSERT_FALSE(sim.simURLOpener().opened().empty());
        EXPECT_EQ(sim.simURLOpener().opened().back(), c.opened) << c.url;
        EXPECT_EQ(log.contains("[info] Opening a mail link without its attachment headers"), c.opened != c.url) << c.url;
    }
}

TEST_F(PageLoading, PageTextsInTheLogAreCutToTheirStart) {
    // A 10 MiB URL and a 1 MiB string each log one line under 3000 characters that ends with the
    // total byte count.
    std::string url = "https://example.org/" + std::string(10u << 20, 'a');
    sim.simURLOpener().setSucceeds(false);
    log.lines.clear();
    document->openUrlExternally(url);
    document->logJavaScriptString(std::string(1u << 20, 'b'));
    ASSERT_EQ(log.lines.size(), 2u);
    for (const auto& line : log.lines) {
        EXPECT_LT(line.size(), 3000u);
        EXPECT_NE(line.find("bytes in all)"), std::string::npos) << line.substr(0, 200);
    }
    // A cut never splits a character.
    EXPECT_EQ(QVLogExcerpt("aé", 2), "a… (3 bytes in all)");
    EXPECT_EQ(QVLogExcerpt("aé", 3), "aé");
}

TEST_F(PageLoading, InvalidCertificatesAreAcceptedOnlyForTheConfiguredSuffix) {
    EXPECT_FALSE(document->allowsAnyHTTPSCertificateForHost("staging.example"));
    sim.simEnvironment().set("QV_ACCEPT_INVALID_CERTIFICATES_HOST_SUFFIX", ".staging.example");
    struct Case {
        const char* host;
        bool accepted;
    };
    // The suffix ".staging.example" also matches the bare host "staging.example", without regard
    // to case. "evilstaging.example" and hosts that only contain the suffix do not match.
    const Case cases[] = {{"staging.example", true},      {"polls.staging.example", true}, {"A.Staging.Example", true},
                          {"evilstaging.example", false}, {"staging.example.org", false}, {"example", false},
                          {"", false}};
    for (const auto& c : cases) EXPECT_EQ(document->allowsAnyHTTPSCertificateForHost(c.host), c.accepted) << c.host;
    EXPECT_TRUE(log.contains("[info] Accepting an invalid certificate for polls.staging.example"));
    // An empty variable turns acceptance off again.
    sim.simEnvironment().set("QV_ACCEPT_INVALID_CERTIFICATES_HOST_SUFFIX", "");
    EXPECT_FALSE(document->allowsAnyHTTPSCertificateForHost("staging.example"));
}

TEST_F(PageLoading, DebuggingLiftsTheContextMenuAndDragRestrictions) {
    // By default the page gets no context menu and no drag source actions.
    EXPECT_FALSE(document->shouldShowContextMenu());
    EXPECT_EQ(document->dragSourceActionMask(), 0u);
    document->setWebViewDebuggingEnabled(true);
    EXPECT_TRUE(document->shouldShowContextMenu());
    EXPECT_EQ(document->dragSourceActionMask(), 0xffffffffu & ~4u); // links never
}
