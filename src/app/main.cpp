// Process entry: sets the desktop up, opens the poll window through the
// application's delegate, and runs until the user quits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include "app/QVAppDelegate.h"
#include "app/QVConstants.h"
#include "app/QVDocumentController.h"
#include "app/QVMainMenu.h"
#include "document/QVPollDocument.h"
#include "platform/gtk/DemoService.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/QVLogger.h"

namespace {

// Identifies the application to GtkPlatform and also names the default window icon and the status
// item's icon.
constexpr const char* kApplicationId = "org.quorvia.Quorvia";

void usage(const char* program) {
    std::printf("Usage: %s [OPTION...]\n"
                "Quorvia presenter companion: the audience-polling window beside your slideshow.\n"
                "Launching it again while it runs brings the running instance forward.\n\n"
                "Options:\n"
                "  --demo            serve the built-in demo pages on 127.0.0.1 and show them\n"
                "  --demo-port PORT  the demo service's port (default: any free port)\n"
                "  -h, --help        show this help and exit\n"
                "  --version         show the version and exit\n\n"
                "Environment: QV_APP_BASE_URL, QV_APP_PATH, QV_HELP_PATH, QV_LOG_LEVEL, QV_WEBVIEW_DEBUG\n",
                program);
}

} // namespace

int main(int argc, char** argv) {
    // The system-wide key stream reads its own X connection on a thread of its own.
    XInitThreads();
    bool demo = false;
    int demoPort = 0;
    // Options are checked one by one; any unrecognised one prints usage and exits 2, and
    // --demo-port without a following value falls through to that same branch.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) {
            demo = true;
        } else if (std::strcmp(argv[i], "--demo-port") == 0 && i + 1 < argc) {
            // A port of 0 is the default and, as the usage text says, lets the demo service take
            // any free port.
            demoPort = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(argv[0]);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorvia %s\n", QV_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "Unknown option %s\n", argv[i]);
            usage(argv[0]);
            return 2;
        }
    }

    // The window geometry the page asks for needs X11; Wayland cannot place windows.
    setenv("GDK_BACKEND", "x11", 0);
    // The setenv above does not overwrite a GDK_BACKEND already in the environment; when no
    // display opens, the process exits 1 before any platform exists.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr,
                     "quorvia: no X11 display to show the poll window on (DISPLAY is %s).\n"
                     "Run it on a desktop session, or under a virtual display:\n"
                     "  xvfb-run -a -s '-screen 0 1440x900x24' build/bin/quorvia --demo\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "unset");
        return 1;
    }

    g_set_application_name(QVDefaultWindowTitle);
    qv::gtk::GtkPlatform platform(kApplicationId, qv::gtk::InstallLayout::ofExecutable());
    qv::setPlatform(&platform);
    // A second launch builds no documents or menus, and returns whatever the application run
    // returns.
    if (platform.gtkApplication().isAlreadyRunning()) {
        // The running instance hears this launch as a reopen request.
        int status = platform.gtkApplication().run(argc, argv);
        // The registered platform is cleared before the stack object it points to goes away.
        qv::setPlatform(nullptr);
        return status;
    }

    qv::gtk::DemoService demoService;
    if (demo) {
        auto path = platform.environment().get("QV_APP_PATH").value_or(QVDefaultAppPath);
        // The demo pages come from the installation's data directory and are served under the path
        // that QV_APP_PATH names, or the default path.
        auto base = demoService.start(platform.layout().dataDirectory + "/demo", path, demoPort);
        if (!base) return 1;
        // Overwrites any QV_APP_BASE_URL from the environment, so later readers of that variable
        // get the demo service's base.
        setenv("QV_APP_BASE_URL", base->c_str(), 1);
    }
    // A failed bridge start is only logged; startup continues.
    if (!platform.startBridge()) QV_LOG_ERROR("The page will run without its bridge to the application");

    int status = 0;
    {
        // Controller, delegate, application, menu and status item live in this block and are
        // destroyed in reverse order before the platform is unregistered.
        QVDocumentController documents;
        QVAppDelegate delegate(documents);
        QVApplication application(delegate, documents);
        platform.application().setEvents(&application);
        // The application's icon, from the installation's icon theme (the
        // build tree's stage is laid out as one too).
        std::string icons = platform.layout().dataDirectory + "/../icons";
        // Icons are looked up beside the data directory, in its parent's icons folder.
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
        gtk_window_set_default_icon_name(kApplicationId);
        QVMainMenu mainMenu(documents);
        // mainMenu is registered as the menu's delegate by pointer, so it is unregistered below
        // before this block destroys it.
        platform.menus()->setMainMenu(mainMenu.menu(), &mainMenu);
        qv::gtk::GtkStatusItem statusItem(platform.gtkMenus(), "quorvia", QVDefaultWindowTitle, kApplicationId, icons,
                                          [&platform] {
                                              // As launching it again: hidden windows come back, a closed one reopens.
                                              if (platform.application().isHidden()) platform.application().unhide();
                                              platform.application().requestReopen();
                                          });
        statusItem.start();
        // Blocks until the application quits.
        status = platform.gtkApplication().run(argc, argv);
        platform.menus()->setMainMenu({}, nullptr);
        platform.application().setEvents(nullptr);
        // Walks a copy of the list, so closing a document can remove it from the controller
        // without disturbing the loop.
        for (const auto& document : std::vector(documents.documents())) document->close();
    }
    qv::setPlatform(nullptr);
    return status;
}
