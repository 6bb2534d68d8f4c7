// Fitting the panel window into a screen's free area.
#include "panel_view/window_fit.h"

#include <algorithm>

namespace panel_view {

// Works out a window's minimum size and frame for a screen's free area, settling the size first
// because centring and clamping depend on it.
WindowFit fitWindow(QSize usual, QSize minimum, QRect available, std::optional<QPoint> stoodAt) {
    WindowFit fit;
    if (!available.isValid()) {
        fit.minimum = minimum;
        fit.frame = QRect(stoodAt.value_or(QPoint()), usual.expandedTo(minimum));
        return fit;
    }
    // Cut first, so that expanding to it below cannot exceed the free area and std::clamp never
    // gets an upper bound under its lower one.
    fit.minimum = minimum.boundedTo(available.size());
    const QSize size = usual.boundedTo(available.size()).expandedTo(fit.minimum);
    QPoint at = stoodAt.value_or(available.topLeft() + QPoint((available.width() - size.width()) / 2,
                                                              (available.height() - size.height()) / 2));
    // In an area from 0 with width 1920, a window 1040 wide may stand at 0 to 880, so 1500 becomes
    // 880.
    at.setX(std::clamp(at.x(), available.left(), available.left() + available.width() - size.width()));
    at.setY(std::clamp(at.y(), available.top(), available.top() + available.height() - size.height()));
    fit.frame = QRect(at, size);
    return fit;
}

} // namespace panel_view
