#pragma once
// Stand-in for the desktop window manager's rounded corners: a frameless window is clipped to a
// rounded rectangle (a window mask), renewed when its size or DPI changes, removed while it is
// maximised. The last outcome is kept for the diagnostics file and the log.

#include <cstdint>

class QWidget;

namespace orvane_window {

class Corners {
public:
    enum Mode { systemDefault = 0, roundRequest = 1, roundRegion = 2 };

    // Binds to a created window and applies the corners; before the window is shown.
    void initialize(QWidget* window);
    // Renews the region for the window's current size and DPI.
    void update();

    int mode() const { return mode_; }
    uint32_t result() const { return result_; }
    bool regionApplied() const { return regionApplied_; }
    int regionWidth() const { return regionWidth_; }
    int regionHeight() const { return regionHeight_; }
    int regionRadius() const { return regionRadius_; }
    // The mode's name as logs and diagnostics write it.
    static constexpr const char* modeName(int mode) {
        return mode == roundRequest  ? "windows11_dwm_round_request"
               : mode == roundRegion ? "round_mask_region"
                                     : "system_default";
    }

private:
    QWidget* window_ = nullptr;
    int mode_ = systemDefault;
    uint32_t result_ = 1;
    bool busy_ = false, regionApplied_ = false;
    int regionWidth_ = 0, regionHeight_ = 0, regionRadius_ = 0;
};

} // namespace orvane_window
