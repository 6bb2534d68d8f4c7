// The panel window's own screen: the loading block's place at two DPI scales, the mark decoded
// once per size, a failure text at the top left, and nothing for an empty client area.
#include "panel_view/status_paint.h"

#include "offscreen_app.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

namespace panel_view {
namespace {

QGuiApplication& app() {
    return offscreenApp();
}

// The black fill is there to be painted over: where paintStatus leaves a pixel alone, black
// remains and shows as a difference from statusBackground, unless that is black too.
QImage paint(int width, int height, int dpi, const QString& text, LoadingMark& mark) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintStatus(painter, width, height, dpi, text, mark);
    return image;
}

// The rows of the picture whose pixels differ from the plain background.
std::pair<int, int> drawnRows(const QImage& image, const QImage& background, int left, int right) {
    // Both stay -1 when no pixel differs. The callers' lower bounds then fail, so a picture with
    // nothing drawn cannot pass on its upper bound alone.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < right; ++x)
            if (image.pixel(x, y) != background.pixel(x, y)) {
                if (first < 0)
                    first = y;
                last = y;
                // One differing pixel settles the row; only the column loop is left.
                break;
            }
    return {first, last};
}

TEST(PanelStatusPaint, LoadingBlockIsCentredAndScalesWithDpi) {
    app();
    struct Case {
        int dpi, mark, gap, line;
    };
    // 144 dpi is 1.5 times 96, so each length grows by half: 64 to 96, 18 to 27 and 22 to 33.
    for (const Case& c : {Case{96, 64, 18, 22}, Case{144, 96, 27, 33}}) {
        const int width = 740, height = 640;
        const LoadingLayout layout = loadingLayout(height, c.dpi);
        EXPECT_EQ(layout.mark, c.mark);
        EXPECT_EQ(layout.gap, c.gap);
        EXPECT_EQ(layout.line, c.line);
        // Mark, gap and text line are centred as one block: (640 - 18 - 64 - 22) / 2 = 268 at 96
        // dpi, and (640 - 27 - 96 - 33) / 2 = 242 at 144 dpi.
        EXPECT_EQ(layout.top, (height - c.gap - c.mark - c.line) / 2);

        LoadingMark mark;
        const QImage image = paint(width, height, c.dpi, kLoadingText, mark);
        const QImage background = statusBackground(width, height);
        EXPECT_EQ(mark.cachedSize(), c.mark);
        // The mark's column: drawn from the block's top, within the mark's height.
        const auto [markTop, markBottom] = drawnRows(image, background, (width - c.mark) / 2 + c.mark / 2 - 2,
                                                     (width - c.mark) / 2 + c.mark / 2 + 2);
        // The strip is four pixels wide around the window's middle, columns 368 to 371 at either
        // scale.
        EXPECT_GE(markTop, layout.top);
        // The picture may have an empty rim, so its first visible row may lie up to a tenth of its
        // size lower: rows 268 to 274 at 96 dpi.
        EXPECT_LE(markTop, layout.top + c.mark / 10);
        // The centred text can cross the same strip, so the limit is the end of the whole block:
        // 268 + 64 + 18 + 22 = 372 at 96 dpi.
        EXPECT_LE(markBottom, layout.top + c.mark + c.gap + c.line);
        // The corners keep the background.
        EXPECT_EQ(image.pixel(2, 2), background.pixel(2, 2));
        EXPECT_EQ(image.pixel(width - 3, height - 3), background.pixel(width - 3, height - 3));
    }
}

TEST(PanelStatusPaint, TheMarkIsDecodedOncePerSizeAndAFailureIsRemembered) {
    app();
    LoadingMark mark;
    const QImage& first = mark.at(64);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(64, 64));
    EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
    const qint64 key = first.cacheKey();
    // QImage gives new pixel data a new cache key, so an equal key means the same decoded picture
    // came back.
    EXPECT_EQ(mark.at(64).cacheKey(), key) << "reused, not decoded again";
    EXPECT_EQ(mark.at(96).size(), QSize(96, 96));
    // Sizes outside the accepted range give a null image; 1025 and 1024 test both sides of the
    // upper limit.
    EXPECT_TRUE(mark.at(0).isNull());
    EXPECT_TRUE(mark.at(1025).isNull());
    EXPECT_EQ(mark.at(1024).size(), QSize(1024, 1024));

    LoadingMark missing(QStringLiteral(":/panel_view/no-such-picture.png"));
    EXPECT_TRUE(missing.at(64).isNull());
    // The size is recorded although the image is null. That tells a remembered failure from a mark
    // never asked for, whose size is 0.
    EXPECT_EQ(missing.cachedSize(), 64);
    // Without a mark the text is still drawn.
    const QImage image = paint(740, 640, 96, kLoadingText, missing);
    const QImage background = statusBackground(740, 640);
    const LoadingLayout layout = loadingLayout(640, 96);
    const auto [textTop, textBottom] = drawnRows(image, background, 0, 740);
    // The text keeps its place below the room left for the mark, rows 350 to 372 here. The whole
    // width is scanned, so anything drawn higher up would fail this.
    EXPECT_GE(textTop, layout.top + layout.mark + layout.gap);
    EXPECT_LE(textBottom, layout.top + layout.mark + layout.gap + layout.line);
}

TEST(PanelStatusPaint, FailureTextSitsAtTheTopLeftAndEmptyAreasPaintNothing) {
    app();
    LoadingMark mark;
    const QImage image = paint(740, 640, 96, QStringLiteral("Start failed: the page could not be loaded"), mark);
    const QImage background = statusBackground(740, 640);
    const auto [top, bottom] = drawnRows(image, background, 0, 740);
    // The text starts no higher than row 28 and must end above row 68.
    EXPECT_GE(top, 28);
    EXPECT_LT(bottom, 28 + 40);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(image.pixel(x, y), background.pixel(x, y)) << "inset 24 on the left";
    EXPECT_EQ(mark.cachedSize(), 0) << "no mark for a failure text";

    QImage untouched(10, 10, QImage::Format_RGB32);
    untouched.fill(Qt::black);
    {
        // The inner block ends the painter before the picture is read.
        QPainter painter(&untouched);
        // Only the size passed in is empty, once in width and once in height; the picture has 10 x
        // 10 pixels, so a stray fill would show.
        paintStatus(painter, 0, 10, 96, kLoadingText, mark);
        paintStatus(painter, 10, 0, 96, kLoadingText, mark);
    }
    EXPECT_EQ(untouched.pixel(5, 5), qRgb(0, 0, 0));
}

} // namespace
} // namespace panel_view
