// The installer's owner-drawn buttons and progress bar.
#include "installer/owner_drawn.h"

#include "installer/paint_primitives.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace installer_ui {

namespace {

// Paints the installer's buttons, menu item and progress bar from a rectangle, a label and a
// state, without keeping anything between calls. Colours, DPI and look come from the shared
// drawState(), so that must be current before a paint begins. drawButton picks the routine for a
// control id, and the routine lays down its fill, then glyph and text, and the focus rectangle
// last so nothing covers it. Most shapes choose between high contrast, the smooth look and a plain
// look, with high contrast tested first. Shape geometry uses the unrounded factor(), while text
// boxes and focus insets use whole pixels from S().
double factor() {
    return drawState().dpi / 96.0;
}

// Whole device pixels, for QRect edges that text and focus rectangles need; factor() keeps the
// fraction for antialiased shapes.
int S(int n) {
    return scaled(n, drawState().dpi);
}

// The dotted focus rectangle, inset.
void focusRect(QPainter& p, const QRect& rect, int inset) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(drawState().highContrast ? drawState().windowText : QColor(29, 29, 31));
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A one pixel pen draws the right and bottom edges one pixel beyond the QRect, so those sides
    // come in by one more. With a 100 wide rectangle at 0 and inset 4, the lines fall on columns 4
    // and 95, leaving four free pixels on both sides.
    p.drawRect(rect.adjusted(inset, inset, -inset - 1, -inset - 1));
    p.restore();
}

void text(QPainter& p, const QRect& rect, const QString& s, Font font, QColor colour, int align,
          Qt::TextElideMode elide = Qt::ElideNone) {
    p.save();
    p.setFont(fontFor(font));
    p.setPen(colour);
    // The elision measures p.font(), so setFont has to come before it. Without an elide mode the
    // text is passed on whole, however wide it is.
    const QString shown = elide == Qt::ElideNone ? s : QFontMetrics(p.font()).elidedText(s, elide, rect.width());
    p.drawText(rect, align | Qt::TextSingleLine, shown);
    p.restore();
}

// Callers pass a y ending in .5, so that the one pixel antialiased pen covers a single row instead
// of half covering two.
void line(QPainter& p, QPointF a, QPointF b, QColor colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(colour, 1));
    p.drawLine(a, b);
    p.restore();
}

// The centred square of the "more" and caption buttons, with its hover circle.
QRectF hoverSquare(QPainter& p, const QRect& rect, const ButtonState& state, QColor pressed, int pressedAlpha,
                   int hoverAlpha) {
    // The square takes the shorter side and is centred along the longer one: a 46 x 32 button
    // gives a 32 pixel square that starts 7 pixels in.
    const double s = std::min(rect.width(), rect.height());
    const QRectF square(rect.left() + (rect.width() - s) / 2, rect.top() + (rect.height() - s) / 2, s, s);
    if (state.hover || state.pressed) {
        // High contrast marks hover and press with the same ring, as a translucent fill would
        // depend on colours outside the system palette.
        if (drawState().highContrast)
            outline(p, square.x() + 0.5, square.y() + 0.5, s - 1, s - 1, 0, drawState().windowText, 255, 1, true);
        else
            shape(p, square.x(), square.y(), s, s, 0, pressed, state.pressed ? pressedAlpha : hoverAlpha, true);
    }
    // Returned even when nothing was painted, because the callers centre their glyph on it.
    return square;
}

} // namespace

void controlBackdrop(QPainter& p, QPoint origin, const QRect& windowClient) {
    p.save();
    // scene() works in window coordinates. Shifting by the control's origin brings the window
    // pixel at (40, 200) to (0, 0) of a control placed there, so glows and shadows continue across
    // its edge.
    p.translate(-origin);
    scene(p, windowClient);
    p.restore();
}

// Only a CR LF pair splits the text; a lone line feed stays inside the line. "A\r\nB\r\nC" gives
// title "A" and detail "B", and "C" is dropped.
CardLines cardLines(const QString& text) {
    const QString t = text.left(2047);
    const int br = t.indexOf(QStringLiteral("\r\n"));
    // The detail is left null here, not just empty: drawCard tests isNull() to choose the single
    // centred line.
    if (br < 0)
        return {t, {}};
    const QString rest = t.mid(br + 2);
    const int next = rest.indexOf(QStringLiteral("\r\n"));
    return {t.left(br), next < 0 ? rest : rest.left(next)};
}

