// Moving and resizing the frameless panel window.
#include "panel_view/window_chrome.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace panel_view {

// Gives a frameless window edge resizing, moving and a maximise toggle, leaving the drags
// themselves to the window system. An application-wide event filter keeps the mouse events of
// widgets inside this window and turns their position into edges: moves change the cursor, left
// presses start a resize. hovered_ mirrors the one override cursor this object has set, so cursor
// changes must go through showEdgeCursor().
WindowChrome::WindowChrome(QWidget* window) : QObject(window), window_(window) {
    // The page's view covers the whole window and takes its mouse events, so the edges are
    // watched where every event passes.
    qApp->installEventFilter(this);
}

WindowChrome::~WindowChrome() {
    // The override cursor belongs to the application, so it would outlast this object if it were
    // not taken back.
    showEdgeCursor({});
}

Qt::Edges WindowChrome::edgesAt(QPoint point, QSize size, bool maximized) {
    Qt::Edges edges;
    if (maximized || !QRect(QPoint(0, 0), size).contains(point))
        return edges;
    // With a width of 1040, x 0 to 4 is the left edge and 1035 to 1039 the right; together with
    // the bottom band they make the corners. The top is not tested.
    if (point.x() < kEdge)
        edges |= Qt::LeftEdge;
    if (point.x() >= size.width() - kEdge)
        edges |= Qt::RightEdge;
    if (point.y() >= size.height() - kEdge)
        edges |= Qt::BottomEdge;
    return edges;
}

void WindowChrome::startMove() {
    // The handle is null until the native window has been created.
    if (QWindow* handle = window_->windowHandle(); handle && !window_->isMaximized())
        handle->startSystemMove();
}

void WindowChrome::toggleMaximized() {
    if (window_->isMaximized())
        window_->showNormal();
    else
        window_->showMaximized();
}

void WindowChrome::showEdgeCursor(Qt::Edges edges) {
    if (edges == hovered_)
        return;
    // Override cursors form a stack; removing the old one before setting the next keeps ours to a
    // single entry.
    if (hovered_)
        QApplication::restoreOverrideCursor();
    hovered_ = edges;
    if (!edges)
        return;
    const bool side = edges == Qt::LeftEdge || edges == Qt::RightEdge;
    const Qt::CursorShape shape = side                                       ? Qt::SizeHorCursor
                                  : edges == Qt::BottomEdge                  ? Qt::SizeVerCursor
                                  : edges == (Qt::LeftEdge | Qt::BottomEdge) ? Qt::SizeBDiagCursor
                                                                             : Qt::SizeFDiagCursor;
    QApplication::setOverrideCursor(QCursor(shape));
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only the window's own Leave counts, as leaving a child widget may just mean entering
    // another.
    if (type == QEvent::Leave && watched == window_)
        showEdgeCursor({});
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges =
        edgesAt(window_->mapFromGlobal(mouse->globalPos()), window_->size(), window_->isMaximized());
    if (type == QEvent::MouseMove) {
        // While a button is held the cursor stays as it was, so a drag that crosses an edge does
        // not change it.
        showEdgeCursor(mouse->buttons() == Qt::NoButton ? edges : hovered_);
        return false;
    }
    if (!edges || mouse->button() != Qt::LeftButton)
        return false;
    QWindow* handle = window_->windowHandle();
    // True swallows the press, so the page does not see it as well; if the resize cannot start,
    // the press goes on to the widget.
    return handle != nullptr && handle->startSystemResize(edges);
}

} // namespace panel_view
