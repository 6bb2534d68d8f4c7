#include "platform/qt_file_dialog.h"

#include "button_window.h"
#include "offscreen_app.h"

#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using orvane::test::ButtonWindow;

// The save dialog of a property button stands over the window the button is in and holds only that
// window's line: a window of another line keeps taking clicks while it is open.
TEST(QtFileDialog, AnOwnedSaveDialogHoldsOnlyItsOwnersWindows) {
    orvane::test::offscreenApp();
    ButtonWindow main("OBS");
    ButtonWindow properties("'photo' 的滤镜", &main.window);
    ButtonWindow other("另一个程序的窗口");
    std::optional<bool> propertiesTook, otherTook;
    QWidget* parent = nullptr;
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        parent = dialog->parentWidget();
        propertiesTook = properties.click();
        otherTook = other.click();
        dialog->reject();
    });
    platform_qt::SaveRequest request{"保存诊断（不包含账号、密钥或个人路径）", "诊断文件 (*.json)", "/tmp",
                                     "运行诊断.json", "json"};
    request.owner = &properties.window;
    EXPECT_FALSE(platform_qt::chooseSaveFile(request).has_value());
    EXPECT_EQ(parent, &properties.window);
    EXPECT_EQ(propertiesTook, false);
    EXPECT_EQ(otherTook, true);
}
