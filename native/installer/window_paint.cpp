// The installer window's own painting and its hero icon.
#include "installer/window_paint.h"

#include "installer/paint_primitives.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace installer_ui {

namespace {

// Draws the window in one pass of paint(): the backdrop first, then wordmark, separator, hero
// icon, texts, notice box and dots, later shapes lying over earlier ones. The view decides which
// parts appear and the layout where they stand, while the shared drawState() supplies dpi, scroll
// offsets, high contrast, smoothing and images. drawHeroIcon picks between an image with a status
// badge and the plain monogram. Sizes written in the code are units at 96 dpi and grow with f or
// S().
struct IconColours {
    QColor dark, light;
};

IconColours coloursOf(Icon icon) {
    switch (icon) {
    case Icon::success:
        return {QColor(31, 174, 128), QColor(59, 224, 176)};
    case Icon::warning:
        return {QColor(234, 154, 38), QColor(247, 193, 96)};
    case Icon::error:
        return {QColor(216, 59, 48), QColor(242, 118, 108)};
    case Icon::none:
        break;
    }
    return {QColor(29, 27, 40), QColor(29, 27, 40)};
}

QColor textColour(QColor normal) {
    return drawState().highContrast ? drawState().windowText : normal;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// One line, ellipsis at the end when it does not fit.
void lineText(QPainter& p, const QRect& r, const QString& text, Font font, QColor colour, int align) {
    p.save();
    p.setFont(fontFor(font));
    p.setPen(colour);
    // The width is measured with the painter's current font, so setFont must come first. A
    // negative width is treated as 0.
    const QString shown = QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, std::max(r.width(), 0));
    p.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    p.restore();
}

void wrappedText(QPainter& p, const QRect& r, const QString& text, Font font, QColor colour) {
    p.save();
    p.setFont(fontFor(font));
    p.setPen(colour);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    p.restore();
}

void monogram(QPainter& p, double x, double y, Icon icon) {
    const DrawState& s = drawState();
    const double f = s.dpi / 96.0;
    // The tile takes 56 units of the 72-unit box: 8 + 56 + 8.
    const double X = x + 8 * f, Y = y + 8 * f, side = 56 * f;
    const bool circle = icon != Icon::none;
    const QColor dark = coloursOf(icon).dark;
    if (s.highContrast) {
        shape(p, X, Y, side, side, 16 * f, s.windowText, 255, circle);
    } else {
        // Four translucent layers form a shadow set 8 units lower than the tile. Grow -8 makes the
        // first 56 - 16 = 40 units wide, grow 4 makes the last 64. The middle lies under all four
        // and so comes out darkest.
        const double grow[] = {-8, -4, 0, 4}, radius[] = {16, 19, 22, 25};
        const int alpha[] = {18, 14, 10, 6};
        for (int i = 0; i < 4; ++i) {
            const double e = grow[i] * f;
            shape(p, X - e, Y - e + 8 * f, side + 2 * e, side + 2 * e, radius[i] * f, dark, alpha[i], circle);
        }
        if (icon == Icon::none && s.smooth) {
            QPainterPath tile;
            roundPath(tile, X, Y, side, side, 16 * f);
            fillGradient(p, tile, {X, Y}, {X + side, Y + side}, QColor(47, 43, 71), QColor(15, 14, 22));
        } else {
            shape(p, X, Y, side, side, 16 * f, dark, 255, circle);
        }
    }
    const QColor fore = s.highContrast ? s.windowColour : QColor(255, 255, 255);
    if (icon == Icon::none) {
        p.save();
        p.setFont(fontFor(Font::markFont));
        p.setPen(fore);
        p.drawText(QRect(static_cast<int>(X), static_cast<int>(Y), static_cast<int>(side), static_cast<int>(side)),
                   Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("OV"));
        p.restore();
        return;
    }
    // Glyph points use a 24-unit grid drawn 28 units wide, inset 14 at each side (14 + 28 + 14 =
    // 56). At 96 dpi u is about 1.17 and the stroke t about 3.03.
    const double u = 28 * f / 24, t = 2.6 * u, ox = X + 14 * f, oy = Y + 14 * f;
    switch (icon) {
    case Icon::success:
        strokes(p, ox, oy, u, {{5, 12.5, 9.5, 17, 19, 7.5}}, fore, t);
        break;
    case Icon::warning:
        strokes(p, ox, oy, u, {{12, 6.5, 12, 13.5}}, fore, t);
        // The dot is a circle of diameter 1.3 t centred on grid point (12, 17.6), hence the shift
        // back by half of it, 0.65 t.
        shape(p, ox + 12 * u - 0.65 * t, oy + 17.6 * u - 0.65 * t, 1.3 * t, 1.3 * t, 0, fore, 255, true);
        break;
    default:
        strokes(p, ox, oy, u, {{7.5, 7.5, 16.5, 16.5}, {16.5, 7.5, 7.5, 16.5}}, fore, t);
        break;
    }
}

} // namespace

