#pragma once
// Stand-in for system message boxes: Qt 5 message boxes on the Qt thread of the host (OBS's UI
// thread). A box never holds the whole application: one that waits for its answer is modal to the
// window it is owned by alone, and one that answers later blocks no window at all. Every box it
// opens is tracked until it closes, so all of them can be closed at once.

#include <cstddef>
#include <functional>
#include <string>

namespace platform_qt {

enum class BoxIcon { None, Error, Warning, Information };
enum class BoxButtons { Ok, YesNo, RetryCancel };
enum class BoxAnswer { NotShown, Ok, Yes, No, Retry, Cancel };

struct BoxStyle {
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    bool topmost = false;       // only honoured without an owner
    bool secondDefault = false; // the second button (No) is the default instead of the first
};

// Shows a box and waits for its answer; NotShown when no Qt application runs in the process (a
// headless host) or when called off the Qt thread. `owner` is a QWidget* or null. An owned box is
// modal to its owner's window and the windows that window belongs to; other windows of the
// application keep taking input. An unowned box is modal to the whole application (a program of
// its own, with no other window to keep usable).
BoxAnswer showMessageBox(const std::string& text, const std::string& caption, BoxStyle style, void* owner);

// Shows a box that blocks no window and returns at once: true when it is shown. `answered` runs on
// the Qt thread with the button pressed once the box is closed (closing it from its title bar
// answers Cancel, or No for a Yes/No box); a box closed by closeMessageBoxes never calls it.
// `owner` (a QWidget* or null) is the window it stands over.
bool openMessageBox(const std::string& text, const std::string& caption, BoxStyle style, void* owner,
                    std::function<void(BoxAnswer)> answered);

// The top-level window the user is working in: the one under the pointer (a click there, even on
// a window that was not active yet), else the active one; null when there is none or off the Qt
// thread. A QWidget*.
void* windowInUse();

// Asks every open box to close and returns how many were asked. A box that waits for its answer is
// answered (Yes/No boxes No, OK boxes OK) from its own loop; a box that answers later loses its
// `answered` at once (nothing of the caller's runs after this returns) and is deleted, at once on
// the Qt thread.
size_t closeMessageBoxes();

} // namespace platform_qt
