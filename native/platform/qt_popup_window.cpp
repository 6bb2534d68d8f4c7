/*
 * Runs a frameless, always-on-top Qt window for a worker on another thread. Both sides meet in one
 * Shared block, which the window object, the widget and the queued tasks hold by shared_ptr, so it
 * outlives whichever of them ends first. create posts build and waits for Shown or Failed; after
 * that present and setHandAreas store state that the widget's event handlers read, and the
 * handlers queue messages that takeMessages drains. The destructor sets closing before it posts
 * the teardown, which relies on queued tasks running in posting order.
 */
#include "platform/qt_popup_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <condition_variable>
#include <mutex>

namespace platform_qt {

struct PopupWindow::Shared {
    std::mutex mutex; // guards everything below but `widget`
    std::condition_variable answered;
    enum { Waiting, Shown, Failed } creation = Waiting;
    // Set by the destructor: a build that starts later makes no widget, and closeEvent lets the
    // close through.
    bool closing = false;
    QImage picture;
    std::vector<QRect> handAreas;
    std::vector<PopupMessage> messages;
    QWidget* widget = nullptr; // Qt thread only

    void queue(PopupMessage message) {
        std::lock_guard lock(mutex);
        messages.push_back(message);
    }
};

namespace {

// Null for a plain QCoreApplication or QGuiApplication too, since neither can host widgets.
QApplication* widgetApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Queued even when the caller is already on the Qt thread, so work runs later and in posting
// order; without a QApplication it is dropped.
void onQtThread(std::function<void()> work) {
    if (QApplication* app = widgetApplication())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

class PopupWidget final : public QWidget {
public:
    PopupWidget(std::shared_ptr<PopupWindow::Shared> shared, int captionStrip)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), shared_(std::move(shared)),
          captionStrip_(captionStrip) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QImage picture;
        {
            // Copying a QImage only shares its pixels, so the lock is held briefly and the drawing
            // runs without it.
            std::lock_guard lock(shared_->mutex);
            picture = shared_->picture;
        }
        if (picture.isNull())
            return;
        QPainter painter(this);
        painter.drawImage(0, 0, picture);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // With a strip of 32, rows 0 to 31 drag the window and row 32 is the first that reports
        // clicks. The handle is null until the native window exists.
        if (event->button() == Qt::LeftButton && event->pos().y() < captionStrip_ && windowHandle())
            windowHandle()->startSystemMove();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && event->pos().y() >= captionStrip_)
            shared_->queue({PopupMessage::LeftButtonUp, event->pos().x(), event->pos().y()});
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        bool hand = false;
        {
            std::lock_guard lock(shared_->mutex);
            for (const QRect& area : shared_->handAreas)
                hand = hand || area.contains(event->pos());
        }
        if (hand)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }

    void closeEvent(QCloseEvent* event) override {
        bool closing = false;
        {
            std::lock_guard lock(shared_->mutex);
            closing = shared_->closing;
        }
        if (closing)
            return event->accept();
        // Only the worker ends the window; a close request is a message for it.
        event->ignore();
        shared_->queue({PopupMessage::CloseRequest, 0, 0});
    }

private:
    std::shared_ptr<PopupWindow::Shared> shared_;
    int captionStrip_;
};

void build(const std::shared_ptr<PopupWindow::Shared>& shared, const PopupSpec& spec) {
    bool shown = false;
    {
        std::lock_guard lock(shared->mutex);
        // If the destructor has already run, there is nothing to build. If it runs after this
        // check, its teardown task is queued behind this one and finds the widget.
        if (shared->closing) {
            shared->creation = PopupWindow::Shared::Failed;
            shared->answered.notify_all();
            return;
        }
    }
    // The mutex is free here because show can deliver events whose handlers lock it, and
    // std::mutex is not recursive.
    try {
        auto* widget = new PopupWidget(shared, spec.captionStrip);
        widget->setWindowTitle(spec.caption);
        widget->setFixedSize(spec.width, spec.height);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect work = screen->availableGeometry();
            // Centred in the area left by panels: 400 pixels wide in a work area 1920 wide at x 0
            // gives x 760.
            widget->move(work.x() + (work.width() - spec.width) / 2, work.y() + (work.height() - spec.height) / 2);
        }
        if (spec.cornerRadius > 0) {
            QPainterPath outline;
            outline.addRoundedRect(QRectF(0, 0, spec.width, spec.height), spec.cornerRadius, spec.cornerRadius);
            widget->setMask(QRegion(outline.toFillPolygon().toPolygon()));
        }
        widget->show();
        shared->widget = widget;
        shown = widget->isVisible();
    } catch (...) {
        shown = false;
    }
    std::lock_guard lock(shared->mutex);
    shared->creation = shown ? PopupWindow::Shared::Shown : PopupWindow::Shared::Failed;
    shared->answered.notify_all();
}

} // namespace

double PopupWindow::screenScale() {
    if (!widgetApplication())
        return 1.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // 144 dots per inch give 1.5.
    return screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
}

std::unique_ptr<PopupWindow> PopupWindow::create(const PopupSpec& spec, const std::function<bool()>& stop,
                                                 std::chrono::milliseconds patience) {
    if (!widgetApplication() || spec.width <= 0 || spec.height <= 0)
        return nullptr;
    auto shared = std::make_shared<Shared>();
    onQtThread([shared, spec] { build(shared, spec); });
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::unique_lock lock(shared->mutex);
    // Waits in slices of 30 ms because nothing signals a change of `stop` or the deadline. Called
    // on the Qt thread this would only time out, as build could not run until it returns.
    while (shared->creation == Shared::Waiting && std::chrono::steady_clock::now() < deadline && !(stop && stop()))
        shared->answered.wait_for(lock, std::chrono::milliseconds(30));
    const bool shown = shared->creation == Shared::Shown;
    // Unlocked first because resetting the window runs the destructor, which takes the same mutex.
    lock.unlock();
    // A window that was not shown (or not yet) is taken down whenever the Qt thread gets to it.
    std::unique_ptr<PopupWindow> window(new PopupWindow(shared));
    if (!shown)
        window.reset();
    return window;
}

PopupWindow::PopupWindow(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

PopupWindow::~PopupWindow() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    onQtThread([shared = shared_] {
        if (QWidget* widget = shared->widget) {
            shared->widget = nullptr;
            // Calls closeEvent, which locks the mutex, so the lock must not be held here; closing
            // is already set and the event is accepted.
            widget->close();
            widget->deleteLater();
        }
    });
}

void PopupWindow::present(const QImage& picture) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->picture = picture;
    }
    onQtThread([shared = shared_] {
        // update only schedules a paint, so several pictures presented before it runs show as the
        // latest one.
        if (shared->widget)
            shared->widget->update();
    });
}

void PopupWindow::setHandAreas(const std::vector<QRect>& areas) {
    std::lock_guard lock(shared_->mutex);
    // Only mouseMoveEvent reads the list, so a resting pointer keeps its cursor until it moves.
    shared_->handAreas = areas;
}

std::vector<PopupMessage> PopupWindow::takeMessages() {
    std::lock_guard lock(shared_->mutex);
    std::vector<PopupMessage> taken;
    // Swapping keeps the lock short and leaves the queue empty for the next call.
    taken.swap(shared_->messages);
    return taken;
}

} // namespace platform_qt