// The branches settle both the fill and the text colour, and the label is drawn once at the end.
// Disabled is tested before the kind, so disabled pills look alike whatever their kind.
void drawPill(QPainter& p, const QRect& rect, const QString& label, PillKind kind, const ButtonState& state) {
    const DrawState& s = drawState();
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height(), r = h / 2;
    QColor textColour(255, 255, 255);
    if (s.highContrast) {
        // Fill and text colours are chosen as system pairs: button face with button or gray text,
        // highlight with highlight text. A change to one condition needs the same change in the
        // other.
        shape(p, x, y, w, h, r, kind == PillKind::secondary || state.disabled ? s.buttonFace : s.highlight, 255);
        // The half pixel offset and the size reduced by one keep the centred one pixel pen inside
        // the control.
        outline(p, x + 0.5, y + 0.5, w - 1, h - 1, r, s.windowText, 255, 1);
        textColour = state.disabled ? s.grayText : kind == PillKind::secondary ? s.buttonText : s.highlightText;
    } else if (state.disabled) {
        shape(p, x, y, w, h, r, QColor(118, 118, 128), 26);
        textColour = QColor(108, 114, 126);
    } else if (kind == PillKind::secondary) {
        // White at three strengths over the backdrop: 204 at rest, 245 under the pointer, and 168
        // while pressed, which lets more of the backdrop through.
        shape(p, x, y, w, h, r, QColor(255, 255, 255), state.pressed ? 168 : state.hover ? 245 : 204);
        if (s.smooth)
            line(p, {x + r, y + 0.5}, {x + w - r, y + 0.5}, QColor(255, 255, 255, 230));
        textColour = QColor(29, 29, 31);
    } else if (kind == PillKind::neutral) {
        shape(p, x, y, w, h, r, QColor(118, 118, 128), state.pressed ? 46 : state.hover ? 36 : 26);
        textColour = QColor(29, 29, 31);
    } else {
        const bool danger = kind == PillKind::danger;
        const QColor from = danger ? QColor(242, 118, 108) : QColor(122, 92, 255);
        const QColor to = danger ? QColor(216, 59, 48) : QColor(79, 141, 255);
        // Three layers: a diagonal gradient, a white gloss over the upper part that brightens on
        // hover, and a dark veil while pressed. The plain look has just the gradient's first
        // colour, the same in each of these states.
        if (s.smooth) {
            QPainterPath capsule;
            roundPath(capsule, x, y, w, h, r);
            fillGradient(p, capsule, {x, y}, {x + w, y + h}, from, to);
            QPainterPath gloss;
            // The gloss sits one pixel inside the capsule. For a 40 pixel pill it is 22 high, so
            // roundPath lowers the requested radius of 19 to 11.
            roundPath(gloss, x + 1, y + 1, w - 2, 0.55 * h, r - 1);
            fillGradient(p, gloss, {x, y}, {x, y + 0.55 * h}, QColor(255, 255, 255, state.hover ? 70 : 56),
                 QColor(255, 255, 255, 0));
            if (state.pressed)
                shape(p, x, y, w, h, r, QColor(20, 10, 60), 28);
        } else {
            shape(p, x, y, w, h, r, from, 255);
        }
    }
    text(p, rect, label, Font::buttonFont, textColour, Qt::AlignCenter);
    if (state.focusVisible)
        focusRect(p, rect, S(4));
}

void drawLink(QPainter& p, const QRect& rect, const QString& label, int id, const View& view,
              const ButtonState& state) {
    const DrawState& s = drawState();
    // This flag decides the underline separately from the colour, so the details link keeps its
    // underline when disabled or in high contrast, drawn in whatever colour was chosen above.
    const bool noticeLink = id == control::details && view.notice;
    QColor colour;
    if (s.highContrast)
        colour = state.disabled ? s.grayText : s.hotLight;
    else if (state.disabled)
        colour = QColor(108, 114, 126);
    else if (noticeLink)
        colour = QColor(161, 92, 0);
    else
        colour = state.hover || state.pressed ? QColor(29, 29, 31) : QColor(98, 98, 110);
    text(p, rect, label, Font::linkFont, colour, Qt::AlignCenter);
    if (noticeLink) {
        const int width = QFontMetrics(fontFor(Font::linkFont)).horizontalAdvance(label);
        // QRect::right() is the last pixel inside, hence the + 1. A link at left 10 and 100 wide
        // has its middle at 60, so a 60 pixel label is underlined from 30 to 90. The width must be
        // measured in the font the label is drawn with.
        const int x0 = (rect.left() + rect.right() + 1 - width) / 2;
        const int y0 = (rect.top() + rect.bottom() + 1) / 2 + S(8);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(colour, 1));
        p.drawLine(x0, y0, x0 + width, y0);
        p.restore();
    }
    if (state.focusVisible)
        focusRect(p, rect, S(1));
}

