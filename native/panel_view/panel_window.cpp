// The panel window's two faces and its close rule.
#include "panel_view/panel_window.h"

#include "panel_view/screen_place.h"

#include <QCloseEvent>
#include <QEvent>
#include <QWebEngineView>

namespace panel_view {

PanelWindow::PanelWindow(std::function<void()> closeRequested)
    : closeRequested_(std::move(closeRequested)), stack_(new QStackedLayout(this)), status_(new StatusView(this)),
      chrome_(new WindowChrome(this)) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(kWindowTitle);
    setMinimumSize(740, 640);
    resize(1040, 900);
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
    place_ = placeOnScreen(this);
    hide();
}

void PanelWindow::present() {
    if (place_ && !isVisible())
        returnTo(this, *place_);
    place_.reset();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void PanelWindow::setPinned(bool on) {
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
