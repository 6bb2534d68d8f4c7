#pragma once
// The desktop colour picker of the panel: the whole virtual desktop frozen into one image (the
// panel window hidden first, and the desktop taken once what it covered has been drawn again, so
// it is not in it), shown by a frameless topmost window over every screen with a tip box beside
// the cursor (9x magnifier, swatch, values, hint). A left click that began in the window picks;
// Esc, a right click, losing focus or five minutes cancel; a change of the screens, or a desktop
// that cannot be taken, fails the pick. The outcome is told once through the callback, and the
// panel comes back where it was.

#include "panel/desktop_pick_rules.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

class QScreen;

namespace panel_view {

inline const QString kPickerTitle = QStringLiteral(u"Orvane · 桌面取色");

class DesktopPicker : public QWidget {
public:
    using Done = std::function<void(const orvane::desktop_picker::Result&)>;

    // Hides owner and, once the desktop has been drawn without it, captures it and shows the
    // picker. Throws std::runtime_error with the user text when the pick cannot start (owner shown
    // again, done not called).
    DesktopPicker(QWidget* owner, Done done);
    ~DesktopPicker() override;

    // Ends the pick without telling anyone; shows the owner again only when showOwner.
    void cancel(bool showOwner);
    bool active() const { return !finished_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Freezes the desktop once the place the panel covered has been drawn again (or waiting
    // longer is no use).
    void settle();
    void freeze();
    QImage grab(QRect area) const;
    void finish(const orvane::desktop_picker::Result& result, bool showOwner, bool notify);
    void moved(QPoint global);
    QRect tipRect() const;
    std::optional<uint32_t> color() const;

    QWidget* owner_;
    Done done_;
    QScreen* screen_ = nullptr;
    QRect desktop_;
    QImage capture_;
    QPoint cursor_;
    QTimer timeout_;
    QTimer settle_;
    QElapsedTimer uncovering_;
    QRect covered_;        // the panel's place on the desktop
    QImage coveredBefore_; // what the screen showed there before the panel was hidden
    QPoint ownerPlace_;
    bool ownerWasVisible_ = false;
    bool pressed_ = false;
    bool finished_ = false;
    bool starting_ = true;
};

} // namespace panel_view
