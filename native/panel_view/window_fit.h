#pragma once
// The panel window's size and place when it opens on a screen: its usual size, made smaller
// where the screen's free area (the screen without the desktop's panels and docks) is smaller,
// never below its minimum unless the free area itself is; and wholly inside that area, where it
// stood before when that is known, else in its middle.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace panel_view {

struct WindowFit {
    QSize minimum; // the window's minimum size on this screen
    QRect frame;   // where the window goes
};

WindowFit fitWindow(QSize usual, QSize minimum, QRect available, std::optional<QPoint> stoodAt);

} // namespace panel_view
