// The installer's drawing: primitives in both looks and in high contrast, the owner-drawn
// controls' rules, and golden pictures of the whole window at two DPI scales (regenerate with
// ORVANE_UPDATE_GOLDEN=1 through ctest, which draws with the project's fonts only, after a
// deliberate change, and look at the pictures before committing).
#include "installer/drawn_controls.h"
#include "installer/owner_drawn.h"
#include "installer/paint_primitives.h"
#include "installer/window_paint.h"
#include "project_fonts.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace installer_ui {
namespace {

// Draws into in-memory images with QPainter and reads pixels back, so no visible window is needed.
// The drawing functions take their look, DPI, colours and shadow places from one shared
// drawState(), which the fixture resets around each test and which a test changes before it
// paints. The small tests probe single pixels or compare two images. The golden test goes through
// windowPicture, which lays out a view with real font metrics, paints the window and its controls,
// and hands the image to difference for comparison with a stored file.
QGuiApplication& app() {
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so all
    // three are static rather than locals of the first call.
    static int argc = 1;
    static char name[] = "test_installer_paint";
    static char* argv[] = {name, nullptr};
    // Built once on the first call and never deleted, as Qt allows one application object per
    // process. The platform variable is set before construction because Qt picks its platform
    // plugin there.
    static QGuiApplication* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    return *instance;
}

// Resets the drawing state for each test.
class InstallerPaint : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because Qt needs the application object before fonts can be used.
        app();
        drawState() = DrawState{};
    }
    // Resetting here too keeps a changed look from reaching a test that does not use this fixture.
    void TearDown() override { drawState() = DrawState{}; }
};

QImage canvas(int w, int h, QColor colour = QColor(10, 20, 30)) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST_F(InstallerPaint, EmptyShapesDrawNothing) {
    QImage image = canvas(20, 20);
    // The copy shares its pixels until the painter writes to image; image then detaches, and
    // before keeps the untouched picture.
    const QImage before = image;
    {
        QPainter p(&image);
        // Zero width here and negative height in the next call: both count as empty, not as a
        // rectangle to be normalised.
        shape(p, 2, 2, 0, 10, 3, Qt::red, 255);
        shape(p, 2, 2, 10, -1, 3, Qt::red, 255);
        outline(p, 2, 2, 0, 10, 3, Qt::red, 255, 1);
        gradientBar(p, 0, 0, 0, 4, 100);
        strokes(p, 0, 0, 1, {{}, {5}}, Qt::red, 2); // fewer than two coordinates
    }
    EXPECT_EQ(image, before);
}

TEST_F(InstallerPaint, PlainLookMixesWithTheBackdrop) {
    drawState().smooth = false;
    EXPECT_EQ(mixed(QColor(255, 0, 0), 0), QColor(243, 242, 248));
    EXPECT_EQ(mixed(QColor(255, 0, 0), 255), QColor(255, 0, 0));
    // Black at alpha 128 leaves 127/255 of the backdrop: 243 gives 121.02, 242 gives 120.53 and
    // 248 gives 123.51, each cut down to a whole number rather than rounded.
    EXPECT_EQ(mixed(QColor(0, 0, 0), 128), QColor(121, 120, 123));
    QImage image = canvas(20, 20);
    {
        QPainter p(&image);
        shape(p, 2, 2, 16, 16, 0, QColor(255, 0, 0), 0);
    }
    EXPECT_EQ(image.pixelColor(10, 10), QColor(243, 242, 248)) << "alpha 0 paints the backdrop colour";
    drawState().highContrast = true;
    // Black differs from the plain backdrop, so the check below can tell which of the two colours
    // was mixed in.
    drawState().windowColour = QColor(0, 0, 0);
    EXPECT_EQ(mixed(QColor(255, 255, 255), 0), QColor(0, 0, 0)) << "high contrast mixes with the window colour";
}

TEST_F(InstallerPaint, ASinglePointStrokeIsADotInBothLooks) {
    for (bool smooth : {true, false}) {
        drawState().smooth = smooth;
        QImage image = canvas(20, 20, Qt::white);
        {
            QPainter p(&image);
            // One point has no segment to draw, so a plain polyline would leave nothing; the
            // stroke has to become a dot of its width.
            strokes(p, 0, 0, 1, {{10, 10}}, Qt::black, 4);
        }
        EXPECT_LT(image.pixelColor(10, 10).red(), 128) << (smooth ? "smooth" : "plain");
    }
}

