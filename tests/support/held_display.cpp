// Opening the shared virtual X server patiently and holding the connection.
#include "held_display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <thread>

namespace orvane::test {

_XDisplay* openDisplayPatiently(std::chrono::milliseconds limit) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return nullptr;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Passing null lets Xlib read DISPLAY itself; the check above only spares an unset or
        // empty name the whole wait.
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        // Tested after an attempt, so even a zero limit tries once; the last attempt can start
        // about 100 ms past the limit.
        if (std::chrono::steady_clock::now() >= end)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

HeldDisplay::~HeldDisplay() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

} // namespace orvane::test
