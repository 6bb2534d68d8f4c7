#include "platform/qt_message_box.h"

#include "platform/qt_dialog_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QWidget>

#include <mutex>
#include <set>

namespace platform_qt {
namespace {

std::mutex openMutex; // guards openBoxes
std::set<QMessageBox*> openBoxes;

QMessageBox::Icon iconOf(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

bool onQtThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

} // namespace

BoxAnswer showMessageBox(const std::string& text, const std::string& caption, BoxStyle style, void* owner) {
    if (!onQtThread())
        return BoxAnswer::NotShown;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (style.buttons == BoxButtons::YesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    else if (style.buttons == BoxButtons::RetryCancel)
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
    QMessageBox dialog(iconOf(style.icon), QString::fromUtf8(caption.c_str()), QString::fromUtf8(text.c_str()), buttons,
                       static_cast<QWidget*>(owner));
    speakChinese(dialog);
    if (style.buttons == BoxButtons::YesNo)
        dialog.setDefaultButton(style.secondDefault ? QMessageBox::No : QMessageBox::Yes);
    if (!owner && style.topmost)
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    {
        std::lock_guard lock(openMutex);
        openBoxes.insert(&dialog);
    }
    const int pressed = dialog.exec();
    {
        std::lock_guard lock(openMutex);
        openBoxes.erase(&dialog);
    }
    switch (pressed) {
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    case QMessageBox::Ok:
        return BoxAnswer::Ok;
    case QMessageBox::Retry:
        return BoxAnswer::Retry;
    default:
        return BoxAnswer::Cancel;
    }
}

size_t closeMessageBoxes() {
    std::set<QMessageBox*> boxes;
    {
        std::lock_guard lock(openMutex);
        boxes = openBoxes;
    }
    size_t asked = 0;
    for (QMessageBox* box : boxes) {
        QAbstractButton* answer = box->button(QMessageBox::No);
        if (!answer)
            answer = box->button(QMessageBox::Ok);
        // Queued: a box whose nested loop lies further down this stack closes from its own loop.
        const bool posted = answer ? QMetaObject::invokeMethod(answer, "click", Qt::QueuedConnection)
                                   : QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        if (posted)
            ++asked;
    }
    return asked;
}

} // namespace platform_qt
