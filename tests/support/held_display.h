#pragma once
// A connection of the test's own to the virtual X server that the suite's test programs share,
// opened patiently and held while the test runs. Such a server, unless started with -noreset,
// resets itself each time its last client leaves and drops a connection that arrives meanwhile (on
// a busy machine that moment is long). A connection refused that way is tried again, and while the
// test holds one the server cannot reset under the programs it starts (the panel's browser
// process connects on its own). Xlib stays out of this header: its macros clash with gtest's.

#include <chrono>

struct _XDisplay;

namespace orvane::test {

// XOpenDisplay, tried again every 100 ms for up to `limit`; null at once without DISPLAY, or
// when no server answers in time.
_XDisplay* openDisplayPatiently(std::chrono::milliseconds limit = std::chrono::seconds(10));

class HeldDisplay {
public:
    HeldDisplay() : display_(openDisplayPatiently()) {}
    ~HeldDisplay();
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;

    bool open() const { return display_ != nullptr; }

private:
    _XDisplay* display_;
};

} // namespace orvane::test
