// The customer-scheme page: save, list, restore, import and export. Files are only ever created
// new; a restore asks first and goes through the same revision-checked write as every edit.
#include "native_panel/panel.h"
#include "native_panel/panel_registry.h"
#include "native_panel/panel_texts.h"
#include "platform/qt_dialog_texts.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>

#include <stdexcept>

namespace orvane::panelui {

namespace {

// Saves, lists, exports and restores colour schemes for a panel. Saving and exporting serialize
// the model under the name in box 111 and, once the write has returned, record that state as the
// saved one, so a write that throws leaves the saved mark alone. Restoring runs the other way:
// after a confirmed question it replaces the model, drops the still frame and commits. Paths come
// from one replaceable chooser shared by the whole process, or from a Qt dialog while none is set.
FileChooser& chooser() {
    static FileChooser current;
    return current;
}

std::string qtChoose(QWidget* owner, bool exportFile) {
    const QString filter = QStringLiteral("调色方案 JSON (*.json);;所有文件 (*)");
    QFileDialog dialog(owner,
                       exportFile ? QStringLiteral("导出新文件（不覆盖已有方案）") : QStringLiteral("导入原生 / V2 / V3 调色方案"),
                       QString(), filter);
    if (exportFile) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The export creates a new file, so Qt's question about replacing an existing one would
        // offer something that does not happen.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.selectFile(QStringLiteral("客户调色方案.json"));
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    platform_qt::speakChinese(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}

std::string nameBoxText(Panel& panel) {
    // The cast is unchecked: control 111 has to stay a QLineEdit.
    return static_cast<QLineEdit*>(panel.h(111))->text().toStdString();
}

std::string serialized(Panel& panel) {
    const Association association = panel.subject.association();
    return serialize(panel.model, nameBoxText(panel), association, utcNowText());
}

void rememberSaved(Panel& panel) {
    panel.schemeName = nameBoxText(panel);
    panel.saved = EditSnapshot::from(panel.model);
    panel.refreshWorkflow();
}

} // namespace

FileChooser setFileChooser(FileChooser next) {
    FileChooser previous = std::move(chooser());
    // The moved-from chooser is in an unspecified state until this assignment; the returned one
    // lets a caller put the previous chooser back.
    chooser() = std::move(next);
    return previous;
}

void Panel::reload() {
    schemes = store.list();
    auto* list = static_cast<QComboBox*>(h(113));
    list->clear();
    // Rows are added in the order of schemes.entries, so a row number is also an index into that
    // list until the next reload.
    for (const StoreEntry& entry : schemes.entries)
        list->addItem(QString::fromStdString(schemeListLine(entry.scheme)));
    if (!schemes.entries.empty())
        list->setCurrentIndex(0);
    h(114)->setEnabled(!schemes.entries.empty());
    label(117, listResult(store.folder, schemes.entries.size(), schemes.skipped));
}

std::string Panel::chooseFile(bool exportFile) {
    const std::string path = chooser() ? chooser()(exportFile) : qtChoose(window, exportFile);
    // The dialog runs its own event loop, in which the panel's window can be destroyed. An empty
    // path then makes the caller stop as if the user had cancelled.
    return window ? path : std::string();
}

void Panel::saveScheme() {
    const Association association = subject.association();
    const std::string text = serialize(model, nameBoxText(*this), association, utcNowText());
    const std::filesystem::path path = store.save(text);
    rememberSaved(*this);
    // reload writes its own result to label 117, so the save message has to follow it.
    reload();
    label(117, "已写入并逐字段读回验证：\n" + path.string() + "\n关联来源：" + association.filteredSource.name);
}

void Panel::exportScheme() {
    const std::string path = chooseFile(true);
    if (path.empty())
        return;
    writeSchemeNew(path, serialized(*this));
    rememberSaved(*this);
    label(117, "已导出并读回验证：\n" + path);
}

void Panel::restoreScheme(const Scheme& scheme) {
    const Association current = subject.association();
    // A mismatch changes the wording of the question but does not forbid the restore.
    const bool matches = sameAssociation(scheme.association, current);
    const int answer =
        subject.showBox(restoreQuestion(scheme, current.filteredSource.name, matches), "恢复客户方案", kBoxQuestion);
    // The window may have gone while the box was open, just as with the file dialog.
    if (answer != kAnswerYes || !window)
        return;
    if (!subject.alive())
        throw std::runtime_error("当前滤镜已失效，未恢复方案");
    subject.cancelFrame();
    // poll ignores frames while the request id is 0, so a late frame cannot bring back the picture
    // dropped here.
    frameRequest = 0;
    frame.reset();
    preview.reset();
    previewImage = QImage();
    label(23, "方案已恢复；如需继续取色，请重新获取处理前静帧。");
    model.restore(scheme);
    markStylesSeen(*this);
    commit(Refresh::full, "");
    programmaticText(c(111), QString::fromStdString(scheme.name));
    // Name and saved snapshot are taken after commit; if it throws, the old ones stay in place.
    schemeName = scheme.name;
    saved = EditSnapshot::from(model);
    refreshWorkflow();
    label(117, restoreResult(current.filteredSource.name, scheme.migrated));
}

} // namespace orvane::panelui
