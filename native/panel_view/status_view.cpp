// The panel window's own screen as a widget.
#include "panel_view/status_view.h"

#include <QPainter>

namespace panel_view {

StatusView::StatusView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusView::setText(const QString& text) {
    text_ = text;
    update();
}

void StatusView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintStatus(painter, width(), height(), logicalDpiY(), text_, mark_);
}

} // namespace panel_view
