#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

class Window;

struct AlertRequest {
    std::string messageText;
    std::string informativeText; // shown literally, never as a format
    std::vector<std::string> buttons; // first is the default button
    bool showsSuppressionButton = false;
};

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
};

} // namespace qv
