#pragma once
// The Qt widgets of a native panel: the top-level window, the scroll body and its panes, the
// panel's own-drawn controls and buttons, the number and name boxes and the scheme list. Each
// holds its panel weakly and ignores events once the panel is gone; the work is done by the
// panel's operations and by panel_input.

#include "native_panel/panel.h"

#include <QComboBox>
#include <QLineEdit>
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

class ControlWidget : public QWidget {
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
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::weak_ptr<Panel> owner_;
    Control& control_;
};

class TextBox : public QLineEdit {
public:
    TextBox(std::weak_ptr<Panel> owner, Control& control, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::weak_ptr<Panel> owner_;
    Control& control_;
};

class SchemeList : public QComboBox {
public:
    SchemeList(std::weak_ptr<Panel> owner, Control& control, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::weak_ptr<Panel> owner_;
    Control& control_;
};

} // namespace orvane::panelui
