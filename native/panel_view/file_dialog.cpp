// File dialogs over the panel window.
#include "panel_view/file_dialog.h"

#include "panel_view/file_filter.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QStringList>

QJsonObject answerFileDialog(QWidget* owner, const QJsonObject& request) {
    const QString kind = request.value("kind").toString();
    const QString title = request.value("title").toString();
    const QString filter =
        panel_view::fileFilter(request.value("label").toString(), request.value("patterns").toString());
    const QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
    // The folder the plug-in asked for; without one a save dialog offers its name in the home
    // folder and an open dialog starts where it likes.
    const QString folder = request.value("folder").toString();
    QStringList paths;
    if (kind == "save") {
        const QDir start = folder.isEmpty() ? QDir::home() : QDir(folder);
        const QString offered = start.filePath(request.value("fileName").toString());
        const QString path = QFileDialog::getSaveFileName(owner, title, offered, filter, nullptr, options);
        if (!path.isEmpty())
            paths << path;
    } else if (kind == "openMany") {
        paths = QFileDialog::getOpenFileNames(owner, title, folder, filter, nullptr, options);
    } else {
        const QString path = QFileDialog::getOpenFileName(owner, title, folder, filter, nullptr, options);
        if (!path.isEmpty())
            paths << path;
    }
    QJsonArray chosen;
    for (const QString& path : paths)
        chosen.append(path);
    return {{"ev", "dialog"}, {"token", request.value("token")}, {"paths", chosen}};
}
