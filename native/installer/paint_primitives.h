#pragma once
// The installer's drawing state and the primitives every drawing routine uses: rounded shapes and
// outlines, stroked glyphs on a unit grid, the progress fill, and the window's backdrop with the
// shadows under the target card and the primary button. Two looks: anti-aliased with translucency,
// and a plain fallback (no anti-aliasing, colours mixed with the backdrop first) used when the
// smooth painter is not available. In high contrast the routines use the system's colours.

#include "installer/card_layout.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>

#include <vector>

class QPainter;

namespace installer_ui {

// The process-wide drawing state; written on the UI thread only.
struct DrawState {
    int dpi = 96;
    bool highContrast = false;
    bool smooth = true; // false: every primitive draws its plain fallback
    QColor windowColour{255, 255, 255}, windowText{0, 0, 0}, highlight{0, 120, 215}, highlightText{255, 255, 255},
        grayText{109, 109, 109}, hotLight{0, 102, 204}, buttonFace{240, 240, 240}, buttonText{0, 0, 0};
    QImage iconImage, markImage; // the brand icon and wordmark; null: the text and monogram fallbacks
    Rect cardShadow, pillShadow; // from the layout, device content coordinates
    int scrollX = 0, scrollY = 0;
};
DrawState& drawState();

// Fills path with a reflected linear gradient from a at `from` to b at `to`, antialiased.
void fillGradient(QPainter& p, const QPainterPath& path, QPointF from, QPointF to, QColor a, QColor b);

// The ten fonts at the current DPI.
QFont fontFor(Font font);

// The backdrop colour the plain look mixes with: RGB(243, 242, 248), or the window colour in high
// contrast.
QColor backdropColour();
// The plain look's colour: `colour` over the backdrop with `alpha`.
QColor mixed(QColor colour, int alpha);

void shape(QPainter& p, double x, double y, double w, double h, double radius, QColor colour, int alpha,
           bool ellipse = false);
void outline(QPainter& p, double x, double y, double w, double h, double radius, QColor colour, int alpha,
             double penWidth, bool ellipse = false);
void roundPath(QPainterPath& path, double x, double y, double w, double h, double radius);
// Polylines as flat coordinate lists on a grid of `unit` at (x, y).
void strokes(QPainter& p, double x, double y, double unit, const std::vector<std::vector<double>>& polylines,
             QColor colour, double width);
void gradientBar(QPainter& p, double x, double y, double w, double h, double span);
bool drawBrand(QPainter& p, const QImage& image, double x, double y, double w, double h);
// The soft colour backdrop, stretched from 128 x 96 over (0, 0) - (right, bottom) of `rect`.
void diffuse(QPainter& p, const QRect& rect);
// The backdrop and the two shadows.
void scene(QPainter& p, const QRect& rect);

} // namespace installer_ui
