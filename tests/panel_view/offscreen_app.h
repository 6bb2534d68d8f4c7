#pragma once
// The one Qt GUI application of a paint test program, on Qt's offscreen platform.

#include <QGuiApplication>

#include <cstdlib>

namespace panel_view {

inline QGuiApplication& offscreenApp() {
    static int argc = 1;
    static char name[] = "test_panel_view_paint";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    return *instance;
}

} // namespace panel_view
