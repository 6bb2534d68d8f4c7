/*
 * Runs a modal save dialog and opens folders through Qt's desktop services. The dialog is built
 * only on the application's own thread, and its accept mode is set before speakChinese, which
 * reads it to label the accept button.
 */
#include "platform/qt_file_dialog.h"

#include "platform/qt_dialog_texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QWidget>

namespace platform_qt {
namespace {

bool onQtThread() {
    // The cast matters as well as the thread: a plain QCoreApplication exists in programs without
    // widgets, where no dialog can be made.
    QCoreApplication* app = QCoreApplication::instance();
    return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

} // namespace

std::optional<std::string> chooseSaveFile(const SaveRequest& request) {
    if (!onQtThread())
        return std::nullopt;
    auto* owner = static_cast<QWidget*>(request.owner);
    QFileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.folder),
                       QString::fromStdString(request.filterText));
    if (owner)
        dialog.setWindowModality(Qt::WindowModal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDefaultSuffix(QString::fromStdString(request.extension));
    dialog.selectFile(QString::fromStdString(request.fileName));
    speakChinese(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

bool revealInFileManager(const std::string& path) {
    // absolutePath drops the last component, so "/home/u/a.json" opens "/home/u" without selecting
    // the file.
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

std::string desktopFolder() {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The configured desktop folder may be named without existing on disk.
    if (desktop.isEmpty() || !QDir(desktop).exists())
        desktop = QDir::homePath();
    return desktop.toStdString();
}

} // namespace platform_qt
