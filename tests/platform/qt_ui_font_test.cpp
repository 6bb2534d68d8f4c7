// The windows' interface face under the project's fonts: it resolves to the installed CJK face by
// name in every weight the windows use, and every character the windows and the panel page can
// show has a glyph in the project's fonts (no empty boxes).
#include "platform/qt_ui_font.h"
#include "offscreen_app.h"
#include "project_fonts.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

TEST(UiFont, ResolvesToTheInstalledFaceInEveryWeight) {
    orvane::test::offscreenApp();
    ASSERT_TRUE(orvane::test::windowsUseProjectFonts());
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        QFont font = platform_qt::uiFont(15);
        font.setWeight(weight);
        EXPECT_EQ(QFontInfo(font).family().toStdString(), "Noto Sans CJK SC") << "weight " << weight;
    }
}

// Every character beyond ASCII in the programs' sources and the page's files.
std::set<uint> charactersShown() {
    std::set<uint> found;
    for (const char* folder : {"native", "data/app"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(ORVANE_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".html" && ext != ".js")
                continue;
            QFile file(QString::fromStdString(entry.path().string()));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const uint c : QString::fromUtf8(file.readAll()).toUcs4())
                if (c > 0x7f)
                    found.insert(c);
        }
    return found;
}

TEST(UiFont, EveryCharacterOfTheWindowsAndThePageHasAGlyph) {
    orvane::test::offscreenApp();
    ASSERT_TRUE(orvane::test::windowsUseProjectFonts());
    const std::set<uint> characters = charactersShown();
    ASSERT_GT(characters.size(), 500u) << "the sources were not read";
    std::vector<QFontMetrics> fonts{QFontMetrics(platform_qt::uiFont(15))};
    for (const QString& family : QFontDatabase().families())
        fonts.emplace_back(QFont(family));
    for (const uint c : characters) {
        bool drawn = false;
        for (const QFontMetrics& font : fonts)
            drawn = drawn || font.inFontUcs4(c);
        EXPECT_TRUE(drawn) << "no glyph for U+" << std::hex << std::uppercase << c;
    }
}

} // namespace
