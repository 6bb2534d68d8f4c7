// The programs' interface language: after it is applied, Qt's own texts (the standard buttons of a
// message box, the labels of a file dialog) are Simplified Chinese, and the application font asks
// for the interface face, which draws Chinese in its Simplified Chinese forms.
#include "platform/qt_interface_language.h"
#include "offscreen_app.h"
#include "project_fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

TEST(InterfaceLanguage, StandardButtonsAndFileDialogsSpeakChinese) {
    orvane::test::offscreenApp();
    ASSERT_TRUE(platform_qt::applyInterfaceLanguage()) << "Qt's Chinese translation is not installed";

    QMessageBox box(QMessageBox::Question, "Orvane", "确定卸载吗？", QMessageBox::Yes | QMessageBox::No);
    struct Case {
        QMessageBox::StandardButton button;
        const char* english;
        const char* chinese;
    };
    for (const Case& c : {Case{QMessageBox::Yes, "&Yes", "是"}, Case{QMessageBox::No, "&No", "否"}}) {
        const QString text = box.button(c.button)->text();
        EXPECT_NE(text, QString::fromLatin1(c.english));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.chinese))) << text.toStdString();
    }
    QMessageBox ok(QMessageBox::Information, "Orvane", "好了", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(ok.button(QMessageBox::Ok)->text().contains(QString::fromUtf8("确定")))
        << ok.button(QMessageBox::Ok)->text().toStdString();
    EXPECT_TRUE(ok.button(QMessageBox::Cancel)->text().contains(QString::fromUtf8("取消")))
        << ok.button(QMessageBox::Cancel)->text().toStdString();

    // Qt's own file dialog, as the programs get it where no desktop dialog is at hand.
    QFileDialog dialog(nullptr, QString::fromUtf8("导出诊断"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        const QString text = label->text();
        bool latin = false;
        for (const QChar c : text)
            latin = latin || (c >= 'a' && c <= 'z');
        EXPECT_FALSE(latin) << "English label " << text.toStdString();
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        EXPECT_NE(button->text(), QStringLiteral("&Save")) << "English button";
}

TEST(InterfaceLanguage, TheApplicationFontIsTheSimplifiedChineseFace) {
    orvane::test::offscreenApp();
    ASSERT_TRUE(orvane::test::windowsUseProjectFonts());
    platform_qt::applyInterfaceLanguage();
    EXPECT_EQ(QFontInfo(QApplication::font()).family().toStdString(), "Noto Sans CJK SC");
    QMessageBox box(QMessageBox::Warning, "Orvane", "确定卸载吗？", QMessageBox::Yes);
    EXPECT_EQ(QFontInfo(box.font()).family().toStdString(), "Noto Sans CJK SC");
}

} // namespace
