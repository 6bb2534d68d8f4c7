#pragma once
// What the installer window paints itself, under its child controls: the backdrop, the wordmark,
// the caption separator, the large status icon with its badge, the title, lead, hint, notice box,
// footnote and the dots between the footer links. Everything comes from the view record and the
// layout's geometry.

#include "installer/card_layout.h"

#include <QImage>

class QPainter;

namespace installer_ui {

// The selected OBS program's own icon, drawn in place of the brand icon when present.
QImage& obsIcon();

void paint(QPainter& p, const QRect& client, const View& view, const Layout& layout);
// The status icon in its 72 x 72 (scaled) box at (x, y).
void drawHeroIcon(QPainter& p, double x, double y, Icon icon);
void drawBadgeGlyph(QPainter& p, double x, double y, double size, Icon icon, QColor colour);

} // namespace installer_ui
