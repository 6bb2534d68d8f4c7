// Rounded window corners through a window mask.
#include "platform/qt_window_corners.h"

#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QWidget>

namespace orvane_window {

namespace {

// 16 at 96 DPI, rounded to nearest.
int cornerSize(int dpi) {
    return (16 * dpi + 48) / 96;
}

} // namespace

void Corners::initialize(QWidget* window) {
    window_ = window;
    mode_ = window ? roundRegion : systemDefault;
    result_ = 1;
    busy_ = false;
    regionApplied_ = false;
    regionWidth_ = regionHeight_ = regionRadius_ = 0;
    update();
}

void Corners::update() {
    if (!window_ || mode_ != roundRegion || busy_ || window_->isMinimized())
        return;
    busy_ = true;
    if (window_->isMaximized()) {
        if (regionApplied_) {
            window_->clearMask();
            regionApplied_ = false;
            regionWidth_ = regionHeight_ = regionRadius_ = 0;
            result_ = 0;
        }
        busy_ = false;
        return;
    }
    const int w = window_->width(), h = window_->height();
    const int c = cornerSize(window_->logicalDpiX() > 0 ? window_->logicalDpiX() : 96);
    if (w > 0 && h > 0 && c > 0 && !(regionApplied_ && w == regionWidth_ && h == regionHeight_ && c == regionRadius_)) {
        // A rounded rectangle whose corner ellipse is c wide and high, one pixel past the window.
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, w + 1, h + 1), c / 2.0, c / 2.0);
        window_->setMask(QRegion(path.toFillPolygon().toPolygon()));
        regionApplied_ = true;
        regionWidth_ = w;
        regionHeight_ = h;
        regionRadius_ = c;
        result_ = 0;
    }
    busy_ = false;
}

} // namespace orvane_window
