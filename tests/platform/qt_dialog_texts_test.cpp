// The boxes and file dialogs a plug-in raises inside a host that installs no Chinese translation
// of Qt (OBS): their buttons, labels and column titles are Qt's Chinese texts all the same, and the
// host's application stays as it was (a box made by the host itself still speaks English). This
// program installs no translator anywhere.
#include "platform/qt_file_dialog.h"
#include "platform/qt_message_box.h"

#include "offscreen_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Only ASCII letters count, so digits, punctuation, "&" and Chinese characters pass, and an empty
// text gives false.
bool hasLatinLetters(const QString& text) {
    for (const QChar c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

// Runs `look` on the modal window as soon as it is shown; it then closes the window itself.
void whenShown(std::function<void(QWidget&)> look) {
    // The shot has to be queued before the call that raises the window: that call blocks in its
    // own event loop, and the timer fires inside it. Since the call returns only once the window
    // is closed, `look` must end by closing it.
    QTimer::singleShot(50, [look = std::move(look)] {
        QWidget* shown = QApplication::activeModalWidget();
        ASSERT_NE(shown, nullptr) << "nothing modal was shown";
        look(*shown);
    });
}

TEST(DialogTexts, MessageBoxButtonsReadChineseWithoutTouchingTheApplication) {
    orvane::test::offscreenApp();
    struct Case {
        platform_qt::BoxButtons buttons;
        std::vector<const char*> expected; // in the box's button order
        platform_qt::BoxAnswer pressed;
    };
    // The three cases cover each way the callback below finds the button to press, and `pressed`
    // is the answer expected from it.
    for (const Case& c : {Case{platform_qt::BoxButtons::YesNo, {"是", "否"}, platform_qt::BoxAnswer::No},
                          Case{platform_qt::BoxButtons::Ok, {"确定"}, platform_qt::BoxAnswer::Ok},
                          Case{platform_qt::BoxButtons::RetryCancel, {"重试", "取消"}, platform_qt::BoxAnswer::Cancel}}) {
        QStringList texts;
        // Capturing `texts` by reference works because showMessageBox does not return before this
        // callback has clicked a button.
        whenShown([&texts](QWidget& shown) {
            auto* box = qobject_cast<QMessageBox*>(&shown);
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                texts << button->text();
            // Picks the declining button, or the only one. YesNo has No; RetryCancel has two
            // buttons but no No, so the lookup gives null and Cancel is tried next; Ok has one
            // button, skips No, finds no Cancel and ends at Ok.
            QAbstractButton* last = box->buttons().size() > 1 ? box->button(QMessageBox::No) : nullptr;
            if (!last)
                last = box->button(QMessageBox::Cancel);
            if (!last)
                last = box->button(QMessageBox::Ok);
            last->click();
        });
        platform_qt::BoxStyle style;
        style.buttons = c.buttons;
        EXPECT_EQ(platform_qt::showMessageBox("诊断文件已保存并核对完整。\n\n是否打开文件所在文件夹？", "诊断已保存", style,
                                              nullptr),
                  c.pressed);
        ASSERT_EQ(texts.size(), static_cast<int>(c.expected.size()));
        // Each expected text may stand at any position and inside a longer one, since a translated
        // button can also carry an accelerator such as (&Y).
        for (const char* chinese : c.expected) {
            bool found = false;
            for (const QString& text : texts)
                found = found || text.contains(QString::fromUtf8(chinese));
            EXPECT_TRUE(found) << chinese << " missing from " << texts.join('|').toStdString();
        }
        // Whole English words are searched instead of Latin letters, because an accelerator letter
        // in a Chinese text is allowed.
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains("Yes") || text.contains("No") || text.contains("OK") || text.contains("Cancel"))
                << text.toStdString();
    }
    // Built directly with Qt after the three translated boxes, so a translator left behind on the
    // application would show up here.
    QMessageBox hosts(QMessageBox::Question, "OBS", "?", QMessageBox::Yes);
    EXPECT_EQ(hosts.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes")) << "the application was translated";
}

TEST(DialogTexts, TheSaveDialogReadsChineseAndNamesItsFileTypeOnce) {
    orvane::test::offscreenApp();
    // A folder holding a folder and a diagnostics file, for the list's type column.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // One folder and one file give two rows, so the type column has to name both kinds.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromUtf8("旧诊断")));
    QFile old(folder.filePath(QString::fromUtf8("旧诊断.json")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();

    // Filled while the dialog is open and checked after it has closed, so a failed text check
    // cannot leave the dialog waiting.
    QStringList labels, buttons, headers, types, filters;
    // The file list fills from a thread of its own: the dialog is looked at once both are listed.
    std::function<void(int)> lookWhenListed = [&](int waited) {
        QWidget* shown = QApplication::activeModalWidget();
        const QTreeView* listed = shown ? shown->findChild<QTreeView*>() : nullptr;
        // Rows are counted under the view's root index, the folder on show, not at the top of the
        // file system model. Each retry adds 50 to `waited`, so after 200 retries, about 10
        // seconds, the look goes ahead with whatever is listed and the row count check further
        // down reports the shortage.
        if (waited < 10000 && (!listed || listed->model()->rowCount(listed->rootIndex()) < 2)) {
            // `waited` is copied because this call ends before the timer fires; the function
            // itself is referenced and outlives the dialog, which is open until the last look.
            QTimer::singleShot(50, [&lookWhenListed, waited] { lookWhenListed(waited + 50); });
            return;
        }
        ASSERT_NE(shown, nullptr) << "nothing modal was shown";
        auto* dialog = qobject_cast<QFileDialog*>(shown);
        ASSERT_NE(dialog, nullptr);
        // Hidden labels are left out, as the user never reads them.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible())
                labels << label->text();
        // Only the button box is read, which leaves out the tool buttons for moving between
        // folders.
        for (const QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            buttons << button->text();
        if (const QTreeView* list = dialog->findChild<QTreeView*>()) {
            const QAbstractItemModel* model = list->model();
            for (int column = 0; column < model->columnCount(); ++column)
                headers << model->headerData(column, Qt::Horizontal).toString();
            // Column 2 of Qt's file system model is the type column.
            for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
                types << model->index(row, 2, list->rootIndex()).data().toString();
        }
        // The combo box is found by the object name Qt gives it; if it were not found, `filters`
        // would stay empty and the last check would fail.
        if (const QComboBox* type = dialog->findChild<QComboBox*>("fileTypeCombo"))
            for (int row = 0; row < type->count(); ++row)
                filters << type->itemText(row);
        // Cancelling ends chooseSaveFile, which then has no path to return.
        dialog->reject();
    };
    QTimer::singleShot(50, [&lookWhenListed] { lookWhenListed(0); });
    const auto chosen = platform_qt::chooseSaveFile(
        {"保存诊断（不包含账号、密钥或个人路径）", "诊断文件 (*.json)", folder.path().toStdString(), "运行诊断.json", "json"});
    EXPECT_FALSE(chosen.has_value());

    ASSERT_FALSE(labels.isEmpty());
    // The accelerator is removed first, so a label ending in (&N) passes; any other Latin letter
    // left in a label counts as English.
    for (const QString& text : labels)
        EXPECT_FALSE(hasLatinLetters(QString(text).remove("&N").remove("&"))) << "English label " << text.toStdString();
    EXPECT_TRUE(labels.join('|').contains(QString::fromUtf8("查找范围"))) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.join('|').contains(QString::fromUtf8("文件名"))) << labels.join('|').toStdString();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons.join('|').contains(QString::fromUtf8("保存"))) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.join('|').contains(QString::fromUtf8("取消"))) << buttons.join('|').toStdString();
    ASSERT_FALSE(headers.isEmpty());
    for (const QString& text : headers)
        EXPECT_FALSE(hasLatinLetters(text)) << "English column title " << text.toStdString();
    EXPECT_EQ(types.size(), 2) << types.join('|').toStdString();
    // A type text may include the file's extension in Latin letters, so only the English words are
    // refused.
    for (const QString& text : types)
        EXPECT_FALSE(text.contains("File") || text.contains("Folder")) << "English type " << text.toStdString();
    // Comparing the whole list catches a second filter as well as a pattern appended twice to the
    // same one.
    EXPECT_EQ(filters, QStringList{QString::fromUtf8("诊断文件 (*.json)")});
}

} // namespace
