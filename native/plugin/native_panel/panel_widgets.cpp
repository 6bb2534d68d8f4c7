// The native panel's widgets: painting and event routing to the panel.
#include "native_panel/panel_widgets.h"

#include "native_panel/panel_input.h"
#include "native_panel/panel_paint.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace orvane::panelui {

namespace {

// Paints the panel's widgets and hands their events to the panel and its input functions. Handlers
// that need the panel lock the weak owner for the length of the call, which keeps the panel and
// the control referred to by control_ alive until the handler returns. Keys are offered to the
// panel first and fall back to the Qt base class when it declines them. Wheel turns over a control
// climb the parent chain to the pane or body that scrolls.
int paneIndexOf(const Panel& panel, const QWidget* widget) {
    for (int k = 0; k < 3; ++k)
        if (panel.panes[std::size_t(k)] == widget)
            return k + 1;
    // 0 is also the body's own number, so a caller must tell the body from an unrelated widget
    // itself.
    return 0;
}

} // namespace

void forwardWheel(Panel& panel, QWidget* from, QWheelEvent* event) {
    // The panes are children of the body, so climbing from the inside reaches a pane before the
    // body. With neither among the parents the turn has no effect.
    for (QWidget* w = from->parentWidget(); w; w = w->parentWidget())
        if (w == panel.body || paneIndexOf(panel, w) > 0) {
            panel.wheel(paneIndexOf(panel, w), event->angleDelta().y());
            return;
        }
}

PanelWindow::PanelWindow(std::weak_ptr<Panel> owner) : owner_(std::move(owner)) {
    // Qt does not clear the background for an opaque widget, so paintEvent has to fill the whole
    // exposed area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette::window);
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window by itself. onClose decides, and it
    // leaves the window open when B could not be restored.
    event->ignore();
    if (auto panel = owner_.lock())
        guarded(*panel, [&] { panel->onClose(); });
}

void PanelWindow::resizeEvent(QResizeEvent*) {
    // A resize can arrive before create has added the controls, when there is nothing to lay out.
    if (auto panel = owner_.lock(); panel && !panel->controls.empty())
        guarded(*panel, [&] { panel->layout(); });
}

