// The desktop colour picker window of the panel's browser process.
#include "panel_view/desktop_picker.h"

#include "panel_view/picker_tip_paint.h"
#include "panel_view/screen_place.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <stdexcept>

namespace panel_view {
namespace picker = orvane::desktop_picker;

namespace {

// How often and how long the picker waits for the place the panel covered to be drawn again.
constexpr int kSettlePoll = 40;
// In milliseconds. The limit is tested only on a poll, so the wait ends on the first poll at or
// after 1500, roughly the 38th at 40 ms each.
constexpr qint64 kSettleLimit = 1500;

// The place no longer shows the panel: at most one pixel in fifty is still what it was (the
// programs under it drew theirs, each when it got to it).
bool redrawn(const QImage& before, const QImage& now) {
    // The loop below needs equal sizes and formats to compare pixel by pixel; a picture that
    // differs in either counts as redrawn and ends the wait.
    if (before.size() != now.size() || before.format() != now.format())
        return true;
    qint64 kept = 0;
    for (int y = 0; y < now.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(now.constScanLine(y));
        for (int x = 0; x < now.width(); ++x)
            kept += a[x] == b[x];
    }
    // For 200 by 100 pixels, 400 unchanged ones pass (400 * 50 = 20,000) and 401 do not. The
    // 64-bit arithmetic keeps the products of a large desktop from overflowing.
    return kept * 50 <= qint64(now.width()) * now.height();
}

// A screen left of or above the primary one has negative coordinates, so the origin of this
// rectangle need not be 0,0. Code that indexes the capture subtracts desktop_.topLeft() for that
// reason.
QRect virtualDesktop() {
    QRect all;
    for (QScreen* screen : QGuiApplication::screens())
        all = all.united(screen->geometry());
    return all;
}

} // namespace

DesktopPicker::DesktopPicker(QWidget* owner, Done done) : QWidget(nullptr), owner_(owner), done_(std::move(done)) {
    setWindowTitle(kPickerTitle);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Qt does not clear the background with this attribute, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    try {
        desktop_ = virtualDesktop();
        // The size is checked before the owner is hidden, so a refusal here does not make the
        // panel flicker.
        if (!picker::desktopSizeValid(desktop_.width(), desktop_.height()))
            throw std::runtime_error("桌面尺寸超出取色范围，请使用静帧取色");
        screen_ = QGuiApplication::primaryScreen();
        if (screen_ == nullptr)
            throw std::runtime_error("无法读取桌面");
        if (owner_ != nullptr && owner_->isVisible()) {
            ownerWasVisible_ = true;
            // The place and the picture of the covered area must be taken while the owner is still
            // visible; after hide() there would be nothing to compare with.
            ownerPlace_ = placeOnScreen(owner_);
            covered_ = owner_->frameGeometry().intersected(desktop_);
            coveredBefore_ = grab(covered_);
            owner_->hide();
        }
        // Sends the pending hide request to the window system before the waiting time starts to
        // count.
        QGuiApplication::sync();
        // Without a compositor the programs under the panel draw what it uncovered only when they
        // get to it: the desktop is frozen once that place shows something else than the panel.
        uncovering_.start();
        settle_.setInterval(kSettlePoll);
        connect(&settle_, &QTimer::timeout, this, [this] { settle(); });
        settle_.start();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the owner has to be brought
        // back here. The callback is left out because the exception already tells the caller.
        finish({}, true, false);
        throw;
    }
}

QImage DesktopPicker::grab(QRect area) const {
    if (area.isEmpty() || screen_ == nullptr)
        return {};
    return screen_->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void DesktopPicker::settle() {
    if (finished_)
        return;
    // Passing the limit freezes the desktop even if the area still looks the same, for example
    // when the window below has the panel's colours. An empty covered_ goes on at the first poll.
    const bool late = uncovering_.elapsed() >= kSettleLimit;
    if (!late && !covered_.isEmpty() && !redrawn(coveredBefore_, grab(covered_)))
        return;
    settle_.stop();
    coveredBefore_ = QImage();
    freeze();
}

void DesktopPicker::freeze() {
    try {
        // The capture must come before show(), or the picker's own window would be in the picture.
        capture_ = grab(desktop_);
        // One capture pixel must stand for one desktop coordinate, since color() and paintEvent
        // use the coordinates unscaled. A capture of another size is refused.
        if (capture_.isNull() || capture_.size() != desktop_.size())
            throw std::runtime_error("无法抓取当前桌面，请使用静帧取色");
        // No mouse event has arrived yet, so the first tip and colour need the current pointer
        // position.
        cursor_ = QCursor::pos();
        setGeometry(desktop_);
        show();
        raise();
        activateWindow();
        // The grabs follow show() because Qt lets only a visible widget grab the mouse or
        // keyboard.
        grabMouse();
        grabKeyboard();
        timeout_.setSingleShot(true);
        connect(&timeout_, &QTimer::timeout, this, [this] { finish({}, true, true); });
        // 5 * 60 * 1000 is 300,000 ms; after five minutes the picker closes with an empty result.
        timeout_.start(5 * 60 * 1000);
        // The frozen picture and desktop_ describe the old arrangement, so a changed screen layout
        // ends the picker instead of yielding a colour from the wrong place.
        const auto changed = [this] {
            if (!finished_)
                finish({false, 0, "屏幕布局已变化，请重新取色"}, true, true);
        };
        connect(qApp, &QGuiApplication::screenAdded, this, changed);
        connect(qApp, &QGuiApplication::screenRemoved, this, changed);
        connect(screen_, &QScreen::virtualGeometryChanged, this, changed);
        // Cleared last, so that focus changes caused by showing and grabbing above do not cancel
        // the picker in focusOutEvent.
        starting_ = false;
    } catch (const std::exception& error) {
        // This runs from a timer, where no caller could catch the exception, so the text travels
        // through the callback.
        finish({false, 0, error.what()}, true, true);
    }
}

DesktopPicker::~DesktopPicker() {
    if (!finished_)
        finish({}, false, false);
}

void DesktopPicker::cancel(bool showOwner) {
    finish({}, showOwner, false);
}

void DesktopPicker::finish(const picker::Result& result, bool showOwner, bool notify) {
    if (finished_)
        return;
    // Set before anything else, because releasing the grabs and hiding can deliver events whose
    // handlers call finish again; the test above turns those away.
    finished_ = true;
    timeout_.stop();
    settle_.stop();
    releaseMouse();
    releaseKeyboard();
    hide();
    capture_ = QImage();
    if (showOwner && ownerWasVisible_ && owner_ != nullptr) {
        // Where the user left it, also when the window system moved it without the window knowing.
        returnTo(owner_, ownerPlace_);
        owner_->show();
        owner_->raise();
        owner_->activateWindow();
    }
    ownerWasVisible_ = false;
    // The callback is moved to a local first, and no member is touched after it starts, so it may
    // run once at most and finish does not depend on the picker's state afterwards.
    Done done = std::move(done_);
    done_ = nullptr;
    if (notify && done)
        done(result);
}

std::optional<uint32_t> DesktopPicker::color() const {
    if (capture_.isNull())
        return std::nullopt;
    // With a desktop that starts at x = -1920, a pointer at x = -1900 reads column 20 of the
    // capture.
    const QPoint rel = cursor_ - desktop_.topLeft();
    return picker::colorAt(capture_.constBits(), capture_.width(), capture_.height(), {rel.x(), rel.y()});
}

QRect DesktopPicker::tipRect() const {
    QScreen* screen = QGuiApplication::screenAt(cursor_);
    // screenAt returns null when the point lies on no screen, such as a gap between monitors; the
    // whole desktop then bounds the tip.
    const QRect monitor = screen != nullptr ? screen->geometry() : desktop_;
    const picker::Box box = picker::tipBox(
        {cursor_.x(), cursor_.y()},
        {monitor.left(), monitor.top(), monitor.left() + monitor.width(), monitor.top() + monitor.height()},
        {desktop_.x(), desktop_.y()});
    return QRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
}

void DesktopPicker::moved(QPoint global) {
    if (global == cursor_)
        return;
    // tipRect reads cursor_, so the old rectangle must be taken before the position changes;
    // otherwise the old tip would stay on the screen.
    const QRect before = tipRect();
    cursor_ = global;
    update(before);
    update(tipRect());
}

void DesktopPicker::paintEvent(QPaintEvent* event) {
    if (capture_.isNull())
        return;
    QPainter painter(this);
    // The widget covers desktop_ exactly, so the same rectangle serves as target and source.
    painter.drawImage(event->rect(), capture_, event->rect());
    paintPickerTip(painter, tipRect(), capture_, cursor_ - desktop_.topLeft());
}

void DesktopPicker::mouseMoveEvent(QMouseEvent* event) {
    moved(event->globalPos());
}

void DesktopPicker::mousePressEvent(QMouseEvent* event) {
    // A release picks a colour only after a press that arrived here, so letting go of a button
    // pressed before the picker opened does nothing.
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void DesktopPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        finish({}, true, true);
    } else if (event->button() == Qt::LeftButton && pressed_) {
        // The colour is read at the point of release, not of the press. Without a colour for that
        // point the picker stays open.
        moved(event->globalPos());
        if (const std::optional<uint32_t> colour = color())
            finish({true, *colour, {}}, true, true);
    }
}

void DesktopPicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        finish({}, true, true);
}

void DesktopPicker::focusOutEvent(QFocusEvent*) {
    // A null focusWindow means the focus left the application; a move to another of its own
    // windows does not cancel.
    if (!starting_ && !finished_ && !isActiveWindow() && QGuiApplication::focusWindow() == nullptr)
        finish({}, true, true);
}

void DesktopPicker::closeEvent(QCloseEvent* event) {
    // The close request is refused so that finish alone hides the window, restores the owner and
    // reports.
    event->ignore();
    finish({}, true, true);
}

} // namespace panel_view
