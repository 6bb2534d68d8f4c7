// The installer window's self-drawn buttons and progress bar.
#include "installer/drawn_controls.h"

#include "installer/owner_drawn.h"

#include <QAction>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace installer_ui {

namespace {

// Paints the parent window's backdrop under a child.
void backdropUnder(QPainter& p, const QWidget& child) {
    // The child's offset goes along with the parent's whole rectangle, so the backdrop can be
    // lined up with what the window paints around the child. A control without a parent gets no
    // backdrop.
    if (const QWidget* parent = child.parentWidget())
        controlBackdrop(p, child.mapTo(parent, QPoint(0, 0)), parent->rect());
}

} // namespace

DrawnButton::DrawnButton(int id, const QString& text, ViewSource view, QWidget* parent)
    : QPushButton(text, parent), id_(id), view_(std::move(view)) {
    // The id doubles as the object name, so a button with id 7 can be looked up as "7".
    setObjectName(QString::number(id));
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::StrongFocus);
}

// Replaces QPushButton's painting entirely. The backdrop must come first, since the button is
// drawn over it. The view is fetched anew at each paint, so a button needs no copy of it, but
// whatever the source refers to must outlive the button.
void DrawnButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    backdropUnder(p, *this);
    ButtonState state;
    state.hover = hovered_;
    state.pressed = isDown();
    state.disabled = !isEnabled();
    // keyboardFocus_ keeps its value after the focus has left, so it counts only together with
    // hasFocus().
    state.focusVisible = hasFocus() && keyboardFocus_;
    drawButton(p, rect(), id_, text(), view_(), state);
}

void DrawnButton::enterEvent(QEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void DrawnButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void DrawnButton::focusInEvent(QFocusEvent* event) {
    // The focus shows only when it came from the keyboard.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QPushButton::focusInEvent(event);
}

void DrawnButton::focusOutEvent(QFocusEvent* event) {
    update();
    QPushButton::focusOutEvent(event);
}

void DrawnButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QPushButton::changeEvent(event);
}

DrawnBar::DrawnBar(QWidget* parent) : QWidget(parent) {}

void DrawnBar::setPosition(int position) {
    if (position != position_) {
        position_ = position;
        update();
    }
}

// tick_ is not reset here, so a marquee switched on again carries on from the step where it
// stopped.
void DrawnBar::setMarquee(bool marquee) {
    if (marquee != marquee_) {
        marquee_ = marquee;
        update();
    }
}

// Steps are ignored while the marquee is off, so the timer may keep calling without causing
// repaints.
void DrawnBar::tick() {
    if (marquee_) {
        ++tick_;
        update();
    }
}

DrawnMenuItem::DrawnMenuItem(const QString& label, QAction* action, QWidget* parent)
    : QWidget(parent), label_(label), action_(action) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

QSize DrawnMenuItem::sizeHint() const {
    // A widget in a Qt menu gets only the width it asks for: the check-mark column a classic menu
    // adds to the measured item is asked for here, so the label ends inside the menu's border.
    return measureMenuItem(font(), label_) + QSize(menuCheckColumn(), 0);
}

void DrawnMenuItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Keyboard focus highlights the item just as hovering does, so it stays highlighted after the
    // mouse leaves while it has the focus.
    drawMenuItem(p, rect(), label_, font(), {selected_ || hasFocus(), !isEnabled()});
}

void DrawnMenuItem::enterEvent(QEvent*) {
    selected_ = true;
    update();
}

void DrawnMenuItem::leaveEvent(QEvent*) {
    selected_ = false;
    update();
}

void DrawnMenuItem::mouseReleaseEvent(QMouseEvent*) {
    trigger();
}

void DrawnMenuItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        trigger();
    else
        QWidget::keyPressEvent(event);
}

// Mouse and keyboard both end here. The action runs first, while the menu is still open; then the
// nearest QMenu among the parents is closed, and menus further up are left to Qt.
void DrawnMenuItem::trigger() {
    if (!isEnabled() || !action_)
        return;
    action_->trigger();
    for (QWidget* menu = parentWidget(); menu; menu = menu->parentWidget())
        if (QMenu* popup = qobject_cast<QMenu*>(menu)) {
            popup->close();
            break;
        }
}

void DrawnBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    backdropUnder(p, *this);
    drawBar(p, width(), height(), marquee_, tick_, position_);
}

void drawLabelText(QPainter& p, const QRect& area, const QString& text, int align, bool wrap) {
    if (wrap)
        p.drawText(area, align | Qt::TextWordWrap, text);
    else
        p.drawText(area, align | Qt::TextSingleLine,
                   QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, area.width()));
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
    if (wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    // A new painter does not follow the label's foreground role, so the pen is taken from the
    // palette here; contentsRect() keeps the text inside the label's margins.
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    drawLabelText(p, contentsRect(), text(), static_cast<int>(alignment()), false);
}

} // namespace installer_ui
