/*
 * Raises message boxes on an offscreen application and answers them by key, by mouse or by closing
 * them all. A box that waits blocks its caller, so those tests first queue a timer that acts from
 * inside the box's own event loop. A box that answers later returns at once, and the test then
 * works on it directly and runs the pending events itself. Open boxes are tracked across calls, so
 * the count from closing them all also shows whether an earlier box was left behind. Calls from a
 * second thread are joined before their results are read.
 */
#include "platform/qt_message_box.h"

#include "button_window.h"
#include "offscreen_app.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

using orvane::test::ButtonWindow;
using platform_qt::BoxAnswer;
using platform_qt::BoxButtons;
using platform_qt::BoxStyle;

// Closing from the program gives no separate answer: the caller gets the button that declines, No
// for YesNo, or Ok where that is the only button.
TEST(QtMessageBox, CloseAllAnswersNoForYesNoAndOkForOk) {
    orvane::test::offscreenApp();
    struct Case {
        BoxButtons buttons;
        BoxAnswer answer;
    };
    for (const Case c : {Case{BoxButtons::YesNo, BoxAnswer::No}, Case{BoxButtons::Ok, BoxAnswer::Ok}}) {
        size_t asked = 0;
        // Runs inside showMessageBox's loop, the only time the box is open; `asked` is therefore
        // set before the call returns.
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
    // Starts as an answer the call must not give, so the check passes only if NotShown was really
    // returned. No timer is queued to close a box: the call has to come back by itself.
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
    // YesNo appears twice to show that `secondDefault` alone moves Enter from Yes to No.
    for (const Case c :
         {Case{BoxButtons::RetryCancel, false, BoxAnswer::Retry}, Case{BoxButtons::YesNo, true, BoxAnswer::No},
          Case{BoxButtons::YesNo, false, BoxAnswer::Yes}}) {
        QTimer::singleShot(50, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                // The key goes to the box, not to a button; the dialog passes Return on to its
                // default button, so keyboard focus does not matter.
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

namespace {

// Closed boxes can remain among the top-level widgets until they are deleted, so only visible ones
// count.
std::vector<QMessageBox*> shownBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

} // namespace

// OBS's windows: the main window, the filter's properties (a window of its own that belongs to the
// main window) and a window of another line (no owner). A box that waits for its answer holds only
// the window it stands over and that window's owners; a box that answers later holds none.
TEST(QtMessageBox, ABoxHoldsOnlyTheWindowsItIsAbout) {
    orvane::test::offscreenApp();
    ButtonWindow main("OBS");
    ButtonWindow properties("'photo' 的滤镜", &main.window);
    ButtonWindow other("另一个程序的窗口");
    struct Case {
        const char* name;
        bool waits; // showMessageBox, else openMessageBox
        bool mainTakes, propertiesTakes, otherTakes;
    };
    // In the first case the box stands over the properties, whose owner is the main window, so
    // both refuse clicks and only the unrelated window takes them. In the second nothing is held,
    // not even the window the box stands over.
    for (const Case c : {Case{"waiting box over the properties", true, false, false, true},
                         Case{"box that answers later, over the main window", false, true, true, true}}) {
        // Empty means no click was tried. If the timer never ran, the comparison with an expected
        // false would fail too, instead of passing by accident.
        std::optional<bool> mainTook, propertiesTook, otherTook;
        const auto clickAll = [&] {
            mainTook = main.click();
            propertiesTook = properties.click();
            otherTook = other.click();
        };
        BoxStyle style;
        style.buttons = BoxButtons::YesNo;
        if (c.waits) {
            QTimer::singleShot(50, [&] {
                clickAll();
                // Must follow the clicks: it ends the wait, and with it the hold on the windows.
                platform_qt::closeMessageBoxes();
            });
            EXPECT_EQ(platform_qt::showMessageBox("诊断文件已保存", "诊断已保存", style, &properties.window),
                      BoxAnswer::No)
                << c.name;
        } else {
            // The empty callback is a valid argument: the box opens without anyone to tell the
            // answer to.
            ASSERT_TRUE(platform_qt::openMessageBox("回放自测完成", "Orvane · 回放自测", style, &main.window, {}))
                << c.name;
            ASSERT_EQ(shownBoxes().size(), 1u) << c.name << ": shown, and the call came back at once";
            clickAll();
            EXPECT_EQ(platform_qt::closeMessageBoxes(), 1u) << c.name;
        }
        EXPECT_TRUE(shownBoxes().empty()) << c.name;
        EXPECT_EQ(mainTook, c.mainTakes) << c.name;
        EXPECT_EQ(propertiesTook, c.propertiesTakes) << c.name;
        EXPECT_EQ(otherTook, c.otherTakes) << c.name;
    }
    EXPECT_TRUE(properties.click()) << "nothing holds a window once the boxes are gone";
}

TEST(QtMessageBox, ABoxThatAnswersLaterGivesThePressedButtonOnceAndCloseAllSilencesIt) {
    orvane::test::offscreenApp();
    struct Case {
        BoxButtons buttons;
        QMessageBox::StandardButton pressed; // NoButton: closed with Escape
        BoxAnswer answer;
    };
    for (const Case c :
         {Case{BoxButtons::YesNo, QMessageBox::Yes, BoxAnswer::Yes},
          Case{BoxButtons::YesNo, QMessageBox::No, BoxAnswer::No}, Case{BoxButtons::Ok, QMessageBox::Ok, BoxAnswer::Ok},
          Case{BoxButtons::Ok, QMessageBox::NoButton, BoxAnswer::Ok}}) {
        // A list rather than a single value, so a second call for the same press would show as an
        // extra entry.
        std::vector<BoxAnswer> answers;
        BoxStyle style;
        style.buttons = c.buttons;
        ASSERT_TRUE(platform_qt::openMessageBox("是否打开这个文件夹？", "Orvane · 回放自测", style, nullptr,
                                                [&](BoxAnswer answer) { answers.push_back(answer); }));
        // These pointers are used only up to the key or click below, since answering may lead to
        // the box's deletion.
        const std::vector<QMessageBox*> boxes = shownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // The box must not be modal, as it would otherwise hold windows while the program carries
        // on.
        EXPECT_EQ(boxes[0]->windowModality(), Qt::NonModal);
        if (c.pressed == QMessageBox::NoButton)
            QTest::keyClick(boxes[0], Qt::Key_Escape);
        else
            QTest::mouseClick(boxes[0]->button(c.pressed), Qt::LeftButton);
        // Lets anything queued by the press run before the answers are counted, including a
        // possible second call.
        QApplication::processEvents();
        EXPECT_EQ(answers, std::vector<BoxAnswer>{c.answer});
        EXPECT_TRUE(shownBoxes().empty());
        EXPECT_EQ(platform_qt::closeMessageBoxes(), 0u) << "an answered box is no longer tracked";
    }
    bool called = false;
    ASSERT_TRUE(platform_qt::openMessageBox("x", "y", BoxStyle{}, nullptr, [&](BoxAnswer) { called = true; }));
    EXPECT_EQ(platform_qt::closeMessageBoxes(), 1u);
    QApplication::processEvents();
    EXPECT_TRUE(shownBoxes().empty());
    EXPECT_FALSE(called) << "a box closed for the caller's going never calls the caller back";
    // The same from another thread (a module unloading off the Qt thread): the box goes through
    // the Qt thread's queue, its answer at once.
    ASSERT_TRUE(platform_qt::openMessageBox("x", "y", BoxStyle{}, nullptr, [&](BoxAnswer) { called = true; }));
    size_t askedElsewhere = 0;
    // The Qt thread is blocked in join() here, so the count has to come back without waiting for
    // the box to close; waiting would lock both threads.
    std::thread([&] { askedElsewhere = platform_qt::closeMessageBoxes(); }).join();
    EXPECT_EQ(askedElsewhere, 1u);
    // Deferred deletions are requested by type, because the test has no running event loop to
    // return to that would deliver them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownBoxes().empty());
    // `called` is shared by both silenced boxes, so one check covers the close from either thread.
    EXPECT_FALSE(called);
    std::thread other([] { EXPECT_FALSE(platform_qt::openMessageBox("x", "y", BoxStyle{}, nullptr, {})); });
    other.join();
}

TEST(QtMessageBox, TheWindowInUseIsTheOneUnderThePointerElseTheActiveOne) {
    orvane::test::offscreenApp();
    ButtonWindow main("OBS");
    ButtonWindow properties("'photo' 的滤镜", &main.window);
    // The windows are placed apart so that the pointer can be over one while the other is active.
    main.window.move(0, 0);
    properties.window.move(400, 0);
    QApplication::setActiveWindow(&main.window);
    QCursor::setPos(properties.window.geometry().center());
    EXPECT_EQ(platform_qt::windowInUse(), &properties.window) << "a click on a window that is not active yet";
    // A point outside both windows leaves only the active one to choose.
    QCursor::setPos(2000, 2000);
    EXPECT_EQ(platform_qt::windowInUse(), &main.window);
    // Starts as a non-null pointer, so the null checked below must come from the call on the other
    // thread.
    void* elsewhere = &main;
    std::thread other([&] { elsewhere = platform_qt::windowInUse(); });
    other.join();
    EXPECT_EQ(elsewhere, nullptr);
}
