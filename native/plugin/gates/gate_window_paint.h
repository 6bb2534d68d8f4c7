#pragma once
// Painting of the update window: the texts of each screen, the layout in logical pixels times the
// screen scale, and one off-screen picture per paint that the window then shows whole.

#include "gates/gate_window_state.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QSize>
#include <QStringList>

namespace ov::gate::ui {

struct ScreenText {
    QString title;
    QString body;
    QString primary;   // empty: no primary button
    QString secondary; // empty: no secondary button
};
// The texts of the state's screen; a screen above the last has none.
ScreenText screenText(const State& state);

// The window's size in pixels at this scale (520 × 396 logical, truncated).
QSize windowSize(float scale);
// Client rows above this are the window's caption: it is dragged by its top strip.
int captionStrip(float scale);

// A rounded rectangle as four quarter arcs (top-left, top-right, bottom-right, bottom-left)
// closed into one figure.
QPainterPath roundedPath(const QRectF& rect, qreal radius);

// The lines of a left-aligned text wrapped at word boundaries inside width × height; when the
// text does not fit, the last line shown ends with an ellipsis after a whole word.
QStringList wrapText(const QString& text, const QFont& font, qreal width, qreal height);

// Paints the state's screen and records where its buttons are (primaryRect, secondaryRect).
QImage paint(State& state);

} // namespace ov::gate::ui