// The image lives until the program ends and starts null; whoever chooses an icon writes it
// through the reference.
QImage& obsIcon() {
    static QImage icon;
    return icon;
}

void drawBadgeGlyph(QPainter& p, double x, double y, double size, Icon icon, QColor colour) {
    const double c = size / 24, w = 2.4 * c;
    switch (icon) {
    case Icon::warning:
        strokes(p, x, y, c, {{12, 6.5, 12, 13}}, colour, w);
        shape(p, x + 12 * c - 0.6 * w, y + 17 * c - 0.6 * w, 1.2 * w, 1.2 * w, 0, colour, 255, true);
        break;
    case Icon::success:
        strokes(p, x, y, c, {{6.5, 12.5, 10.5, 16.5, 17.5, 8}}, colour, w);
        break;
    // Icon::none would get the cross too, so drawHeroIcon returns before it asks for a badge
    // without a status.
    default:
        strokes(p, x, y, c, {{8, 8, 16, 16}, {16, 8, 8, 16}}, colour, w);
        break;
    }
}

void drawHeroIcon(QPainter& p, double x, double y, Icon icon) {
    const DrawState& s = drawState();
    // The monogram shows the status through its own shape and glyph, so no badge follows it. In
    // these cases the image in obsIcon() is not drawn even when it is set.
    if (s.highContrast || s.iconImage.isNull() || !s.smooth) {
        monogram(p, x, y, icon);
        return;
    }
    const double f = s.dpi / 96.0;
    if (!obsIcon().isNull()) {
        p.drawImage(QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(72 * f), static_cast<int>(72 * f)),
                    obsIcon());
    } else {
        // The glow is five shapes around a 60-unit square, the first 2 units larger on each side
        // and the last 14. They overlap, so it is strongest near the icon and fades outwards. The
        // corner radius grows by the same e, which keeps the corners concentric.
        const double grow[] = {2, 5, 8, 11, 14};
        const int alpha[] = {16, 13, 10, 7, 4};
        for (int i = 0; i < 5; ++i) {
            const double e = grow[i] * f;
            shape(p, x + 6 * f - e, y + 12 * f - e + 2 * f, 60 * f + 2 * e, 60 * f + 2 * e, 16 * f + e,
                  QColor(85, 90, 230), alpha[i]);
        }
        drawBrand(p, s.iconImage, x, y, 72 * f, 72 * f);
    }
    if (icon == Icon::none)
        return;
    // The badge starts at 51 and is 26 wide, so it ends at 77, five units outside the 72-unit box.
    // The pale disc under it runs from 48 to 80 and leaves a 3-unit rim between badge and icon.
    const double bx = x + 51 * f, by = y + 51 * f, side = 26 * f;
    shape(p, bx - 3 * f, by - 3 * f, 32 * f, 32 * f, 0, QColor(243, 242, 248), 255, true);
    QPainterPath badge;
    badge.addEllipse(QRectF(bx, by, side, side));
    fillGradient(p, badge, {bx, by}, {bx + side, by + side}, coloursOf(icon).light, coloursOf(icon).dark);
    drawBadgeGlyph(p, bx + side / 8, by + side / 8, side * 0.75, icon, QColor(255, 255, 255));
}

