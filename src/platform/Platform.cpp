/*
 * Keeps the one platform that the system's logic reaches, and turns the non-blocking sheet into a
 * blocking one. platform() logs and aborts when none was set, so setPlatform must run before any
 * use. runModalSheetForWindow shares heap state between the sheet's completion and its own modal
 * loop, so an answer given at once and one given while the loop runs yield the same code.
 */
#include "platform/Platform.h"

#include <cassert>
#include <cstdlib>
#include <memory>

#include "platform/RunLoop.h"
#include "support/QVLogger.h"

namespace qv {

namespace {
Platform* gPlatform = nullptr;
}

Platform& platform() {
    if (!gPlatform) {
        QVDiagnosticLog::write("No platform was set before the system's logic used it");
        std::abort();
    }
    return *gPlatform;
}

void setPlatform(Platform* platform) { gPlatform = platform; }
bool hasPlatform() { return gPlatform != nullptr; }

} // namespace qv

namespace qv {

int Alerts::runModalSheetForWindow(Window& window, const AlertRequest& request, RunLoop& runLoop,
                                   AlertResponse* response) {
    struct State {
        bool answered = false;
        bool looping = false;
        AlertResponse response;
        int code = QVAlertFirstButtonReturn;
    };
    auto state = std::make_shared<State>();
    size_t buttons = request.buttons.size();
    beginSheet(window, request, [state, buttons, &runLoop](AlertResponse answer) {
        if (state->answered) return;
        state->answered = true;
        // An index past the buttons counts as the default button: with two buttons, an answer of 5
        // becomes 0 and the code 1000.
        if (answer.button >= buttons) answer.button = 0; // gone without a choice: the default button
        state->response = answer;
        state->code = QVAlertFirstButtonReturn + static_cast<int>(answer.button);
        // The loop is stopped only if it runs; an answer given inside beginSheet itself leaves
        // looping false, and the loop below is skipped.
        if (state->looping) runLoop.stopModal(state->code);
    });
    if (!state->answered) {
        state->looping = true;
        runLoop.runModal(QVModalPanelRunLoopMode);
        state->looping = false;
    }
    if (!state->answered) {
        // The loop ended for another reason (the application quits): no choice was made.
        state->answered = true;
        QV_LOG_DEBUG("A sheet's modal loop ended without an answer");
    }
    if (response) *response = state->response;
    return state->code;
}

} // namespace qv
