// The installer's drawing primitives and backdrop.
#include "installer/paint_primitives.h"

#include "platform/qt_ui_font.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace installer_ui {

namespace {

// Turns geometry in device pixels into painter calls, in either an antialiased, translucent look
// or a plain one. The routines read drawState() on each call, so a change to it shows from the
// next paint on. shape and outline share roundPath for their smooth contours and mixed for their
// plain colours, and the shadows are built from shape. scene ties the backdrop together: it paints
// the soft picture first and then the shadows, and controls are drawn over the result. Routines
// that change the painter restore it before they return.
const QColor kSurface(243, 242, 248);

// Cuts towards zero, not down, so -0.5 becomes 0.
int truncated(double v) {
    return static_cast<int>(v);
}

QColor withAlpha(QColor colour, int alpha) {
    colour.setAlpha(std::clamp(alpha, 0, 255));
    return colour;
}

// The backdrop picture, computed once: four soft glows over the surface colour.
const QImage& backdropPicture() {
    // The picture depends on neither size nor DPI, as diffuse stretches it, so a single one serves
    // the whole run.
    static const QImage picture = [] {
        struct Glow {
            double r, g, b, a, cx, cy, rx, ry;
        };
        // Centres and radii are fractions of the picture, and a centre may lie outside it. Each
        // glow blends over the result of those before it, so the order affects the colours.
        const Glow glows[] = {{139, 108, 255, 0.22, 0.00, 0.00, 0.40, 0.46},
                              {59, 224, 176, 0.10, 0.62, -0.08, 0.30, 0.34},
                              {51, 182, 255, 0.17, 1.00, 1.00, 0.44, 0.50},
                              {255, 140, 200, 0.09, 0.06, 1.04, 0.30, 0.34}};
        QImage image(128, 96, QImage::Format_RGB32);
        for (int j = 0; j < 96; ++j) {
            // Dividing by the last index, not the count, makes the outer pixels land exactly on 0
            // and 1.
            const double y = j / 95.0;
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(j));
            for (int i = 0; i < 128; ++i) {
                const double x = i / 127.0;
                double c[3] = {243, 242, 248};
                for (const Glow& g : glows) {
                    const double dx = (x - g.cx) / g.rx, dy = (y - g.cy) / g.ry;
                    // The weight is the glow's strength at its centre and falls smoothly with
                    // distance, to about 37 percent of it one radius away along an axis.
                    const double w = g.a * std::exp(-dx * dx - dy * dy);
                    const double target[3] = {g.r, g.g, g.b};
                    // Moves the colour towards the glow by the weight. In the top-left pixel the
                    // first glow has weight 0.22, so red goes from 243 to 243 - 104 * 0.22 =
                    // 220.12.
                    for (int k = 0; k < 3; ++k)
                        c[k] += (target[k] - c[k]) * w;
                }
                row[i] = qRgb(truncated(std::clamp(c[0], 0.0, 255.0)), truncated(std::clamp(c[1], 0.0, 255.0)),
                              truncated(std::clamp(c[2], 0.0, 255.0)));
            }
        }
        return image;
    }();
    return picture;
}

// Five soft layers growing from a base rectangle.
void layeredShadow(QPainter& p, const Rect& r, int scrollX, int scrollY, double inset, double radius,
                   const double (&expansion)[5], const int (&alpha)[5], QColor colour) {
    const double f = drawState().dpi / 96.0;
    // The rectangles are in content coordinates, so the scroll offset is taken off. The base is
    // narrower than the control and starts lower but ends at the same bottom, which makes the
    // shadow fall downwards.
    const double x0 = r.left - scrollX + 10 * f, y0 = r.top - scrollY + inset * f;
    const double w0 = r.width() - 20 * f, h0 = r.height() - inset * f;
    for (int i = 0; i < 5; ++i) {
        // The radius grows with the layer, keeping the corners parallel. With a top inset of 12,
        // the last layer of 14 passes the control by 4 at the sides, 2 at the top and 14 at the
        // bottom, at 96 dpi.
        const double e = expansion[i] * f;
        shape(p, x0 - e, y0 - e, w0 + 2 * e, h0 + 2 * e, radius * f + e, colour, alpha[i]);
    }
}

} // namespace

DrawState& drawState() {
    static DrawState state;
    return state;
}

