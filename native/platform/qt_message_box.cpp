#include "platform/qt_message_box.h"

#include "platform/qt_dialog_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QWidget>

#include <mutex>
#include <set>

namespace platform_qt {
namespace {

std::mutex openMutex;                // guards waitingBoxes and laterBoxes
std::set<QMessageBox*> waitingBoxes; // shown by showMessageBox: their loops lie on the Qt thread's stack
std::set<QMessageBox*> laterBoxes;   // shown by openMessageBox: they answer through a connection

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

// Sets up a box of this style; the caller decides how it is shown.
void prepare(QMessageBox& box, BoxStyle style, void* owner) {
    speakChinese(box);
    if (style.buttons == BoxButtons::YesNo)
        box.setDefaultButton(style.secondDefault ? QMessageBox::No : QMessageBox::Yes);
    if (!owner && style.topmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

QMessageBox::StandardButtons buttonsOf(BoxButtons buttons) {
    if (buttons == BoxButtons::YesNo)
        return QMessageBox::Yes | QMessageBox::No;
    if (buttons == BoxButtons::RetryCancel)
        return QMessageBox::Retry | QMessageBox::Cancel;
    return QMessageBox::Ok;
}

BoxAnswer answerOf(int pressed) {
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

// The answer of a box that closed without a button: No for a question, Cancel otherwise.
BoxAnswer answerOf(const QMessageBox& box, BoxButtons buttons) {
    if (QAbstractButton* clicked = box.clickedButton())
        return answerOf(box.standardButton(clicked));
    return buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Cancel;
}

} // namespace

BoxAnswer showMessageBox(const std::string& text, const std::string& caption, BoxStyle style, void* owner) {
    if (!onQtThread())
        return BoxAnswer::NotShown;
    QMessageBox dialog(iconOf(style.icon), QString::fromUtf8(caption.c_str()), QString::fromUtf8(text.c_str()),
                       buttonsOf(style.buttons), static_cast<QWidget*>(owner));
    prepare(dialog, style, owner);
    // exec() alone would hold every window of the host: a box the user has not seen (behind
    // another program's window) would swallow each click on every other window.
    if (owner)
        dialog.setWindowModality(Qt::WindowModal);
    {
        std::lock_guard lock(openMutex);
        waitingBoxes.insert(&dialog);
    }
    const int pressed = dialog.exec();
    {
        std::lock_guard lock(openMutex);
        waitingBoxes.erase(&dialog);
    }
    return answerOf(pressed);
}

bool openMessageBox(const std::string& text, const std::string& caption, BoxStyle style, void* owner,
                    std::function<void(BoxAnswer)> answered) {
    if (!onQtThread())
        return false;
    auto* box = new QMessageBox(iconOf(style.icon), QString::fromUtf8(caption.c_str()), QString::fromUtf8(text.c_str()),
                                buttonsOf(style.buttons), static_cast<QWidget*>(owner));
    prepare(*box, style, owner);
    box->setWindowModality(Qt::NonModal);
    const BoxButtons buttons = style.buttons;
    QObject::connect(box, &QDialog::finished, box, [box, buttons, answered = std::move(answered)](int) {
        {
            std::lock_guard lock(openMutex);
            if (laterBoxes.erase(box) == 0)
                return; // closed by closeMessageBoxes
        }
        box->deleteLater();
        if (answered)
            answered(answerOf(*box, buttons));
    });
    // Its owner may take it along when that window goes first.
    QObject::connect(box, &QObject::destroyed, [box] {
        std::lock_guard lock(openMutex);
        laterBoxes.erase(box);
    });
    {
        std::lock_guard lock(openMutex);
        laterBoxes.insert(box);
    }
    box->show();
    return true;
}

void* windowInUse() {
    if (!onQtThread())
        return nullptr;
    // A click acts on the window under the pointer, which may not be active yet (the user came
    // from another program's window); a key acts on the active one.
    QWidget* under = QApplication::topLevelAt(QCursor::pos());
    if (under && under->isVisible())
        return under;
    return QApplication::activeWindow();
}

size_t closeMessageBoxes() {
    std::set<QMessageBox*> waiting;
    std::set<QMessageBox*> later;
    {
        std::lock_guard lock(openMutex);
        waiting = waitingBoxes;
        later.swap(laterBoxes);
    }
    size_t asked = 0;
    for (QMessageBox* box : waiting) {
        QAbstractButton* answer = box->button(QMessageBox::No);
        if (!answer)
            answer = box->button(QMessageBox::Ok);
        // Queued: a box whose nested loop lies further down this stack closes from its own loop.
        const bool posted = answer ? QMetaObject::invokeMethod(answer, "click", Qt::QueuedConnection)
                                   : QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        if (posted)
            ++asked;
    }
    // No loop of theirs is on the stack: their connections, which hold the caller's answer, go now,
    // so nothing of the caller runs once it goes (a module that unloads); the boxes go with them
    // (from the Qt thread's queue when called elsewhere).
    const bool here = onQtThread();
    for (QMessageBox* box : later) {
        QObject::disconnect(box, nullptr, nullptr, nullptr);
        if (here)
            delete box;
        else
            box->deleteLater();
        ++asked;
    }
    return asked;
}

} // namespace platform_qt
