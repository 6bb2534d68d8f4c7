// Painting the panel window's own screen.
#include "panel_view/status_paint.h"

#include "platform/qt_ui_font.h"

#include <QPainter>

#include <cmath>

namespace panel_view {
namespace {

// Paints a status screen: a computed gradient, then either a centred picture with a line below it
// or a wrapped text. paintStatus() draws the background first and picks the form by comparing the
// text with kLoadingText. The glows are placed by fractions of the area's size, while text,
// margins and picture scale with the DPI. LoadingMark keeps one scaled size between paints,
// whereas the background is computed anew each time.
struct Glow {
    double cx, cy, r, k;
    double red, green, blue;
};

// Rounds to the nearest pixel, halves upwards: 18 at 120 DPI is 22.5 and becomes 23.
int scaled(int length, int dpi) {
    return int(std::lround(length * dpi / 96.0));
}

} // namespace

QImage statusBackground(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const double w = width;
    const double h = height;
    const double d = std::sqrt(w * w + h * h);
    // Centre, radius as a share of the diagonal, strength at the centre, then colour. They are
    // blended in this order, each over the result of the ones before.
    const Glow glows[] = {{0.06 * w, -0.04 * h, 0.62 * d, 0.22, 139, 108, 255},
                          {1.02 * w, 0.06 * h, 0.52 * d, 0.16, 51, 182, 255},
                          {0.92 * w, 1.04 * h, 0.58 * d, 0.14, 59, 224, 176}};
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double red = 244, green = 243, blue = 249;
            for (const Glow& g : glows) {
                // Samples the pixel's centre; dividing by the radius makes dd equal 1 on the
                // glow's rim.
                const double dx = (x + 0.5 - g.cx) / g.r;
                const double dy = (y + 0.5 - g.cy) / g.r;
                const double dd = dx * dx + dy * dy;
                if (dd < 1) {
                    // Squaring lets the glow fade to nothing at the rim without a visible edge.
                    // Halfway out dd is 0.25, so the first glow's 0.22 falls to about 0.12.
                    const double t = g.k * (1 - dd) * (1 - dd);
                    red += t * (g.red - red);
                    green += t * (g.green - green);
                    blue += t * (g.blue - blue);
                }
            }
            // Each blend moves only part of the way towards a glow's colour, so the channels stay
            // within 0..255; adding 0.5 rounds them.
            row[x] = qRgb(int(red + 0.5), int(green + 0.5), int(blue + 0.5));
        }
    }
    return image;
}

LoadingMark::LoadingMark(QString resource) : resource_(std::move(resource)) {}

const QImage& LoadingMark::at(int size) {
    static const QImage none;
    if (size < 1 || size > 1024)
        return none;
    if (size != cachedSize_) {
        cachedSize_ = size;
        QImage decoded(resource_);
        cached_ = decoded.isNull() ? QImage()
                                   : decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                         .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The caller gets a reference to the cache, so a later call with another size changes the
    // picture behind it.
    return cached_;
}

LoadingLayout loadingLayout(int height, int dpi) {
    LoadingLayout layout{scaled(64, dpi), scaled(18, dpi), scaled(22, dpi), 0};
    // Centres the whole block: at 96 DPI a height of 640 gives (640 - 18 - 64 - 22) / 2 = 268. An
    // area lower than the block gives a negative top, cutting it at both ends.
    layout.top = (height - layout.gap - layout.mark - layout.line) / 2;
    return layout;
}

void paintStatus(QPainter& painter, int width, int height, int dpi, const QString& text, LoadingMark& mark) {
    if (width <= 0 || height <= 0)
        return;
    if (dpi <= 0)
        dpi = 96;
    painter.drawImage(0, 0, statusBackground(width, height));
    if (text == kLoadingText) {
        const LoadingLayout layout = loadingLayout(height, dpi);
        const QImage& picture = mark.at(layout.mark);
        // Without a picture the line is still drawn in its usual place.
        if (!picture.isNull())
            painter.drawImage((width - layout.mark) / 2, layout.top, picture);
        painter.setFont(platform_qt::uiFont(scaled(14, dpi)));
        painter.setPen(QColor(91, 98, 114));
        painter.drawText(QRect(0, layout.top + layout.mark + layout.gap, width, layout.line),
                         Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral(u"正在载入…"));
        return;
    }
    painter.setFont(platform_qt::uiFont(scaled(13, dpi)));
    painter.setPen(QColor(29, 29, 31));
    const QRect box(scaled(24, dpi), scaled(28, dpi), width - 2 * scaled(24, dpi),
                    height - scaled(28, dpi) - scaled(24, dpi));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

} // namespace panel_view