TEST_F(InstallerPaint, BackdropIsFlatInHighContrastAndCarriesNoShadows) {
    drawState().cardShadow = {10, 10, 90, 50};
    QImage normal = canvas(100, 80);
    {
        QPainter p(&normal);
        scene(p, normal.rect());
    }
    EXPECT_NE(normal.pixelColor(0, 0), normal.pixelColor(99, 79)) << "the glows differ between the corners";
    EXPECT_NE(normal.pixelColor(50, 60), normal.pixelColor(50, 75)) << "the card's shadow falls below it";

    // cardShadow is still set from the first half, so a flat result shows that high contrast skips
    // the shadow, not that there was none to draw.
    drawState().highContrast = true;
    drawState().windowColour = QColor(0, 0, 64);
    QImage contrast = canvas(100, 80);
    {
        QPainter p(&contrast);
        scene(p, contrast.rect());
    }
    for (QPoint at : {QPoint(0, 0), QPoint(50, 55), QPoint(99, 79)})
        EXPECT_EQ(contrast.pixelColor(at), QColor(0, 0, 64));
}

TEST_F(InstallerPaint, ProgressBarFillAndMarquee) {
    // Returns the rightmost column that looks filled, or -1 when none does, which turns the bar's
    // picture into one number to compare.
    const auto filledTo = [](int position, bool marquee, unsigned tick) {
        QImage image = canvas(200, 6, Qt::white);
        {
            QPainter p(&image);
            drawBar(p, 200, 6, marquee, tick, position);
        }
        int last = -1;
        // Row 3 runs through the middle of the 6 pixel high bar, away from its rounded edges.
        // White has red 255 and fails the red test, so the bare canvas does not count as fill.
        for (int x = 0; x < 200; ++x)
            if (image.pixelColor(x, 3).blue() > 200 && image.pixelColor(x, 3).red() < 160)
                last = x;
        return last;
    };
    EXPECT_EQ(filledTo(0, false, 0), -1);
    EXPECT_GE(filledTo(1, false, 0), 3) << "a tiny position still shows a round end as long as the bar is high";
    EXPECT_LE(filledTo(1, false, 0), 6);
    EXPECT_EQ(filledTo(5000, false, 0), filledTo(1000, false, 0)) << "positions above 1000 count as 1000";
    // Four pixels short of 200 are tolerated, since the rounded, blended end need not pass the
    // colour test.
    EXPECT_GE(filledTo(1000, false, 0), 196);
    EXPECT_EQ(filledTo(0, true, 0), -1) << "the segment enters from the left";
    EXPECT_EQ(filledTo(0, true, 13), -1) << "and has left at the right";
    EXPECT_GT(filledTo(0, true, 7), 100);
}

TEST_F(InstallerPaint, CardTextSplitsIntoTitleAndDetail) {
    // The first line becomes the title and the second the detail; a third is dropped.
    CardLines lines = cardLines(QStringLiteral("OBS 29\r\n/usr\r\ndropped"));
    EXPECT_EQ(lines.title, QStringLiteral("OBS 29"));
    EXPECT_EQ(lines.detail, QStringLiteral("/usr"));
    lines = cardLines(QStringLiteral("only a title"));
    EXPECT_EQ(lines.title, QStringLiteral("only a title"));
    // Without a second line the detail is a null string, which is stricter than empty.
    EXPECT_TRUE(lines.detail.isNull());
}

TEST_F(InstallerPaint, DisabledPillsAreGreyWhateverTheirKind) {
    QImage first = canvas(120, 44, Qt::white), second = canvas(120, 44, Qt::white);
    {
        QPainter a(&first), b(&second);
        // Both labels are empty, so the comparison covers the pill itself and no text pixels can
        // blur the grey check at the centre.
        drawPill(a, first.rect(), QString(), PillKind::primary, {false, false, true, false});
        drawPill(b, second.rect(), QString(), PillKind::danger, {false, false, true, false});
    }
    EXPECT_EQ(first, second);
    const QColor middle = first.pixelColor(60, 22);
    EXPECT_LE(std::abs(middle.red() - middle.green()), 2) << "grey";
    EXPECT_LE(std::abs(middle.blue() - middle.red()), 3) << "grey";
}

// Whether some pixel of the picture is close to `colour`.
bool shows(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added and the sum must stay below 24. For example
            // (215, 65, 55) against (210, 59, 48) gives 5 + 6 + 7 = 18 and counts as close. The
            // allowance is there because blended text edges rarely hit the exact colour.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                24)
                return true;
        }
    return false;
}

