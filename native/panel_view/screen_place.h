#pragma once
// Where a top-level window's client area stands on the screen, as the display server has it (a
// window manager may have moved the window without the window having learnt it yet), and putting
// a hidden window back there before it is shown again.

#include <QPoint>

class QWidget;

namespace panel_view {

// The screen position of the top left corner of `window`'s client area: the X server's answer,
// Qt's own idea of it when the server cannot be asked.
QPoint placeOnScreen(QWidget* window);
// Moves the hidden `window` so that its client area's top left corner is at `place`.
void returnTo(QWidget* window, QPoint place);

} // namespace panel_view
