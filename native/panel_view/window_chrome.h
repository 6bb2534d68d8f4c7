#pragma once
// The frameless panel window's own chrome. The window asks the window manager for no frame (so no
// system caption stands above the page's header); in return dragging in the page's drag region
// moves the window (a double click there maximises or restores it, as a caption does), and
// presses on the left, right and bottom edges resize it, through the window manager's own move
// and resize.

#include <QObject>
#include <QPoint>

class QWidget;

namespace panel_view {

class WindowChrome : public QObject {
public:
    // Watches the mouse over `window` (a top-level widget) for its edges.
    explicit WindowChrome(QWidget* window);
    ~WindowChrome() override;

    // The pointer moved in the page's drag region with the left button held: the window manager
    // moves the window while the button stays down.
    void startMove();
    // The page's drag region was double-clicked.
    void toggleMaximized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Width of the band along the left, right and bottom edges that resizes the window.
    static constexpr int kEdge = 5;
    // The edges under a point of a window of that size; none while maximised.
    static Qt::Edges edgesAt(QPoint point, QSize size, bool maximized);
    void showEdgeCursor(Qt::Edges edges);

    QWidget* window_;
    Qt::Edges hovered_;
};

} // namespace panel_view
