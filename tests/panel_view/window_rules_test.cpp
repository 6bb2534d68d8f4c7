// The panel window's fit to a screen's free area and the file dialogs' type texts.
#include "panel_view/file_filter.h"
#include "panel_view/window_fit.h"

#include <gtest/gtest.h>

namespace {

using panel_view::fitWindow;

TEST(WindowFit, NeverLargerThanTheFreeAreaAndWhollyInside) {
    const QSize usual(1040, 900), minimum(740, 640);
    struct Case {
        const char* name;
        QRect available;
        // Without a former position the window is centred in the free area; with one it is moved
        // only as far as needed to fit.
        std::optional<QPoint> stoodAt;
        QRect expected;
        QSize expectedMinimum;
    };
    for (const Case& c : {
             // Centring gives (1920 - 1040) / 2 = 440 and (1080 - 900) / 2 = 90. On 1366 x 768 the
             // height is cut first, so x is (1366 - 1040) / 2 = 163 and y is 0. Pushed back from x
             // = 900 there, the window ends at 1366 - 1040 = 326.
             Case{"a large screen keeps the usual size, in the middle", QRect(0, 0, 1920, 1080), std::nullopt,
                  QRect(440, 90, 1040, 900), minimum},
             Case{"1366 x 768 cuts the height", QRect(0, 0, 1366, 768), std::nullopt, QRect(163, 0, 1040, 768),
                  minimum},
             Case{"a top bar and a dock leave less", QRect(0, 27, 1366, 700), std::nullopt, QRect(163, 27, 1040, 700),
                  minimum},
             Case{"smaller than the minimum: the minimum gives way", QRect(0, 0, 640, 480), std::nullopt,
                  QRect(0, 0, 640, 480), QSize(640, 480)},
             Case{"where it stood, when that fits", QRect(0, 0, 1920, 1080), QPoint(100, 50),
                  QRect(100, 50, 1040, 900), minimum},
             Case{"pushed back from beyond the right and bottom", QRect(0, 0, 1366, 768), QPoint(900, 400),
                  QRect(326, 0, 1040, 768), minimum},
             Case{"pushed back from beyond the left and top of a second screen", QRect(1920, 0, 1366, 768),
                  QPoint(1700, -30), QRect(1920, 0, 1040, 768), minimum},
         }) {
        const panel_view::WindowFit fit = fitWindow(usual, minimum, c.available, c.stoodAt);
        EXPECT_EQ(fit.frame, c.expected) << c.name;
        EXPECT_EQ(fit.minimum, c.expectedMinimum) << c.name;
        // Checked apart from the expected frame, so a wrong row in the table cannot hide a window
        // that sticks out.
        EXPECT_TRUE(c.available.contains(fit.frame)) << c.name;
    }
}

TEST(WindowFit, WithoutAScreenTheUsualSizeStays) {
    // An empty free area means there is no screen to fit to. It must not shrink the window to
    // nothing; the position is left unchecked.
    const panel_view::WindowFit fit = fitWindow(QSize(1040, 900), QSize(740, 640), QRect(), std::nullopt);
    EXPECT_EQ(fit.frame.size(), QSize(1040, 900));
    EXPECT_EQ(fit.minimum, QSize(740, 640));
}

TEST(FileFilter, PatternsAreShownOnce) {
    // The label already ends with exactly these patterns, so it comes back unchanged.
    EXPECT_EQ(panel_view::fileFilter(QString::fromUtf8("诊断文件 (*.json)"), "*.json"),
              QString::fromUtf8("诊断文件 (*.json)"));
    // The semicolons between patterns become the spaces that Qt's filter syntax uses.
    EXPECT_EQ(panel_view::fileFilter(QString::fromUtf8("Orvane方案"), "*.norlite;*.json"),
              QString::fromUtf8("Orvane方案 (*.norlite *.json)"));
    EXPECT_EQ(panel_view::fileFilter(QString::fromUtf8("图片 (*.png)"), "*.png;*.jpg"),
              QString::fromUtf8("图片 (*.png) (*.png *.jpg)"))
        << "a label naming other patterns keeps the real ones";
}

} // namespace
