#pragma once
// Window corners of the panel window. On this platform the window manager draws the frame and
// its corners and offers no request for them, so the helper reports the system's default.

namespace orvane_window {

struct Corners {
    int mode = 0;             // 0: system default
    unsigned long result = 1; // nothing was requested

    void initialize() {
        mode = 0;
        result = 1;
    }
    const char* modeName() const {
        return mode == 1 ? "windows11_dwm_round_request" : mode == 2 ? "round_mask_region" : "system_default";
    }
};

} // namespace orvane_window
