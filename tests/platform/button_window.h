#pragma once
// A top-level window with one button, as OBS's windows are met by the plug-in's boxes and dialogs:
// `presses` counts the clicks that reached the button through Qt's input path, where a modal
// window stops them.

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace orvane::test {

struct ButtonWindow {
    QWidget window;
    QPushButton* button;
    int presses = 0;

    explicit ButtonWindow(const char* title, QWidget* parent = nullptr) : window(parent, Qt::Window) {
        window.setWindowTitle(QString::fromUtf8(title));
        window.resize(300, 200);
        button = new QPushButton(QStringLiteral("打开调色面板"), &window);
        button->setGeometry(20, 20, 160, 40);
        QObject::connect(button, &QPushButton::clicked, [this] { ++presses; });
        window.show();
    }
    // Clicks the button as the window system delivers a click; true when the button took it.
    bool click() {
        const int before = presses;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        QApplication::processEvents();
        return presses > before;
    }
};

} // namespace orvane::test