void drawButton(QPainter& p, const QRect& rect, int id, const QString& label, const View& view,
                const ButtonState& state) {
    // The fixed controls are matched first, so they can never be drawn as a pill, whatever ids the
    // view names as primary and secondary.
    switch (id) {
    case control::menu:
        drawMore(p, rect, state);
        return;
    case control::card:
        drawCard(p, rect, label, view, state);
        return;
    case control::minimise:
    case control::closeWindow:
        drawCaption(p, rect, id, state);
        return;
    default:
        break;
    }
    // This limit applies to pills and links only; the card got the full label above and cutting it
    // is left to cardLines.
    const QString shown = label.left(159);
    // Which button is a pill depends on the view, not on the id. An id that is neither its primary
    // nor its secondary becomes a text link.
    if (id == view.primary)
        drawPill(p, rect, shown, PillKind::primary, state);
    else if (id == view.secondary)
        drawPill(p, rect, shown, PillKind::secondary, state);
    else
        drawLink(p, rect, shown, id, view, state);
}

void drawCard(QPainter& p, const QRect& rect, const QString& label, const View& view, const ButtonState& state) {
    const DrawState& s = drawState();
    const double f = factor();
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // A card without an action text is only informative: it gets no hover tint, chevron or action
    // label, and its text may use the whole width.
    const bool interactive = !view.cardAction.empty() && !state.disabled;

    if (s.highContrast) {
        shape(p, x, y, w, h, 14 * f, s.windowColour, 255);
        outline(p, x + 0.5, y + 0.5, w - 1, h - 1, 14 * f, s.windowText, 255, 1);
    } else if (s.smooth) {
        QPainterPath card;
        roundPath(card, x, y, w, h, 18 * f);
        fillGradient(p, card, {x, y}, {x, y + h}, QColor(255, 255, 255, 235), QColor(255, 255, 255, 189));
        // The bright top edge starts and ends one corner radius in, so it stays on the straight
        // part of the border.
        line(p, {x + 18 * f, y + 0.5}, {x + w - 18 * f, y + 0.5}, QColor(255, 255, 255, 242));
    } else {
        shape(p, x, y, w, h, 18 * f, QColor(255, 255, 255), 214);
    }
    // The tint goes over the finished card fill but before the icon and text, which therefore keep
    // their own colours.
    if (!s.highContrast && interactive && (state.hover || state.pressed))
        shape(p, x, y, w, h, 18 * f, QColor(122, 92, 255), state.pressed ? 16 : 9);

    // The icon circle and its glyph.
    const double d = 36 * f, ix = x + 14 * f, iy = y + (h - d) / 2;
    // Used by the flat circle only; the smooth look has its own gradient. The installed green is
    // kept in high contrast too.
    const QColor fillColour = view.cardInstalled ? QColor(31, 174, 128)
                              : s.highContrast   ? s.windowText
                                                 : QColor(40, 40, 48);
    const QColor glyph = s.highContrast ? s.windowColour : QColor(255, 255, 255);
    if (!s.highContrast && s.smooth) {
        // The shadow is three nested circles, each smaller and lower than the last. Their bottoms
        // lie 39, 38 and 37 units below iy, so beneath the 36 unit icon circle the shadow darkens
        // towards its edge.
        shape(p, ix, iy + 3 * f, 36 * f, 36 * f, 0, QColor(0, 0, 0), 14, true);
        shape(p, ix + f, iy + 4 * f, 34 * f, 34 * f, 0, QColor(0, 0, 0), 10, true);
        shape(p, ix + 2 * f, iy + 5 * f, 32 * f, 32 * f, 0, QColor(0, 0, 0), 6, true);
        QPainterPath circle;
        circle.addEllipse(QRectF(ix, iy, d, d));
        fillGradient(p, circle, {ix, iy}, {ix + d, iy + d}, view.cardInstalled ? QColor(59, 224, 176) : QColor(64, 64, 74),
             view.cardInstalled ? QColor(31, 174, 128) : QColor(22, 22, 27));
    } else {
        shape(p, ix, iy, d, d, 0, fillColour, 255, true);
    }
    // The check mark lives on a 24 unit grid shrunk to 18, and 9 units of margin centre it in the
    // 36 unit circle. The ring is centred as well: 12.25 + 11.5 / 2 = 18.
    if (view.cardInstalled)
        strokes(p, ix + 9 * f, iy + 9 * f, 18 * f / 24, {{5, 12.5, 9.5, 17, 19, 7.5}}, glyph, 2.6 * 18 * f / 24);
    else
        outline(p, ix + 12.25 * f, iy + 12.25 * f, 11.5 * f, 11.5 * f, 0, glyph, 255, 2.5 * f, true);

    // The chevron and action label at the right, then the two text lines.
    int right = rect.right() + 1 - S(14);
    if (interactive) {
        const QColor accent = s.highContrast ? s.hotLight : QColor(106, 78, 242);
        strokes(p, right - 8 * f, y + (h - 13 * f) / 2, f, {{1.5, 1.5, 6.5, 6.5, 1.5, 11.5}}, accent, 1.8 * f);
        const QString action = QString::fromStdString(view.cardAction);
        const int labelWidth = QFontMetrics(fontFor(Font::linkFont)).horizontalAdvance(action);
        const int base = static_cast<int>(right - 8 * f);
        // Built from inclusive corners, hence the - 1. At 96 dpi with right at 386, base is 378,
        // and a 40 pixel label covers columns 334 to 373, four pixels short of the chevron.
        const QRect labelRect(QPoint(base - labelWidth - S(4), rect.top()), QPoint(base - S(4) - 1, rect.bottom()));
        text(p, labelRect, action, Font::linkFont, accent, Qt::AlignRight | Qt::AlignVCenter);
        // The title and detail now end before the action label, so a long one is shortened instead
        // of running under it.
        right = labelRect.left() - S(12);
    }
    const CardLines lines = cardLines(label);
    const int left = static_cast<int>(ix + d) + S(12);
    const QColor titleColour = s.highContrast ? s.windowText : QColor(29, 29, 31);
    if (!lines.detail.isNull()) {
        // The two lines hang on the card's middle: the title rests on it from above and the detail
        // starts just below, so both stay together at any card height.
        const int m = (rect.top() + rect.bottom() + 1) / 2;
        text(p, QRect(QPoint(left, m - S(20)), QPoint(right - 1, m - 1)), lines.title, Font::cardFont, titleColour,
             Qt::AlignLeft | Qt::AlignBottom, Qt::ElideRight);
        // A path is shortened in its middle, any other detail at its end.
        const bool drivePath = lines.detail.contains(QStringLiteral(":\\")) || lines.detail.startsWith('/');
        text(p, QRect(QPoint(left, m + S(1)), QPoint(right - 1, m + S(19) - 1)), lines.detail, Font::fineFont,
             s.highContrast ? s.windowText : QColor(108, 114, 126), Qt::AlignLeft | Qt::AlignVCenter,
             drivePath ? Qt::ElideMiddle : Qt::ElideRight);
    } else {
        text(p, QRect(QPoint(left, rect.top()), QPoint(right - 1, rect.bottom())), lines.title, Font::cardFont,
             titleColour, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight);
    }
    if (state.focusVisible)
        focusRect(p, rect, S(3));
}

