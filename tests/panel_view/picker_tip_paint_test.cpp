// The desktop picker's tip box painted offscreen with the project's fonts: every line of the
// values and of the hint shows whole inside its place (none cut at the bottom or the right, the
// hint not wrapped into more lines), and the box as a whole matches its golden picture.
#include "panel_view/picker_tip_paint.h"

#include "offscreen_app.h"
#include "panel/desktop_pick_rules.h"
#include "project_fonts.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace panel_view {
namespace {

namespace picker = orvane::desktop_picker;

const QColor kTipBackground(249, 247, 252);

// A frozen desktop of one colour (0xRRGGBB), the cursor in its middle.
QImage paintTip(QRgb colour) {
    QImage capture(64, 48, QImage::Format_RGB32);
    capture.fill(colour);
    QImage image(picker::kTipWidth, picker::kTipHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintPickerTip(painter, image.rect(), capture, QPoint(32, 24));
    return image;
}

// For each row of `area`: whether any pixel there differs from the tip's background.
std::vector<bool> inkRows(const QImage& image, QRect area) {
    std::vector<bool> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool ink = false;
        for (int x = area.left(); x <= area.right() && !ink; ++x)
            ink = image.pixelColor(x, y) != kTipBackground;
        rows.push_back(ink);
    }
    return rows;
}

// The number of separate bands of rows with ink: the lines of text drawn there.
int lines(const std::vector<bool>& rows) {
    int count = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        count += rows[i] && (i == 0 || !rows[i - 1]);
    return count;
}

TEST(PickerTipPaint, EveryLineShowsWholeInsideItsPlace) {
    offscreenApp();
    ASSERT_TRUE(orvane::test::underProjectFonts());
    const PickerTipLayout layout = pickerTipLayout(QSize(picker::kTipWidth, picker::kTipHeight));
    // A dark colour (its lightness line reads "L 26.5%") and the widest values any colour shows.
    for (const QRgb colour : {qRgb(0x66, 0x33, 0x33), qRgb(0xFF, 0xFF, 0xFE), qRgb(0x80, 0x00, 0xFF)}) {
        const QImage tip = paintTip(colour);
        const std::vector<bool> values = inkRows(tip, layout.values);
        EXPECT_EQ(lines(values), 4) << std::hex << colour;
        EXPECT_FALSE(values.back()) << "the last values line is cut at the bottom: " << std::hex << colour;
        const std::vector<bool> hint = inkRows(tip, layout.hint);
        EXPECT_EQ(lines(hint), 2) << "the hint keeps its two lines";
        EXPECT_FALSE(hint.back()) << "the hint is cut at the bottom";
        const std::vector<bool> title = inkRows(tip, layout.title);
        EXPECT_EQ(lines(title), 1);
        EXPECT_FALSE(title.front() || title.back()) << "the title is cut";
        for (const QRect text : {layout.values, layout.hint, layout.title}) {
            const QRect lastColumn(text.right(), text.top(), 1, text.height());
            EXPECT_EQ(lines(inkRows(tip, lastColumn)), 0) << "text reaches the right edge of its place";
        }
    }
}

TEST(PickerTipPaint, MatchesItsGoldenPicture) {
    offscreenApp();
    ASSERT_TRUE(orvane::test::underProjectFonts());
    const QImage tip = paintTip(qRgb(0x66, 0x33, 0x33));
    const QString golden = QStringLiteral(ORVANE_PAGE_GOLDEN_DIR "/picker-tip.png");
    if (std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(tip.save(golden));
        GTEST_SKIP() << "golden picture written: " << golden.toStdString();
    }
    const QImage expected = QImage(golden).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull()) << "missing golden picture " << golden.toStdString();
    ASSERT_EQ(expected.size(), tip.size());
    int differing = 0;
    for (int y = 0; y < tip.height(); ++y)
        for (int x = 0; x < tip.width(); ++x) {
            const QColor a = tip.pixelColor(x, y), b = expected.pixelColor(x, y);
            differing += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                   std::abs(a.blue() - b.blue())}) > 8;
        }
    EXPECT_LE(differing, tip.width() * tip.height() / 200) << "pixels that differ from the golden picture";
}

} // namespace
} // namespace panel_view
