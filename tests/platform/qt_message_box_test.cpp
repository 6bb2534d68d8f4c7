#include "platform/qt_message_box.h"

#include "offscreen_app.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using platform_qt::BoxAnswer;
using platform_qt::BoxButtons;
using platform_qt::BoxStyle;

TEST(QtMessageBox, CloseAllAnswersNoForYesNoAndOkForOk) {
    orvane::test::offscreenApp();
    struct Case {
        BoxButtons buttons;
        BoxAnswer answer;
    };
    for (const Case c : {Case{BoxButtons::YesNo, BoxAnswer::No}, Case{BoxButtons::Ok, BoxAnswer::Ok}}) {
        size_t asked = 0;
        QTimer::singleShot(50, [&] { asked = platform_qt::closeMessageBoxes(); });
        BoxStyle style;
        style.buttons = c.buttons;
        EXPECT_EQ(platform_qt::showMessageBox("保存好了", "Orvane", style, nullptr), c.answer);
        EXPECT_EQ(asked, 1u);
    }
    EXPECT_EQ(platform_qt::closeMessageBoxes(), 0u) << "closed boxes are no longer tracked";
}

TEST(QtMessageBox, NothingIsShownOffTheQtThread) {
    orvane::test::offscreenApp();
    BoxAnswer answer = BoxAnswer::Ok;
    std::thread other([&] { answer = platform_qt::showMessageBox("x", "y", BoxStyle{}, nullptr); });
    other.join();
    EXPECT_EQ(answer, BoxAnswer::NotShown);
}

TEST(QtMessageBox, RetryCancelAndTheDefaultButtonAnswerAsPressed) {
    orvane::test::offscreenApp();
    struct Case {
        BoxButtons buttons;
        bool secondDefault;
        BoxAnswer answer; // Enter presses the default button
    };
    for (const Case c :
         {Case{BoxButtons::RetryCancel, false, BoxAnswer::Retry}, Case{BoxButtons::YesNo, true, BoxAnswer::No},
          Case{BoxButtons::YesNo, false, BoxAnswer::Yes}}) {
        QTimer::singleShot(50, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(box, &press);
            }
        });
        BoxStyle style;
        style.buttons = c.buttons;
        style.secondDefault = c.secondDefault;
        EXPECT_EQ(platform_qt::showMessageBox("OBS 仍在运行", "Orvane", style, nullptr), c.answer);
    }
}