bool PanelWindow::focusNextPrevChild(bool next) {
    if (auto panel = owner_.lock()) {
        // Qt passes true for Tab and false for Shift+Tab, while focusNext takes the opposite
        // sense, hence the negation. Returning true keeps Qt's own focus chain out of it.
        guarded(*panel, [&] { focusNext(*panel, !next); });
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

PaneWidget::PaneWidget(std::weak_ptr<Panel> owner, Pane pane, QWidget* parent)
    : QWidget(parent), owner_(std::move(owner)), pane_(pane) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaneWidget::paintEvent(QPaintEvent* event) {
    auto panel = owner_.lock();
    QPainter p(this);
    // Pane 0 is the scroll body, which gets the window colour and no outline.
    if (!panel || pane_ == 0) {
        p.fillRect(event->rect(), palette::window);
        return;
    }
    Timed timed(panel->paintTimes);
    p.fillRect(rect(), palette::pane);
    p.setPen(palette::paneOutline);
    // A one-pixel outline extends one pixel beyond the rectangle's width and height. For a width
    // of 100 the reduced rectangle puts the right edge on pixel 99, still inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PaneWidget::wheelEvent(QWheelEvent* event) {
    if (auto panel = owner_.lock())
        panel->wheel(pane_, event->angleDelta().y());
    // Accepting stops Qt from passing the same turn on to the body, which would scroll as well.
    event->accept();
}

ControlWidget::ControlWidget(std::weak_ptr<Panel> owner, Control& control, QWidget* parent)
    : ControlBase(std::move(owner), control, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking Qt reports moves only while a button is held, and hover would go unnoticed.
    setMouseTracking(true);
    const ControlType t = control.type;
    if (t == ControlType::Button || t == ControlType::Swatch || t == ControlType::Slider || t == ControlType::Preview)
        setFocusPolicy(Qt::StrongFocus);
}

void ControlWidget::paintEvent(QPaintEvent*) {
    auto panel = owner_.lock();
    QPainter p(this);
    if (!panel) {
        p.fillRect(rect(), palette::pane);
        return;
    }
    Timed timed(panel->paintTimes);
    try {
        if (control_.type == ControlType::Button) {
            const int id = control_.id;
            // Ids 400 to 403 stand for look_mode 0 to 3 and ids 500 to 503 for pages 0 to 3:
            // button 402 is drawn active when look_mode is 2.
            const bool active = (id >= 400 && id <= 403 && double(id - 400) == panel->model.values.at("look_mode")) ||
                                (id >= 500 && id <= 503 && id - 500 == panel->page);
            paintButton(control_, p, rect(), active, control_.pressed);
        } else
            paintControl(control_, p, rect());
    } catch (const std::exception&) {
        // An exception must not travel through Qt's event handling; the fill also covers whatever
        // was half painted.
        p.fillRect(rect(), palette::pane);
    }
}

void ControlWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The locked pointer is not used by name; it keeps the control alive during the call.
    if (auto panel = owner_.lock())
        pressControl(control_, event->pos());
}

void ControlWidget::mouseMoveEvent(QMouseEvent* event) {
    if (auto panel = owner_.lock()) {
        if (!control_.hover) {
            control_.hover = true;
            update();
        }
        moveControl(control_, event->pos(), event->buttons() & Qt::LeftButton);
    }
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Qt keeps sending the mouse to the pressed widget, so a release can come from outside it; the
    // flag tells the two cases apart.
    if (auto panel = owner_.lock())
        releaseControl(control_, event->pos(), rect().contains(event->pos()));
}

void ControlWidget::keyPressEvent(QKeyEvent* event) {
    auto panel = owner_.lock();
    if (!panel || !keyControl(control_, event))
        QWidget::keyPressEvent(event);
}

void ControlWidget::keyReleaseEvent(QKeyEvent* event) {
    if (auto panel = owner_.lock())
        keyReleased(control_, event);
}

void ControlWidget::focusInEvent(QFocusEvent*) {
    if (auto panel = owner_.lock())
        focusGained(control_);
    update();
}

void ControlWidget::focusOutEvent(QFocusEvent*) {
    if (auto panel = owner_.lock())
        focusLost(control_);
    update();
}

TextBox::TextBox(std::weak_ptr<Panel> owner, Control& control, QWidget* parent)
    : ControlBase(std::move(owner), control, parent) {
    setFrame(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, palette::field);
    colours.setColor(QPalette::Text, palette::text);
    colours.setColor(QPalette::Disabled, QPalette::Text, palette::secondary);
    setPalette(colours);
    connect(this, &QLineEdit::textChanged, this, [this] {
        auto panel = owner_.lock();
        // textChanged also fires for text set by code. settingText skips everything, while
        // updating still clears the invalid mark but does not count as typing.
        if (!panel || panel->settingText)
            return;
        if (!panel->updating && control_.numeric.active)
            control_.numeric.typed = true;
        control_.invalid = false;
        update();
    });
}

void TextBox::paintEvent(QPaintEvent* event) {
    // Qt paints first, as its field background would otherwise cover the border.
    QLineEdit::paintEvent(event);
    if (auto panel = owner_.lock()) {
        QPainter p(this);
        paintEditBorder(control_, p, rect());
    }
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    auto panel = owner_.lock();
    if (!panel || !keyControl(control_, event))
        QLineEdit::keyPressEvent(event);
}

void TextBox::focusInEvent(QFocusEvent* event) {
    // Qt may select the text on focus, so its handling runs before focusGained and cannot undo
    // what that does.
    QLineEdit::focusInEvent(event);
    if (auto panel = owner_.lock())
        focusGained(control_);
}

void TextBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (auto panel = owner_.lock())
        focusLost(control_);
}

SchemeList::SchemeList(std::weak_ptr<Panel> owner, Control& control, QWidget* parent)
    : ControlBase(std::move(owner), control, parent) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, palette::field);
    colours.setColor(QPalette::Button, palette::field);
    colours.setColor(QPalette::Text, palette::text);
    colours.setColor(QPalette::ButtonText, palette::text);
    setPalette(colours);
}

void SchemeList::keyPressEvent(QKeyEvent* event) {
    auto panel = owner_.lock();
    // Keys the panel declines, or any key once it is gone, keep their usual combo box behaviour.
    if (!panel || !keyControl(control_, event))
        QComboBox::keyPressEvent(event);
}

} // namespace orvane::panelui
