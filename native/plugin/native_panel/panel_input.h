#pragma once
// Mouse and keyboard input of the native panel's controls: what a press, a move, a release or a
// key on each kind of control does, the slider drag, step buttons and the panel's Tab order.
// Each entry shows a failure in the panel's warning box and never throws.

#include "native_panel/panel.h"

#include <QPoint>

class QKeyEvent;

namespace orvane::panelui {

void pressControl(Control& control, QPoint position);
void moveControl(Control& control, QPoint position, bool leftDown);
void releaseControl(Control& control, QPoint position, bool inside);
// True when the key was handled.
bool keyControl(Control& control, QKeyEvent* event);
void keyReleased(Control& control, QKeyEvent* event);
void focusLost(Control& control);
void focusGained(Control& control);
// The slider value under a pixel x of a track w pixels wide at a DPI.
double dragValue(int x, int width, unsigned dpi, double min, double max);
// Moves the focus along the placed, visible, enabled tab stops (button 31 last).
void focusNext(Panel& panel, bool backwards);
// Runs fn, showing any failure in the panel's warning box.
template <class Fn>
void guarded(Panel& panel, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        if (panel.window)
            panel.error(e);
    }
}

} // namespace orvane::panelui
