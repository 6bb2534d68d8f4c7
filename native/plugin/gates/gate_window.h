#pragma once
// The update window: created and driven by the update worker, which dispatches its messages
// itself. Clicks on the buttons and close requests only record what was clicked; the worker's
// loops decide what follows.

#include "gates/gate_window_state.h"

#include <functional>
#include <memory>

namespace platform_qt {
class PopupWindow;
struct PopupMessage;
} // namespace platform_qt

namespace ov::gate::ui {

class Window {
public:
    Window();
    ~Window(); // takes the window down
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Shows the window centred on the primary screen, always on top, and paints it. False when no
    // window can be made; `stop` ends the wait for it early.
    bool create(const std::function<bool()>& stop);

    State& state() { return state_; }
    // Handles every message queued since the last call.
    void dispatchPending();
    // Paints the current screen and shows it.
    void repaint();

private:
    State state_;
    std::unique_ptr<platform_qt::PopupWindow> popup_;
};

// What one message does to the state: a left click inside a button records it, a close request
// counts as the secondary button (the window never closes itself).
void procedure(State& state, const platform_qt::PopupMessage& message);

} // namespace ov::gate::ui
