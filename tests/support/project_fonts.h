#pragma once
// For the tests that draw text (registered with FONTS): ctest runs them with FONTCONFIG_FILE naming
// a configuration that holds only the project's own faces. Run any other way, a picture test would
// draw with whatever fonts the machine has; these checks stop it with the reason instead.

#include "platform/qt_ui_font.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane::test {

// This process, and every program it starts, sees the project's fonts and no other.
inline ::testing::AssertionResult underProjectFonts() {
    const char* file = std::getenv("FONTCONFIG_FILE");
    if (file == nullptr || std::string(file) != ORVANE_TEST_FONTCONFIG)
        return ::testing::AssertionFailure() << "not drawing with the project's fonts: run the test through ctest, "
                                                "or with FONTCONFIG_FILE=" ORVANE_TEST_FONTCONFIG;
    // The configuration's folder links each of the project's font files where it is installed.
    const std::filesystem::path faces = std::filesystem::path(ORVANE_TEST_FONTCONFIG).parent_path() / "faces";
    std::error_code error;
    for (const auto& face : std::filesystem::directory_iterator(faces, error))
        if (!std::filesystem::exists(face.path(), error))
            return ::testing::AssertionFailure() << "the project's font " << face.path().filename()
                                                 << " is not installed (scripts/setup-deps.sh installs it)";
    return ::testing::AssertionSuccess();
}

// As above, and the windows' interface face resolves to the project's face (needs the Qt
// application object).
inline ::testing::AssertionResult windowsUseProjectFonts() {
    if (::testing::AssertionResult configured = underProjectFonts(); !configured)
        return configured;
    const QString used = QFontInfo(platform_qt::uiFont(14)).family();
    if (used != platform_qt::uiFontFamilies().front())
        return ::testing::AssertionFailure() << "the interface face resolves to \"" << used.toStdString() << '"';
    return ::testing::AssertionSuccess();
}

} // namespace orvane::test
