#pragma once
// The Qt widgets of a native panel: the top-level window, the scroll body and its panes, the
// panel's own-drawn controls and buttons, the number and name boxes and the scheme list. Each
// holds its panel weakly and ignores events once the panel is gone; the work is done by the
// panel's operations and by panel_input.

#include "native_panel/panel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

namespace orvane::panelui {

class PanelWindow : public QWidget {
public:
    explicit PanelWindow(std::weak_ptr<Panel> owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    std::weak_ptr<Panel> owner_;
};

class PaneWidget : public QWidget {
public:
    PaneWidget(std::weak_ptr<Panel> owner, Pane pane, QWidget* parent);
    Pane pane() const { return pane_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::weak_ptr<Panel> owner_;
    Pane pane_;
};

// Sends a wheel turn over a control to the pane or body that holds it.
void forwardWheel(Panel& panel, QWidget* from, QWheelEvent* event);

// What every control widget shares: its panel (held weakly), its control, the hover mark and
// wheel turns passed on to the pane.
template <class Base>
class ControlBase : public Base {
public:
    ControlBase(std::weak_ptr<Panel> owner, Control& control, QWidget* parent)
        : Base(parent), owner_(std::move(owner)), control_(control) {}

protected:
    void enterEvent(QEvent* event) override {
        Base::enterEvent(event);
        control_.hover = true;
        this->update();
    }
    void leaveEvent(QEvent* event) override {
        Base::leaveEvent(event);
        control_.hover = false;
        if (control_.type != ControlType::Slider)
            control_.pressed = false;
        this->update();
    }
    void wheelEvent(QWheelEvent* event) override {
        if (auto panel = owner_.lock())
            forwardWheel(*panel, this, event);
        event->accept();
    }

    std::weak_ptr<Panel> owner_;
    Control& control_;
};

class ControlWidget : public ControlBase<QWidget> {
public:
    ControlWidget(std::weak_ptr<Panel> owner, Control& control, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class TextBox : public ControlBase<QLineEdit> {
public:
    TextBox(std::weak_ptr<Panel> owner, Control& control, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class SchemeList : public ControlBase<QComboBox> {
public:
    SchemeList(std::weak_ptr<Panel> owner, Control& control, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace orvane::panelui
