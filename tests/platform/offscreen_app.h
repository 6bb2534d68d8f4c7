#pragma once
// The one Qt application of the Qt stand-ins' test program, on the offscreen platform; made by the
// first test that needs it.

#include <QApplication>

#include <cstdlib>

namespace orvane::test {

inline QApplication& offscreenApp() {
    static int argc = 1;
    static char name[] = "test_platform_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

} // namespace orvane::test
