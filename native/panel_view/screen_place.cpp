// A window's place on the screen as the X server has it.
#include "panel_view/screen_place.h"

#include <QWidget>

// Xlib's macros (None, Status, ...) come after Qt's headers, which use such names.
#include <X11/Xlib.h>

namespace panel_view {

QPoint placeOnScreen(QWidget* window) {
    const QPoint known = window->geometry().topLeft();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return known;
    int x = 0, y = 0;
    ::Window child = 0;
    const bool asked = XTranslateCoordinates(display, ::Window(window->winId()), DefaultRootWindow(display), 0, 0,
                                             &x, &y, &child) != 0;
    XCloseDisplay(display);
    return asked ? QPoint(x, y) : known;
}

void returnTo(QWidget* window, QPoint place) {
    // move() places the frame: the frame's offset from the client area is kept.
    window->move(place - (window->geometry().topLeft() - window->pos()));
}

} // namespace panel_view
