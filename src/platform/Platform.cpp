#include "platform/Platform.h"

#include <cassert>
#include <cstdlib>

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
