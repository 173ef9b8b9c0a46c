// Preloaded into the application under test: the X server seems to have no
// RECORD extension, so system-wide keys cannot be observed. Xvfb cannot drop
// RECORD alone: it shares one switch with XTEST, which the tests need to click
// and type.
#include <dlfcn.h>
#include <cstring>

#include <X11/Xlib.h>

extern "C" Bool XQueryExtension(Display* display, const char* name, int* opcode, int* event, int* error) {
    if (name && std::strcmp(name, "RECORD") == 0) {
        if (opcode) *opcode = 0;
        if (event) *event = 0;
        if (error) *error = 0;
        return False;
    }
    using Query = Bool (*)(Display*, const char*, int*, int*, int*);
    static auto real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "XQueryExtension"));
    return real ? real(display, name, opcode, event, error) : False;
}
