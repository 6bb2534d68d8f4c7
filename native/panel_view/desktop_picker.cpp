// The desktop colour picker window of the panel's browser process.
#include "panel_view/desktop_picker.h"

#include "platform/qt_ui_font.h"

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
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    try {
        desktop_ = virtualDesktop();
        if (!picker::desktopSizeValid(desktop_.width(), desktop_.height()))
            throw std::runtime_error("桌面尺寸超出取色范围，请使用静帧取色");
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary == nullptr)
            throw std::runtime_error("无法读取桌面");
        if (owner_ != nullptr && owner_->isVisible()) {
            ownerWasVisible_ = true;
            owner_->hide();
        }
        QGuiApplication::sync();
        capture_ = primary->grabWindow(0, desktop_.x(), desktop_.y(), desktop_.width(), desktop_.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
        if (capture_.isNull() || capture_.size() != desktop_.size())
            throw std::runtime_error("无法抓取当前桌面，请使用静帧取色");
        cursor_ = QCursor::pos();
        setGeometry(desktop_);
        show();
        raise();
        activateWindow();
        grabMouse();
        grabKeyboard();
        timeout_.setSingleShot(true);
        connect(&timeout_, &QTimer::timeout, this, [this] { finish({}, true, true); });
        timeout_.start(5 * 60 * 1000);
        const auto changed = [this] {
            if (!finished_)
                finish({false, 0, "屏幕布局已变化，请重新取色"}, true, true);
        };
        connect(qApp, &QGuiApplication::screenAdded, this, changed);
        connect(qApp, &QGuiApplication::screenRemoved, this, changed);
        if (primary != nullptr)
            connect(primary, &QScreen::virtualGeometryChanged, this, changed);
        starting_ = false;
    } catch (...) {
        finish({}, true, false);
        throw;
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
    finished_ = true;
    timeout_.stop();
    releaseMouse();
    releaseKeyboard();
    hide();
    capture_ = QImage();
    if (showOwner && ownerWasVisible_ && owner_ != nullptr) {
        owner_->show();
        owner_->raise();
        owner_->activateWindow();
    }
    ownerWasVisible_ = false;
    Done done = std::move(done_);
    done_ = nullptr;
    if (notify && done)
        done(result);
}

std::optional<uint32_t> DesktopPicker::color() const {
    if (capture_.isNull())
        return std::nullopt;
    const QPoint rel = cursor_ - desktop_.topLeft();
    return picker::colorAt(capture_.constBits(), capture_.width(), capture_.height(), {rel.x(), rel.y()});
}

QRect DesktopPicker::tipRect() const {
    QScreen* screen = QGuiApplication::screenAt(cursor_);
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
    const QRect before = tipRect();
    cursor_ = global;
    update(before);
    update(tipRect());
}

void DesktopPicker::paintEvent(QPaintEvent* event) {
    if (capture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(event->rect(), capture_, event->rect());
    const QRect box = tipRect();
    painter.fillRect(box, QColor(249, 247, 252));
    painter.setPen(QColor(110, 126, 144));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setFont(platform_qt::uiFont(16));
    painter.setPen(QColor(40, 48, 62));
    painter.drawText(QRect(box.left() + 12, box.top() + 8, box.width() - 24, 24), Qt::AlignLeft | Qt::TextSingleLine,
                     QStringLiteral(u"桌面取色 · 当前屏幕静帧"));

    const QPoint rel = cursor_ - desktop_.topLeft();
    const int cellsX = std::min(capture_.width(), picker::kMagnifierCells);
    const int cellsY = std::min(capture_.height(), picker::kMagnifierCells);
    const int startX = picker::magnifierStart(rel.x(), capture_.width());
    const int startY = picker::magnifierStart(rel.y(), capture_.height());
    const QRect magnifier(box.left() + 12, box.top() + 42, picker::kMagnifierZoom * cellsX,
                          picker::kMagnifierZoom * cellsY);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(magnifier, capture_, QRect(startX, startY, cellsX, cellsY));
    const QRect cell(magnifier.left() + picker::kMagnifierZoom * (rel.x() - startX),
                     magnifier.top() + picker::kMagnifierZoom * (rel.y() - startY), picker::kMagnifierZoom,
                     picker::kMagnifierZoom);
    painter.setPen(Qt::white);
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawRect(cell.adjusted(-1, -1, 0, 0));

    if (const std::optional<uint32_t> colour = color()) {
        painter.fillRect(QRect(QPoint(box.left() + 126, box.top() + 42), QPoint(box.right() - 12, box.top() + 64)),
                         QColor(int(*colour & 0xFF), int((*colour >> 8) & 0xFF), int((*colour >> 16) & 0xFF)));
        painter.setPen(QColor(40, 48, 62));
        painter.drawText(QRect(QPoint(box.left() + 126, box.top() + 72), QPoint(box.right() - 8, box.top() + 156)),
                         Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(picker::valuesText(*colour)));
    }
    painter.drawText(QRect(QPoint(box.left() + 12, box.top() + 165), QPoint(box.right() - 12, box.bottom() - 8)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral(u"单击选取 · Esc / 右键取消\n取显示颜色；HDR / 受保护视频请用静帧"));
}

void DesktopPicker::mouseMoveEvent(QMouseEvent* event) {
    moved(event->globalPos());
}

void DesktopPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void DesktopPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        finish({}, true, true);
    } else if (event->button() == Qt::LeftButton && pressed_) {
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
    if (!starting_ && !finished_ && !isActiveWindow() && QGuiApplication::focusWindow() == nullptr)
        finish({}, true, true);
}

void DesktopPicker::closeEvent(QCloseEvent* event) {
    event->ignore();
    finish({}, true, true);
}

} // namespace panel_view
