#pragma once
// Stand-in for modal system message boxes: Qt 5 message boxes on the Qt thread of the host
// (OBS's UI thread), owned by the host's main window when it is known. Every box it opens is
// tracked until it closes, so all of them can be closed at once.

#include <cstddef>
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

// Shows a modal box and returns the answer; NotShown when no Qt application runs in the process
// (a headless host) or when called off the Qt thread. `owner` is a QWidget* or null.
BoxAnswer showMessageBox(const std::string& text, const std::string& caption, BoxStyle style, void* owner);

// Asks every open box to close (Yes/No boxes answer No, OK boxes OK); returns how many were asked.
// Call on the Qt thread.
size_t closeMessageBoxes();

} // namespace platform_qt