QFont fontFor(Font font) {
    struct Spec {
        double size;
        int weight;
    };
    // Indexed by the numeric value of Font, so the rows must follow the order of its enumerators,
    // and a new font needs a row here.
    static constexpr Spec kSpecs[] = {{15, 400}, {13, 400},   {16, 600},   {22, 600}, {13.0, 400},
                                      {12, 400}, {12.5, 400}, {13.5, 600}, {18, 700}, {15, 600}};
    const Spec spec = kSpecs[static_cast<int>(font)];
    const int dpi = drawState().dpi;
    const double whole = std::floor(spec.size);
    // A fractional size is carried in tenths to stay in integers: 12.5 becomes 125 * dpi / 960.
    QFont f = platform_qt::uiFont(spec.size == whole ? scaled(static_cast<int>(whole), dpi)
                                                     : mulDiv(static_cast<int>(spec.size * 10), dpi, 960));
    f.setWeight(spec.weight >= 700 ? QFont::Bold : spec.weight >= 600 ? QFont::DemiBold : QFont::Normal);
    return f;
}

QColor backdropColour() {
    return drawState().highContrast ? drawState().windowColour : kSurface;
}

QColor mixed(QColor colour, int alpha) {
    const QColor b = backdropColour();
    alpha = std::clamp(alpha, 0, 255);
    // Alpha 255 gives the colour itself and 0 the backdrop. The progress track's red, 118 at alpha
    // 41 over 243, gives 222. The mix uses the flat backdrop colour, not the pixels already
    // painted there.
    const auto mix = [&](int c, int base) { return (c * alpha + base * (255 - alpha)) / 255; };
    return QColor(mix(colour.red(), b.red()), mix(colour.green(), b.green()), mix(colour.blue(), b.blue()));
}

void roundPath(QPainterPath& path, double x, double y, double w, double h, double radius) {
    // The radius is limited to half the shorter side, so an oversized one gives a capsule instead
    // of crossing arcs. The value is doubled because the arcs below take the square around the
    // full circle.
    const double d = 2 * std::min(std::min(w, h) / 2, radius);
    if (d <= 0) {
        path.addRect(QRectF(x, y, w, h));
        return;
    }
    // Four quarter arcs, clockwise from the top-left corner.
    path.arcMoveTo(QRectF(x, y, d, d), 180);
    // Qt measures angles counter-clockwise, so the negative sweep runs clockwise. Each later arcTo
    // joins its start to the previous end with a straight line, which forms the sides.
    path.arcTo(QRectF(x, y, d, d), 180, -90);
    path.arcTo(QRectF(x + w - d, y, d, d), 90, -90);
    path.arcTo(QRectF(x + w - d, y + h - d, d, d), 0, -90);
    path.arcTo(QRectF(x, y + h - d, d, d), 270, -90);
    path.closeSubpath();
}

void shape(QPainter& p, double x, double y, double w, double h, double radius, QColor colour, int alpha, bool ellipse) {
    // An empty or negative size draws nothing, so callers may pass computed sizes unchecked.
    if (w <= 0 || h <= 0)
        return;
    p.save();
    if (drawState().smooth) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour, alpha));
        if (ellipse) {
            p.drawEllipse(QRectF(x, y, w, h));
        } else {
            QPainterPath path;
            roundPath(path, x, y, w, h, radius);
            p.drawPath(path);
        }
    } else {
        p.setRenderHint(QPainter::Antialiasing, false);
        const QColor c = mixed(colour, alpha);
        p.setPen(QPen(c, 1));
        p.setBrush(c);
        // Both edges are cut to pixels separately, so shapes that share an edge still meet. With x
        // 10.6 and width 20.6, the QRect runs from 10 to 30, its last pixel being inclusive.
        const QRect r(QPoint(truncated(x), truncated(y)), QPoint(truncated(x + w) - 1, truncated(y + h) - 1));
        if (ellipse)
            p.drawEllipse(r);
        else
            p.drawRoundedRect(r, truncated(2 * radius) / 2.0, truncated(2 * radius) / 2.0);
    }
    p.restore();
}

// The pen is centred on the contour, so half its width falls outside the given box; callers inset
// the box to stay within a control.
void outline(QPainter& p, double x, double y, double w, double h, double radius, QColor colour, int alpha,
             double penWidth, bool ellipse) {
    if (w <= 0 || h <= 0)
        return;
    p.save();
    p.setBrush(Qt::NoBrush);
    if (drawState().smooth) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(withAlpha(colour, alpha), penWidth));
        if (ellipse) {
            p.drawEllipse(QRectF(x, y, w, h));
        } else {
            QPainterPath path;
            roundPath(path, x, y, w, h, radius);
            p.drawPath(path);
        }
    } else {
        p.setRenderHint(QPainter::Antialiasing, false);
        // Cutting the width alone could give 0, so it is kept at 1 or more; 2.5 becomes 2.
        p.setPen(QPen(mixed(colour, alpha), std::max(1, truncated(penWidth))));
        const QRect r(QPoint(truncated(x), truncated(y)), QPoint(truncated(x + w) - 1, truncated(y + h) - 1));
        if (ellipse)
            p.drawEllipse(r);
        else
            p.drawRoundedRect(r, truncated(2 * radius) / 2.0, truncated(2 * radius) / 2.0);
    }
    p.restore();
}

