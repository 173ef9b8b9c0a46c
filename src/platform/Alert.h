#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

class Window;
class RunLoop;

// How grave an alert looks.
enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

struct AlertRequest {
    std::string messageText;
    std::string informativeText; // shown literally, never as a format
    std::vector<std::string> buttons; // first is the default button
    bool showsSuppressionButton = false;
    AlertStyle style = AlertStyle::Warning;
};

// The answer codes of a synchronous sheet: the first button's, then one more per button.
inline constexpr int QVAlertFirstButtonReturn = 1000;

struct AlertResponse {
    size_t button = 0; // index into the request's buttons
    bool suppressionChecked = false;
};

// Alerts, run as their own modal loop or as a sheet on a window.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Blocks in a modal loop until the user answers.
    virtual AlertResponse runModal(const AlertRequest& request) = 0;
    // Shows the alert on the window without blocking; the completion runs on
    // the main thread once the user answers.
    virtual void beginSheet(Window& window, const AlertRequest& request,
                            std::function<void(AlertResponse)> completion) = 0;

    // Shows the alert as a sheet on the window and waits for the answer in a
    // modal loop of its own mode: the code of the button chosen (1000 for
    // the first, 1001 for the second...). An alert that goes without a
    // choice (its window closed under it) answers as its default button.
    int runModalSheetForWindow(Window& window, const AlertRequest& request, RunLoop& runLoop,
                               AlertResponse* response = nullptr);
};

} // namespace qv
