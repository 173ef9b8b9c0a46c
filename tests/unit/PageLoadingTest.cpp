#include <gtest/gtest.h>

#include "PageFixture.h"
#include "document/QVPollDocument.h"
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
    const std::vector<qv::sim::SimAlerts::Sheet>& sheets() { return sim.simAlerts().shownSheets(); }

    SimProgressIndicator* spinner = nullptr;
};

TEST_F(PageLoading, TheIndicatorShowsUntilTheFirstGoodLoad) {
    webView->loadPage(document->appURL(), 200);
    EXPECT_EQ(spinner->startCount(), 1);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(document->showSpinner());
    webView->loadPage(document->appURL(), 200); // later loads show no indicator
    EXPECT_EQ(spinner->startCount(), 1);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(PageLoading, StatusBelow400CountsAsArrived) {
    webView->loadPage(document->appURL(), 399);
    EXPECT_FALSE(document->showSpinner());
    EXPECT_TRUE(sheets().empty());
}

TEST_F(PageLoading, AnHTTPErrorShowsTheAlertAndRetryComposesTheURLAgain) {
    webView->loadPage(document->appURL(), 404);
    EXPECT_TRUE(document->showSpinner());
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(log.contains("[debug] HTTP Error: status 404 for http://127.0.0.1:8080/my/polls"));
    ASSERT_EQ(sheets().size(), 1u);
    const auto& sheet = sheets()[0];
    EXPECT_EQ(sheet.window, &document->panel()->window());
    EXPECT_EQ(sheet.request.messageText, "Connection error");
    EXPECT_EQ(sheet.request.informativeText, "Error loading from server. Status code 404.");
    EXPECT_EQ(sheet.request.buttons, (std::vector<std::string>{"Retry", "Cancel"}));

    sim.simEnvironment().set("QV_APP_PATH", "/present");
    ASSERT_TRUE(sim.simAlerts().answerSheet(AlertResponse{0}));
    EXPECT_EQ(webView->requestedURLs().back(), "http://127.0.0.1:8080/present");
    webView->loadPage(webView->requestedURLs().back(), 200);
    EXPECT_EQ(spinner->startCount(), 2); // the retry showed the indicator again
    EXPECT_FALSE(document->showSpinner());
}

TEST_F(PageLoading, CancelClosesTheDocumentAndOtherAnswersDoNothing) {
    webView->loadPage(document->appURL(), 500);
    ASSERT_TRUE(sim.simAlerts().answerSheet(AlertResponse{static_cast<size_t>(-1)}));
    EXPECT_EQ(documents.documents().size(), 1u);
    size_t loads = webView->requestedURLs().size();

    webView->loadPage(document->appURL(), 500);
    ASSERT_TRUE(sim.simAlerts().answerSheet(AlertResponse{1}));
    EXPECT_TRUE(documents.documents().empty());
    EXPECT_EQ(webView->requestedURLs().size(), loads);
}

TEST_F(PageLoading, FailuresShowTheirOwnDescriptionButCancellationsNothing) {
    webView->failPage("http://127.0.0.1:8080/my/polls", WebLoadError{"WebKitNetworkError", 302, "Load cancelled", true}, true);
    EXPECT_TRUE(sheets().empty());
    EXPECT_FALSE(log.contains("failprovisionalloadwitherror"));

    webView->failPage("http://127.0.0.1:8080/my/polls",
                      WebLoadError{"g-io-error-quark", 39, "Could not connect: Connection refused", false}, true);
    ASSERT_EQ(sheets().size(), 1u);
    EXPECT_EQ(sheets()[0].request.informativeText, "Could not connect: Connection refused");
    EXPECT_TRUE(log.contains("[debug] failprovisionalloadwitherror: Error Domain=g-io-error-quark Code=39"));
    EXPECT_TRUE(spinner->isAnimating()); // a failed load does not stop the indicator

    webView->failPage("http://127.0.0.1:8080/my/polls", WebLoadError{"soup", 7, "Connection reset %s %n", false}, false);
    ASSERT_EQ(sheets().size(), 2u);
    EXPECT_EQ(sheets()[1].request.informativeText, "Connection reset %s %n"); // literal, never a format
    EXPECT_TRUE(log.contains("[debug] failloadwitherror: "));
}

TEST_F(PageLoading, AnAnswerAfterTheDocumentWentDoesNothing) {
    webView->loadPage(document->appURL(), 404);
    document->close();
    document.reset();
    sim.simRunLoop().runUntilIdle();
    EXPECT_TRUE(sim.simAlerts().answerSheet(AlertResponse{0}));
    EXPECT_TRUE(documents.documents().empty());
}

TEST_F(PageLoading, OnlyWebAndMailAddressesOpenExternally) {
    struct Case {
        std::optional<std::string> url;
        bool opened;
        bool refusalLogged;
    };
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
    sim.simURLOpener().setSucceeds(false);
    document->openUrlExternally(std::string("https://example.org/"));
    EXPECT_TRUE(log.contains("[error] The desktop could not open https://example.org/"));
}

TEST_F(PageLoading, InvalidCertificatesAreAcceptedOnlyForTheConfiguredSuffix) {
    EXPECT_FALSE(document->allowsAnyHTTPSCertificateForHost("staging.example"));
    sim.simEnvironment().set("QV_ACCEPT_INVALID_CERTIFICATES_HOST_SUFFIX", ".staging.example");
    struct Case {
        const char* host;
        bool accepted;
    };
    const Case cases[] = {{"staging.example", true},      {"polls.staging.example", true}, {"A.Staging.Example", true},
                          {"evilstaging.example", false}, {"staging.example.org", false}, {"example", false},
                          {"", false}};
    for (const auto& c : cases) EXPECT_EQ(document->allowsAnyHTTPSCertificateForHost(c.host), c.accepted) << c.host;
    EXPECT_TRUE(log.contains("[info] Accepting an invalid certificate for polls.staging.example"));
    sim.simEnvironment().set("QV_ACCEPT_INVALID_CERTIFICATES_HOST_SUFFIX", "");
    EXPECT_FALSE(document->allowsAnyHTTPSCertificateForHost("staging.example"));
}

TEST_F(PageLoading, DebuggingLiftsTheContextMenuAndDragRestrictions) {
    EXPECT_FALSE(document->shouldShowContextMenu());
    EXPECT_EQ(document->dragSourceActionMask(), 0u);
    document->setWebViewDebuggingEnabled(true);
    EXPECT_TRUE(document->shouldShowContextMenu());
    EXPECT_EQ(document->dragSourceActionMask(), 0xffffffffu & ~4u); // links never
}
