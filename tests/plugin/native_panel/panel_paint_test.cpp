// Golden pictures of the native panel on a real filter at two DPI scales, two pages each
// (regenerate with ORVANE_UPDATE_GOLDEN=1 through ctest, which draws with the project's fonts only,
// after a deliberate change, and look at the pictures before committing). Its own program, so that
// no earlier test's filter or render leaves a trace.
#include "panel_host.h"
#include "project_fonts.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace orvane::test {
namespace {

// How many pixels differ by more than a small tolerance.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            const int d =
                std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
            count += d > 8;
        }
    return count;
}

TEST(NativePanelPaint, WindowMatchesItsGoldenPictures) {
    PanelHost host;
    ASSERT_TRUE(windowsUseProjectFonts());
    orvane::panelui::Panel& panel = host.panel();
    // A few states worth seeing: a changed band, a paused switch, a picked slot.
    panel.model.set("red_hue", 40);
    panel.model.set("degray_enabled", 0);
    panel.model.addPicked(0xFF3070C0u);
    panel.commit(orvane::panelui::Refresh::full, "");
    const bool update = std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr;
    for (const unsigned dpi : {96u, 144u})
        for (const int page : {0, 1}) {
            host.click(500 + page);
            panel.changeDpi(dpi);
            panel.window->resize(orvane::panelui::scaled(dpi, 960), orvane::panelui::scaled(dpi, 720));
            panel.window->setFocus(); // no focus ring or caret in the picture
            PanelHost::settle();
            const QImage picture = panel.window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QString file =
                QStringLiteral(ORVANE_NATIVE_PANEL_GOLDEN_DIR "/panel-page%1-%2.png").arg(page).arg(dpi);
            if (update) {
                ASSERT_TRUE(picture.save(file)) << file.toStdString();
                continue;
            }
            const QImage golden = QImage(file).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(golden.isNull()) << "missing " << file.toStdString();
            ASSERT_EQ(golden.size(), picture.size()) << file.toStdString();
            // Text rendering may move an edge by a shade; a layout or paint change moves many.
            EXPECT_LT(differingPixels(golden, picture), picture.width() * picture.height() / 500) << file.toStdString();
        }
}

} // namespace
} // namespace orvane::test
