#pragma once
// The installer window's child controls as Qt widgets that draw themselves with the installer's
// own painting: every button (card, pills, links, "more", caption buttons) and the progress bar.
// Each paints the part of the window's backdrop under it first.

#include "installer/card_layout.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QAction;
class QPainter;

namespace installer_ui {

// Hands a control the view record the window currently shows.
using ViewSource = std::function<const View&()>;

class DrawnButton : public QPushButton {
public:
    DrawnButton(int id, const QString& text, ViewSource view, QWidget* parent);
    int id() const { return id_; }
    bool hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int id_;
    ViewSource view_;
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

class DrawnBar : public QWidget {
public:
    explicit DrawnBar(QWidget* parent);
    void setPosition(int position);
    void setMarquee(bool marquee);
    // One step of the marquee (the window's 100 ms timer).
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int position_ = 0;
    bool marquee_ = false;
    unsigned tick_ = 0;
};

// A label's text as the window's labels draw it, in the painter's font and pen: wrapped, or on one
// line ending in an ellipsis when it does not fit.
void drawLabelText(QPainter& p, const QRect& area, const QString& text, int align, bool wrap);

// A label of one line ends in an ellipsis when its text does not fit (a QLabel would cut it off);
// with word wrap on it draws as a QLabel does.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The drawn last item of a menu: hovering selects it, a click or Enter triggers `action` and
// closes the menu.
class DrawnMenuItem : public QWidget {
public:
    DrawnMenuItem(const QString& label, QAction* action, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void trigger();
    QString label_;
    QAction* action_;
    bool selected_ = false;
};

} // namespace installer_ui
