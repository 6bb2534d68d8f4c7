// Painting the panel window's own screen.
#include "panel_view/status_view.h"

#include <QPainter>

#include <cmath>

namespace panel_view {
namespace {

struct Glow {
    double cx, cy, r, k;
    double red, green, blue;
};

int scaled(int length, const QWidget* widget) {
    return int(std::lround(length * widget->logicalDpiY() / 96.0));
}

} // namespace

StatusView::StatusView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusView::setText(const QString& text) {
    text_ = text;
    update();
}

QImage StatusView::background(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const double w = width;
    const double h = height;
    const double d = std::sqrt(w * w + h * h);
    const Glow glows[] = {{0.06 * w, -0.04 * h, 0.62 * d, 0.22, 139, 108, 255},
                          {1.02 * w, 0.06 * h, 0.52 * d, 0.16, 51, 182, 255},
                          {0.92 * w, 1.04 * h, 0.58 * d, 0.14, 59, 224, 176}};
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double red = 244, green = 243, blue = 249;
            for (const Glow& g : glows) {
                const double dx = (x + 0.5 - g.cx) / g.r;
                const double dy = (y + 0.5 - g.cy) / g.r;
                const double dd = dx * dx + dy * dy;
                if (dd < 1) {
                    const double t = g.k * (1 - dd) * (1 - dd);
                    red += t * (g.red - red);
                    green += t * (g.green - green);
                    blue += t * (g.blue - blue);
                }
            }
            row[x] = qRgb(int(red + 0.5), int(green + 0.5), int(blue + 0.5));
        }
    }
    return image;
}

void StatusView::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, background(width(), height()));
    QFont font = painter.font();
    if (text_ == kLoadingText) {
        const int mark = scaled(64, this);
        const int gap = scaled(18, this);
        const int line = scaled(22, this);
        const int top = (height() - gap - mark - line) / 2;
        font.setPixelSize(scaled(14, this));
        painter.setFont(font);
        painter.setPen(QColor(91, 98, 114));
        painter.drawText(QRect(0, top + mark + gap, width(), line), Qt::AlignCenter | Qt::TextSingleLine,
                         QStringLiteral(u"正在载入…"));
        return;
    }
    font.setPixelSize(scaled(13, this));
    painter.setFont(font);
    painter.setPen(QColor(29, 29, 31));
    const QRect box(scaled(24, this), scaled(28, this), width() - 2 * scaled(24, this),
                    height() - scaled(28, this) - scaled(24, this));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

} // namespace panel_view
