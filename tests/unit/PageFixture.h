#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "TempDirectory.h"
#include "app/QVDocumentController.h"
#include "document/QVPollDocument.h"
#include "platform/sim/SimPlatform.h"
#include "window/QVPanel.h"

// An open poll document on the simulated desktop, its service at
// 127.0.0.1:8080, and (unless the test loads it itself) its page loaded.
class PageFixture : public SimFixture {
protected:
    explicit PageFixture(bool loadPage = true) : loadPage_(loadPage) {}

    void SetUp() override {
        sim.simEnvironment().set("QV_APP_BASE_URL", "http://127.0.0.1:8080");
        document = documents.openUntitledDocument();
        ASSERT_TRUE(document);
        webView = static_cast<qv::sim::SimWebView*>(document->webView().get());
        if (loadPage_) webView->loadPage(document->appURL());
    }

    // A page call by page name, as the page makes it.
    qv::PageValue call(const std::string& name, std::vector<qv::PageValue> arguments = {}) {
        auto result = webView->callPage(name, arguments);
        EXPECT_TRUE(result) << name << " is not a function of the page";
        return result.value_or(qv::PageValue());
    }

    ScopedDataHome home;
    QVDocumentController documents;
    std::shared_ptr<QVPollDocument> document;
    qv::sim::SimWebView* webView = nullptr;

private:
    bool loadPage_;
};

// The page's poll window at (100, 100) sized 400 × 300 with its title bar
// shown, the pointer away at (5, 5), and no frame changes recorded yet.
class WindowFixture : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        panel = document->panel();
        window = &static_cast<qv::sim::SimWindow&>(panel->window());
        sim.simScreens().setMouseLocation({5, 5});
        panel->setFrame(QVMakeRect(100, 100, 400, 300), true);
        window->clearFrameChanges();
    }
    nlohmann::json callJSON(const std::string& name) { return nlohmann::json::parse(call(name).get<std::string>()); }
    QVRect frame() const { return window->frame(); }

    QVPanel* panel = nullptr;
    qv::sim::SimWindow* window = nullptr;
};