void strokes(QPainter& p, double x, double y, double unit, const std::vector<std::vector<double>>& polylines,
             QColor colour, double width) {
    p.save();
    const bool smooth = drawState().smooth;
    p.setRenderHint(QPainter::Antialiasing, smooth);
    QPen pen(colour);
    if (smooth) {
        pen.setWidthF(width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    } else {
        // Rounded here, unlike in outline: 1.8 becomes 2 and 1.25 becomes 1.
        const int w = truncated(width + 0.5);
        pen.setWidth(w < 2 ? 1 : w);
    }
    p.setPen(pen);
    for (const std::vector<double>& line : polylines) {
        // Coordinates come in x, y pairs; a leftover single value is ignored.
        const size_t points = line.size() / 2;
        if (points == 0)
            continue;
        QPolygonF polygon;
        for (size_t i = 0; i < points; ++i) {
            QPointF point(x + line[2 * i] * unit, y + line[2 * i + 1] * unit);
            if (!smooth)
                point = QPointF(truncated(point.x()), truncated(point.y()));
            polygon << point;
        }
        // A line needs two points. In the smooth look the tiny segment is enough, because the
        // round caps turn it into a dot of the pen's width.
        if (points == 1) // a single point shows as a dot
            polygon << polygon.front() + QPointF(0, smooth ? 0.01 : 1);
        p.drawPolyline(polygon);
    }
    p.restore();
}

void gradientBar(QPainter& p, double x, double y, double w, double h, double span) {
    if (w <= 0)
        return;
    const DrawState& s = drawState();
    if (s.highContrast || !s.smooth) {
        shape(p, x, y, w, h, h / 2, s.highContrast ? s.highlight : QColor(122, 92, 255), 255);
        return;
    }
    // The gradient runs from the painter's origin over the whole span, not from x. A moving or
    // growing fill thus uncovers a fixed run of colour. The minimum of 1 keeps its two ends apart.
    QLinearGradient gradient(QPointF(0, 0), QPointF(std::max(span, 1.0), 0));
    gradient.setColorAt(0, QColor(122, 92, 255));
    gradient.setColorAt(1, QColor(79, 141, 255));
    gradient.setSpread(QGradient::ReflectSpread);
    QPainterPath path;
    roundPath(path, x, y, w, h, h / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(path, gradient);
    p.restore();
}

bool drawBrand(QPainter& p, const QImage& image, double x, double y, double w, double h) {
    // False means nothing was painted and the caller has to draw its own substitute; the plain
    // look always takes that way.
    if (h <= 0 || w <= 0 || image.isNull() || !drawState().smooth)
        return false;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawImage(QRectF(x, y, w, h), image);
    p.restore();
    return true;
}

void diffuse(QPainter& p, const QRect& rect) {
    if (drawState().highContrast) {
        p.fillRect(rect, drawState().windowColour);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The target starts at (0, 0) whatever the rectangle's own corner is: one at (10, 20) sized
    // 100 x 50 gets a 110 x 70 picture.
    p.drawImage(QRect(0, 0, rect.right() + 1, rect.bottom() + 1), backdropPicture());
    p.restore();
}

void scene(QPainter& p, const QRect& rect) {
    diffuse(p, rect);
    const DrawState& s = drawState();
    // Shadows need real translucency, so high contrast and the plain look stop at the backdrop.
    if (s.highContrast || !s.smooth)
        return;
    // A shadow rectangle without width means the layout has no such control, and its shadow is
    // skipped.
    if (s.cardShadow.width() > 0)
        layeredShadow(p, s.cardShadow, s.scrollX, s.scrollY, 12, 18, {2, 5, 8, 11, 14}, {9, 8, 6, 4, 2},
                      QColor(70, 48, 160));
    // The same spread as the card but with much stronger alphas, in the primary button's violet.
    if (s.pillShadow.width() > 0)
        layeredShadow(p, s.pillShadow, s.scrollX, s.scrollY, 10, 22, {2, 5, 8, 11, 14}, {30, 24, 18, 12, 6},
                      QColor(122, 92, 255));
}

void fillGradient(QPainter& p, const QPainterPath& path, QPointF from, QPointF to, QColor a, QColor b) {
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, b);
    // Beyond the two end points the colours run back again, so a path that reaches past them shows
    // no flat band.
    gradient.setSpread(QGradient::ReflectSpread);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(path, gradient);
    p.restore();
}

} // namespace installer_ui