TEST_F(InstallerPaint, TheDestructiveMenuItemIsRedUntilSelectedOrDisabled) {
    const QFont font = fontFor(Font::body);
    const QSize size = measureMenuItem(font, "Uninstall");
    EXPECT_GE(size.height(), scaled(19, 96));
    EXPECT_GT(size.width(), scaled(28, 96));
    struct Case {
        MenuItemState state;
        QColor fill, text;
        bool red;
    };
    const DrawState& s = drawState();
    // The state lists selected, then disabled. Disabled wins over selected: with both set, the
    // item keeps the window colour and grey text instead of the highlight.
    const Case cases[] = {{{false, false}, s.windowColour, QColor(210, 59, 48), true},
                          {{true, false}, s.highlight, s.highlightText, false},
                          {{true, true}, s.windowColour, s.grayText, false},
                          {{false, true}, s.windowColour, s.grayText, false}};
    for (const Case& c : cases) {
        QImage item = canvas(size.width(), size.height());
        {
            QPainter p(&item);
            drawMenuItem(p, item.rect(), "Uninstall", font, c.state);
        }
        // Pixel (1, 1) lies in the corner, clear of the label, so it shows the item's fill.
        EXPECT_EQ(item.pixelColor(1, 1), c.fill) << c.state.selected << c.state.disabled;
        EXPECT_TRUE(shows(item, c.text)) << c.state.selected << c.state.disabled;
        // Looks for the red in each state, so a label drawn red under another colour would be
        // caught as well.
        EXPECT_EQ(shows(item, QColor(210, 59, 48)), c.red) << c.state.selected << c.state.disabled;
        // The label starts after the check-mark column.
        for (int y = 0; y < item.height(); ++y)
            for (int x = 0; x < scaled(15 + 18, 96); ++x)
                ASSERT_EQ(item.pixelColor(x, y), c.fill) << x << "," << y;
    }
}

// The whole window as its pieces draw it, at the size it opens with: the window's own paint, then
// each shown control at its place over the part of the backdrop under it.
QImage windowPicture(const View& view, int dpi) {
    // Views are drawn one after another in a single test, so the DPI and shadows of the previous
    // picture must be cleared here.
    drawState() = DrawState{};
    // Set before any text is measured: fontFor receives no DPI, so the size has to come from the
    // shared state.
    drawState().dpi = dpi;
    struct Texts : TextMeasure {
        // Fixed labels stand in for the real controls' text, which keeps the pictures repeatable.
        // An id missing from this map yields an empty label.
        std::map<int, std::string> texts{{control::install, "安装到 OBS"},
                                         {control::close, "关闭"},
                                         {control::rescan, "重新检测 OBS"},
                                         {control::exportDiagnostics, "导出诊断"},
                                         {control::details, "查看详情"},
                                         {control::card, "OBS 29.0.2 · 64 位\r\n/usr"},
                                         {control::statusLine, "已找到 OBS"},
                                         {control::caption, "只装进你的 OBS 插件文件夹，不动 OBS 的场景和其他插件。"}};
        bool exists(int) const override { return true; }
        // maxChars counts bytes of UTF-8, not characters; the labels here are far below the 2047
        // asked for later.
        std::string text(int id, size_t maxChars) const override {
            const auto it = texts.find(id);
            return it == texts.end() ? std::string() : it->second.substr(0, maxChars);
        }
        int width(Font font, const std::string& t) const override {
            return QFontMetrics(fontFor(font)).horizontalAdvance(QString::fromStdString(t));
        }
        int wrappedHeight(Font font, const std::string& t, int w) const override {
            // The box is 10000 high so that the width alone forces wrapping and the height comes
            // from the text.
            return QFontMetrics(fontFor(font))
                .boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, QString::fromStdString(t))
                .height();
        }
    } texts;
    const int width = scaled(540, dpi), height = scaled(kDesignHeight, dpi);
    LayoutInput in;
    in.clientWidth = width;
    in.clientHeight = height;
    in.dpi = dpi;
    in.view = view;
    // The qualifier is needed: the new variable already hides the function of the same name inside
    // its own initializer.
    const Layout layout = installer_ui::layout(in, texts);
    // The painting code reads the shadow places from the shared state, so both must be stored
    // after the layout and before paint.
    drawState().cardShadow = layout.cardShadow;
    drawState().pillShadow = layout.pillShadow;
    QImage image(width, height, QImage::Format_ARGB32);
    // Black makes any area that paint leaves uncovered stand out in the picture.
    image.fill(Qt::black);
    QPainter p(&image);
    paint(p, image.rect(), view, layout);
    for (const auto& [id, placement] : layout.controls) {
        if (!placement.shown || !placement.moved)
            continue;
        const QRect r(placement.rect.left, placement.rect.top, placement.rect.width(), placement.rect.height());
        p.save();
        // Moves the origin to the control's corner, so each control draws from (0, 0). The clip is
        // set after the move because it is given in these local coordinates; it stops a control
        // from painting over its neighbours.
        p.translate(r.topLeft());
        p.setClipRect(QRect(QPoint(0, 0), r.size()));
        const bool staticText = id == control::statusLine || id == control::caption;
        // A control gets its own position and the full window rectangle, so its piece of backdrop
        // lines up with what is around it.
        if (!staticText) // the two text controls are transparent
            controlBackdrop(p, r.topLeft(), image.rect());
        const QRect local(QPoint(0, 0), r.size());
        const QString label = QString::fromStdString(texts.text(id, 2047));
        if (id == control::progress) {
            // A fixed 400 of 1000 with the marquee off gives the same picture on each run.
            drawBar(p, r.width(), r.height(), false, 0, 400);
        } else if (staticText) {
            const TextStyle style = placement.style.value_or(TextStyle{});
            p.setFont(fontFor(style.font));
            p.setPen(QColor(29, 29, 31));
            const int align = style.align == Align::left    ? Qt::AlignLeft
                              : style.align == Align::right ? Qt::AlignRight
                                                            : Qt::AlignHCenter;
            drawLabelText(p, local, label, align | Qt::AlignVCenter, !style.ellipsis);
        } else {
            drawButton(p, local, id, label, view, {});
        }
        // Undoes the move and the clip; otherwise the next control would be offset from this one
        // and cut to its area.
        p.restore();
    }
    return image;
}

