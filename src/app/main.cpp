// Process entry. The desktop backend that shows the poll window is not part
// of this build yet; until it is, the application prints the configuration
// it would start with: the composed URLs and the operations the page reaches.
#include <cstdio>
#include <cstring>

#include "document/QVBridgeDispatcher.h"
#include "document/QVPageNameTable.h"
#include "document/QVPollDocument.h"
#include "platform/ProcessEnvironment.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: %s\nPrints the application URL, the help URL and the page operations.\n", argv[0]);
            return 0;
        }
    }
    qv::ProcessEnvironment environment;
    std::printf("Quorvia presenter companion\n");
    std::printf("This build has no desktop window yet; it prints its start-up configuration.\n\n");
    std::printf("Application URL: %s\n", QVApplicationURL(environment).c_str());
    std::printf("Help URL:        %s\n\n", QVHelpURL(environment).c_str());

    const auto& operations = QVPollDocumentBridgeOperations();
    size_t available = 0;
    std::printf("Page operations of \"QVPollDocument\":\n");
    for (const auto& row : QVPageNameTable()) {
        bool live = operations.count(QVOperationIdentity(row)) != 0;
        available += live;
        std::printf("  %-45.*s %-60s %s\n", static_cast<int>(row.pageName.size()), row.pageName.data(),
                    QVOperationIdentity(row).c_str(), live ? "available" : "not available yet");
    }
    std::printf("\n%zu of %zu operations available.\n", available, QVPageOperationCount);
    return 0;
}