void paint(QPainter& p, const QRect& client, const View& view, const Layout& layout) {
    const DrawState& s = drawState();
    const double f = s.dpi / 96.0;
    const int dpi = s.dpi;
    const auto S = [dpi](int n) { return scaled(n, dpi); };
    const int sx = s.scrollX, sy = s.scrollY;
    const int cardX = layout.cardX, cardWidth = layout.cardWidth;
    // A band of the card column, in client coordinates.
    const auto band = [&](int top, int bottom) {
        // QRect counts both corner points as inside, hence the -1: the width is then exactly the
        // difference of the two scaled edges. 32 units stay free at each side of the card.
        return QRect(QPoint(S(cardX + 32) - sx, S(top) - sy),
                     QPoint(S(cardX + cardWidth - 32) - sx - 1, S(bottom) - sy - 1));
    };

    scene(p, client);

    // The wordmark, or its text.
    bool markDrawn = false;
    // The height divides below, so it must not be 0. The width keeps the image's proportions: 200
    // x 50 pixels become 104 x 26 at 96 dpi.
    if (!s.markImage.isNull() && !s.highContrast && s.markImage.height() != 0) {
        const double h = 26 * f, w = s.markImage.width() * h / s.markImage.height();
        markDrawn = drawBrand(p, s.markImage, 20 * f, S(13) - sy, w, h);
    }
    if (!markDrawn)
        lineText(p, QRect(QPoint(static_cast<int>(20 * f), -sy), QPoint(client.right() - S(120), S(52) - sy - 1)),
                 QStringLiteral("Norlite · Orvane"), Font::fineFont, textColour(QColor(108, 114, 126)), Qt::AlignLeft);

    // A negative position means that there is no separator. The lower limit of 1.0 keeps the line
    // a full pixel wide below 96 dpi.
    if (layout.captionSepX >= 0)
        shape(p, layout.captionSepX, S(18) - sy, std::max(f, 1.0), 16 * f, 0,
              s.highContrast ? s.windowText : QColor(118, 118, 128), 41);

    drawHeroIcon(p, S(cardX + cardWidth / 2 - 36) - sx, S(76) - sy, view.icon);

    lineText(p, band(166, 196), q(view.title), Font::heroFont, textColour(QColor(29, 29, 31)), Qt::AlignHCenter);

    const bool busy = view.phase == 1 || view.phase == 2;
    if (busy && !view.lead.empty())
        wrappedText(p, band(202, 242), q(view.lead), Font::leadFont, textColour(QColor(98, 98, 110)));
    if (!view.hint.empty())
        wrappedText(p, band(316, 352), q(view.hint), Font::linkFont, textColour(QColor(108, 114, 126)));

    // Notice and lead never appear together: the lead needs a busy phase, the notice a phase that
    // is not busy.
    if (view.notice && !busy) {
        // The box is already in device pixels, so only the scroll offset is taken off; the insets
        // and radii below still scale with f.
        const Rect& box = layout.amberBox;
        const double x = box.left - sx, y = box.top - sy, w = box.width(), h = box.height();
        if (s.highContrast) {
            outline(p, x + 0.5, y + 0.5, w - 1, h - 1, 14 * f, s.windowText, 255, 1);
        } else if (s.smooth) {
            if (w > 0) {
                const double grow[] = {2, 5, 8, 11};
                const int alpha[] = {10, 8, 5, 3};
                for (int i = 0; i < 4; ++i) {
                    const double e = grow[i] * f;
                    shape(p, x + 10 * f - e, y + 10 * f - e, w - 20 * f + 2 * e, h - 10 * f + 2 * e, 14 * f + e,
                          QColor(154, 98, 18), alpha[i]);
                }
            }
            QPainterPath path;
            roundPath(path, x, y, w, h, 14 * f);
            fillGradient(p, path, {x, y}, {x, y + h}, QColor(255, 248, 236), QColor(255, 243, 223));
        } else {
            shape(p, x, y, w, h, 14 * f, QColor(255, 243, 223), 255);
        }
        shape(p, x + 14 * f, y + 17 * f, 6 * f, 6 * f, 0, s.highContrast ? s.windowText : QColor(240, 166, 50), 255,
              true);
    }

    if (!view.footnote.empty())
        lineText(p, band(444, 470), q(view.footnote), Font::fineFont, textColour(QColor(108, 114, 126)),
                 Qt::AlignHCenter);

    for (int x : layout.dotX)
        shape(p, x - sx - 1.5 * f, layout.dotY - sy - 1.5 * f, 3 * f, 3 * f, 0,
              s.highContrast ? s.windowText : QColor(155, 155, 166), 153, true);
}

} // namespace installer_ui