// Largest channel difference, and how many pixels differ by more than a small tolerance.
std::pair<int, int> difference(const QImage& a, const QImage& b) {
    int largest = 0, count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // Takes the largest of the three channel differences, not their sum, and ignores
            // alpha. With red off by 9 and the others equal, d is 9 and the pixel counts; at 8 it
            // does not. The loops follow the size of a, so the caller must make sure that b is as
            // large.
            const int d =
                std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
            largest = std::max(largest, d);
            count += d > 8;
        }
    return {largest, count};
}

TEST_F(InstallerPaint, WindowMatchesItsGoldenPictures) {
    // Glyph shapes and widths depend on the font, so with other fonts the comparison would fail
    // for reasons unrelated to the drawing.
    ASSERT_TRUE(orvane::test::windowsUseProjectFonts());
    View ready;
    // As the window shows it before an install: the footnote where the links would be.
    ready.showCaption = true;
    ready.footnote = "安装前请先退出 OBS";
    ready.cardAction = "更换";
    View failed;
    failed.phase = 5;
    failed.icon = Icon::error;
    failed.title = "安装没有完成";
    failed.primary = control::exportDiagnostics;
    failed.links = {control::details, control::install};
    failed.showCaption = true;
    // Starts from ready, so the footnote and the card action carry over and only the two fields
    // below differ.
    View notice = ready;
    notice.notice = true;
    notice.showCaption = false;
    View busy;
    busy.phase = 1;
    busy.primary = 0;
    busy.title = "正在安装…";
    busy.lead = "保留你的方案与其他插件，请稍候";
    const std::pair<const char*, View> views[] = {
        {"ready", ready}, {"failed", failed}, {"notice", notice}, {"busy", busy}};
    // Being set is enough: any value, even 0 or an empty one, switches to writing the files.
    const bool update = std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr;
    for (const auto& [name, view] : views)
        for (int dpi : {96, 144}) {
            const QImage picture = windowPicture(view, dpi);
            const QString file =
                QStringLiteral(ORVANE_INSTALLER_GOLDEN_DIR "/window-%1-%2.png").arg(QString::fromLatin1(name)).arg(dpi);
            if (update) {
                ASSERT_TRUE(picture.save(file)) << file.toStdString();
                // An update run compares nothing, so its success says no more than that the
                // pictures were saved.
                continue;
            }
            // A file that cannot be loaded gives a null image, and converting it keeps it null, so
            // the next check reports it. The format is made equal to that of the drawn picture.
            const QImage golden = QImage(file).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(golden.isNull()) << "missing " << file.toStdString();
            // Must stop the test on a mismatch, because difference reads both images at the same
            // coordinates.
            ASSERT_EQ(golden.size(), picture.size()) << file.toStdString();
            // The limit is one pixel in 500: a 500 by 600 picture has 300000 pixels, so up to 599
            // may differ by more than the tolerance. The largest difference is printed to help
            // diagnosis and does not decide the result.
            const auto [largest, count] = difference(golden, picture);
            // Text rendering may move an edge by a shade; a layout or paint change moves many.
            EXPECT_LT(count, picture.width() * picture.height() / 500) << file.toStdString() << " largest " << largest;
        }
}

} // namespace
} // namespace installer_ui