void drawMenuItem(QPainter& p, const QRect& rect, const QString& label, const QFont& menuFont,
                  const MenuItemState& state) {
    // No theme library here: the system colours fill the item, as a classic menu draws.
    const DrawState& s = drawState();
    // A disabled item can still be the selected one, but it must not look as if it could be
    // chosen.
    const bool highlighted = state.selected && !state.disabled;
    p.save();
    // The whole item is filled, check-mark column included, so no earlier selection colour
    // remains.
    p.fillRect(rect, highlighted ? s.highlight : s.windowColour);
    // The order matters: disabled wins over highlighted, and high contrast is asked before the
    // red, which is thus used only on the normal window colour.
    const QColor text = state.disabled ? s.grayText : highlighted ? s.highlightText
                        : s.highContrast                          ? s.windowText
                                                                  : QColor(210, 59, 48);
    p.setPen(text);
    p.setFont(menuFont);
    p.drawText(rect.adjusted(menuCheckColumn() + scaled(18, s.dpi), 0, 0, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    p.restore();
}

int menuCheckColumn() {
    return scaled(15, drawState().dpi);
}

QSize measureMenuItem(const QFont& menuFont, const QString& label) {
    const int dpi = drawState().dpi;
    const QFontMetrics metrics(menuFont);
    const int menuBar = scaled(19, dpi);
    // The 28 fits the offsets in drawMenuItem. At 96 dpi a 100 pixel label measures 128, and the
    // menu's check column makes it 143; the label is drawn from 33 to 133, which leaves 10 at the
    // right.
    return {metrics.horizontalAdvance(label) + scaled(28, dpi), std::max(menuBar, metrics.height() + scaled(14, dpi))};
}

void drawMore(QPainter& p, const QRect& rect, const ButtonState& state) {
    const double f = factor();
    const QRectF square = hoverSquare(p, rect, state, QColor(118, 118, 128), 46, 31);
    const QColor dot = drawState().highContrast ? drawState().windowText : QColor(98, 98, 110);
    const QPointF c = square.center();
    // Each dot is 3.2 units across, so taking off its 1.6 radius places its centre at the computed
    // point.
    for (double dx : {-5.0, 0.0, 5.0})
        shape(p, c.x() + dx * f - 1.6 * f, c.y() - 1.6 * f, 3.2 * f, 3.2 * f, 0, dot, 255, true);
    if (state.focusVisible)
        focusRect(p, rect, S(2));
}

void drawCaption(QPainter& p, const QRect& rect, int id, const ButtonState& state) {
    const DrawState& s = drawState();
    const double f = factor();
    const bool close = id == control::closeWindow;
    // The red circle is left out in high contrast, where the close button falls through to the
    // same ring as the minimise button.
    const bool red = close && (state.hover || state.pressed) && !s.highContrast;
    QRectF square;
    if (red) {
        const double side = std::min(rect.width(), rect.height());
        // This repeats the centring of hoverSquare, so the cross stays in place when the red
        // circle appears.
        square = QRectF(rect.left() + (rect.width() - side) / 2, rect.top() + (rect.height() - side) / 2, side, side);
        shape(p, square.x(), square.y(), side, side, 0, QColor(224, 69, 58), state.pressed ? 220 : 255, true);
    } else {
        square = hoverSquare(p, rect, state, QColor(118, 118, 128), 46, 31);
    }
    const QColor glyph = red ? QColor(255, 255, 255) : s.highContrast ? s.windowText : QColor(58, 58, 68);
    const QPointF c = square.center();
    // The points are already in device pixels, so the grid starts at 0, 0 with a unit of 1.
    if (close)
        strokes(p, 0, 0, 1,
                {{c.x() - 4.5 * f, c.y() - 4.5 * f, c.x() + 4.5 * f, c.y() + 4.5 * f},
                 {c.x() + 4.5 * f, c.y() - 4.5 * f, c.x() - 4.5 * f, c.y() + 4.5 * f}},
                glyph, 1.25 * f);
    else
        strokes(p, 0, 0, 1, {{c.x() - 5 * f, c.y(), c.x() + 5 * f, c.y()}}, glyph, 1.25 * f);
    if (state.focusVisible)
        focusRect(p, rect, S(2));
}

// Draws from (0, 0), so the painter's origin must be the bar's top-left corner.
void drawBar(QPainter& p, int width, int height, bool marquee, unsigned tick, int position) {
    const DrawState& s = drawState();
    const double w = width, h = height;
    if (s.highContrast)
        outline(p, 0.5, 0.5, w - 1, h - 1, h / 2, s.windowText, 255, 1);
    else
        shape(p, 0, 0, w, h, h / 2, QColor(118, 118, 128), 41);
    if (marquee) {
        const double length = 0.3 * w;
        // The segment travels from fully left of the bar to fully right of it. For a width of 300
        // it is 90 long: tick 0 puts it at -90, tick 7 at 120 and tick 13 at 300. At both ends the
        // clipped part is empty and only the track shows.
        const double a = (length + w) * ((tick % 14) / 13.0) - length;
        const double from = std::max(a, 0.0), to = std::min(a + length, w);
        if (to > from)
            gradientBar(p, from, 0, to - from, h, w);
    } else if (position > 0) {
        // Values above 1000 count as full, and the fill is never narrower than the bar's height,
        // which keeps its round ends whole. At 300 x 6, position 10 would be 3 pixels and becomes
        // 6, while 500 gives 150. Position 0 shows the bare track.
        gradientBar(p, 0, 0, std::max(std::min(position, 1000) * w / 1000, h), h, w);
    }
}

} // namespace installer_ui
