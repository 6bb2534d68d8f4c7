// The installer's confirmation window: how a prompt splits into title and body, the window's
// plan, and its keys and buttons driven offscreen.
#include "installer/card_layout.h"
#include "installer/confirm_window.h"
#include "installer/paint_primitives.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace installer_ui {
namespace {

// Drives the real confirmation window on Qt's offscreen platform, beside plain checks of the
// prompt splitting and the size plan. The window tests go through answer, which queues an action,
// opens the modal question and returns what confirm returned. The action runs inside the
// question's own event loop and has to end it with a key, a click or a close, or confirm does not
// return.
QApplication& app() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static too.
    static int argc = 1;
    static char name[] = "test_confirm_window";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // Qt reads the platform when the application is constructed, so the variable has to be set
        // before that.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

TEST(ConfirmWindow, PromptSplitsIntoTitleAndBody) {
    struct Case {
        std::string prompt, title, body;
    };
    const std::string fortyOne =
        "这是一个很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长的问";
    // Text before the first blank line becomes the title only if it is a single line and not too
    // long. Otherwise the title is made from the action name and the whole prompt stays as the
    // body. Without a blank line a short prompt is title only, and an empty prompt gets no made-up
    // title.
    const Case cases[] = {
        {"请先关闭 OBS\r\n\r\n检测到 OBS 正在运行。", "请先关闭 OBS", "检测到 OBS 正在运行。"},
        {"要卸载吗？", "要卸载吗？", ""},
        {"第一行\r\n第二行\r\n\r\n正文", "确认卸载？", "第一行\r\n第二行\r\n\r\n正文"},
        {fortyOne + "\r\n\r\n正文", "确认卸载？", fortyOne + "\r\n\r\n正文"},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitPrompt(c.prompt, "卸载"), (PromptParts{c.title, c.body})) << c.prompt;
}

TEST(ConfirmWindow, PlanGrowsByTheBodyPanel) {
    // The second argument is raised to at least 23, and 86 + 23 + 14 = 123. With a body, 50
    // becomes a panel of 50 + 24 = 74, and 140 + 74 + 18 = 232. The last value is 60 more than the
    // one before it.
    EXPECT_EQ(confirmGeometry(96, 20, false, 0), (ConfirmGeometry{380, 86, 23, 123, 0, 127, 187}));
    EXPECT_EQ(confirmGeometry(96, 40, true, 50), (ConfirmGeometry{380, 86, 40, 140, 74, 232, 292}));
    EXPECT_EQ(confirmGeometry(144, 20, false, 0).width, 570);
}

// Runs `action` on the open question once it shows, then returns the answer.
bool answer(std::function<void(QWidget&)> action,
            const std::string& prompt = "要重新安装吗？\r\n\r\n会保留你的方案。") {
    app();
    // Drawing state is shared between windows, so each question starts from the default.
    drawState() = DrawState{};
    // Queued before confirm is called, because that call blocks until the question is answered.
    QTimer::singleShot(0, [action] {
        for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i)
            QApplication::processEvents();
        if (QWidget* dialog = QApplication::activeModalWidget())
            action(*dialog);
    });
    return confirm(nullptr, prompt, "重新安装", 1);
}

void key(QWidget& target, int code) {
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    // It goes to the window and not to the focused button.
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
}

TEST(ConfirmWindow, KeysAndButtonsAnswer) {
    EXPECT_FALSE(answer([](QWidget& d) { key(d, Qt::Key_Return); })) << "the focus starts on 取消";
    EXPECT_TRUE(answer([](QWidget& d) {
        // Button "1" confirms and button "2" cancels, as the two clicks at the end show.
        d.findChild<QPushButton*>(QStringLiteral("1"))->setFocus();
        key(d, Qt::Key_Return);
    })) << "Enter on the confirm button";
    // Escape refuses even with the focus on the confirm button.
    EXPECT_FALSE(answer([](QWidget& d) {
        d.findChild<QPushButton*>(QStringLiteral("1"))->setFocus();
        key(d, Qt::Key_Escape);
    }));
    EXPECT_FALSE(answer([](QWidget& d) { d.close(); }));
    EXPECT_TRUE(answer([](QWidget& d) { d.findChild<QPushButton*>(QStringLiteral("1"))->click(); }));
    EXPECT_FALSE(answer([](QWidget& d) { d.findChild<QPushButton*>(QStringLiteral("2"))->click(); }));
}

// A question with a long body, as the uninstall asks it, grows wider instead of taller than the
// installer's own window; a short one keeps the usual width.
TEST(ConfirmWindow, ALongQuestionStaysWithinTheInstallersHeight) {
    const std::string body =
        "卸载Orvane V4.9.10？\r\n\r\n插件文件夹：/home/streamer/.config/obs-studio/plugins/orvane-prismo\r\n先备份"
        "核对，再只移除核对过归属的插件文件和安装记录；不动系统的 Qt WebEngine、OBS 场景、其他插件和脚本，场景里的旧滤"
        "镜可在 OBS 中按需删除。\r\n\r\n主播档案和登记的人脸不在插件文件夹里，卸载后仍留在：\r\n/home/streamer/.conf"
        "ig/Orvane/Prismo/客户方案/主播档案\r\n要一起删掉，请在卸载前打开 OBS 里Orvane工作台的“美型”页，在“主播档案”"
        "里点“删除全部主播数据”；卸载后也可以直接删掉这个文件夹。";
    // Three more paragraphs on top of the uninstall text, to push the window past its usual width.
    std::string longer = body;
    for (int paragraph = 0; paragraph < 3; ++paragraph)
        longer +=
            "\r\n\r\n只移除核对过归属的插件文件和安装记录；不动系统的 Qt WebEngine、OBS 场景、其他插件和脚本，场景"
            "里的旧滤镜可在 OBS 中按需删除。";
    QSize shortSize, uninstallSize, longSize;
    // The size is read before close ends the question. The answer itself does not matter here.
    answer([&](QWidget& d) { shortSize = d.size(), d.close(); });
    answer([&](QWidget& d) { uninstallSize = d.size(), d.close(); }, body);
    answer([&](QWidget& d) { longSize = d.size(), d.close(); }, longer);
    EXPECT_EQ(shortSize.width(), kConfirmWidth);
    EXPECT_LE(uninstallSize.height(), kDesignHeight) << uninstallSize.width() << "x" << uninstallSize.height();
    EXPECT_GT(longSize.width(), kConfirmWidth) << "a longer body widens the window";
    EXPECT_LE(longSize.width(), kConfirmWidestWidth);
}

} // namespace
} // namespace installer_ui
