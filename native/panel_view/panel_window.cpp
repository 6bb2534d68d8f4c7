// The panel window's two faces and its close rule.
#include "panel_view/panel_window.h"

#include "panel_view/screen_place.h"
#include "panel_view/window_fit.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

namespace panel_view {

namespace {

// Runs a frameless top-level window that stacks a status screen and a web view and swaps between
// them. Hiding records where the client area stands, and the next present() uses that to fit the
// window into a screen's free area before showing it. State, appearance and close events leave
// through callbacks; a close is refused until allowClose() has been called.
const QSize kUsualSize(1040, 900);
const QSize kMinimumSize(740, 640);

} // namespace

PanelWindow::PanelWindow(std::function<void()> closeRequested)
    : closeRequested_(std::move(closeRequested)), stack_(new QStackedLayout(this)), status_(new StatusView(this)),
      chrome_(new WindowChrome(this)) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(kWindowTitle);
    setMinimumSize(kMinimumSize);
    resize(kUsualSize);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(status_);
}

void PanelWindow::showView(QWebEngineView* view) {
    stack_->addWidget(view);
    stack_->setCurrentWidget(view);
}

void PanelWindow::showStatus(const QString& text) {
    status_->setText(text);
    stack_->setCurrentWidget(status_);
}

void PanelWindow::hideInPlace() {
    if (!isVisible())
        return;
    // Taken before hide(), while the server still has the window on screen.
    place_ = placeOnScreen(this);
    hide();
}

void PanelWindow::present() {
    if (!isVisible() && !isMaximized() && !isFullScreen())
        fitToScreen();
    // A saved place serves one present() only; a maximised window skips the fit, and an old place
    // must not steer a later one.
    place_.reset();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void PanelWindow::fitToScreen() {
    // The screen it stood on, else the one under the pointer, else the first.
    QScreen* screen = place_ ? QGuiApplication::screenAt(*place_ + QPoint(1, 1)) : nullptr;
    // screenAt() gives null when the point lies on no screen, for instance after a monitor was
    // unplugged.
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const std::optional<QPoint> stoodAt = place_ ? place_ : (shownBefore_ ? std::optional(pos()) : std::nullopt);
    const WindowFit fit = fitWindow(shownBefore_ ? size() : kUsualSize, kMinimumSize, available, stoodAt);
    // The minimum goes first because resize() is held to it: a free area of 800x600 lowers 740x640
    // to 740x600, and the old 640 would push the height back up.
    setMinimumSize(fit.minimum);
    resize(fit.frame.size());
    if (place_)
        returnTo(this, fit.frame.topLeft());
    else
        move(fit.frame.topLeft());
    shownBefore_ = true;
}

void PanelWindow::setPinned(bool on) {
    // Read before the flag changes, since afterwards the window counts as hidden.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        show(); // changing a window flag hides the window
}

void PanelWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && stateChanged_)
        stateChanged_(isMinimized(), isMaximized());
    const QEvent::Type type = event->type();
    if ((type == QEvent::PaletteChange || type == QEvent::StyleChange || type == QEvent::ThemeChange) &&
        appearanceChanged_)
        appearanceChanged_();
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    if (closeRequested_)
        closeRequested_();
}

} // namespace panel_view
