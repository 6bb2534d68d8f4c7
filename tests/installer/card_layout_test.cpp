// The installer window's card layout against worked geometries, with text measured by a table:
// every byte is 6 pixels wide and wrapped text is 16 pixels a line.
#include "installer/card_layout.h"

#include <gtest/gtest.h>

#include <set>

namespace installer_ui {
namespace {

// Stands in for real text measurement, so that each expected rectangle can be worked out by hand.
// A test builds a View, input wraps it in a 488 high client area, at 96 DPI unless told otherwise,
// and layout returns control rectangles, painted shapes and the tab order. The later tests call
// the scrolling, focus and hit test functions directly, without a layout. Changing a text in the
// table moves the expected numbers of the tests that measure it.
struct TableMeasure : TextMeasure {
    // Widths count UTF-8 bytes and a Chinese character has three: "关闭" is 6 bytes or 36 pixels,
    // "查看详情" 12 bytes or 72. The caption's 100 letters make 600 pixels.
    std::map<int, std::string> texts{{control::install, "安装到 OBS"},  {control::close, "关闭"},
                                     {control::rescan, "重新检测 OBS"}, {control::exportDiagnostics, "导出诊断"},
                                     {control::details, "查看详情"},    {control::caption, std::string(100, 'c')}};
    // Ids listed here do not exist for the layout, and their text reads as empty.
    std::set<int> missing;

    bool exists(int id) const override { return !missing.contains(id); }
    std::string text(int id, size_t maxChars) const override {
        const auto it = texts.find(id);
        // An id outside the table also gives an empty text, although exists still says yes to it.
        // The limit cuts bytes and not characters.
        return it == texts.end() || missing.contains(id) ? std::string() : it->second.substr(0, maxChars);
    }
    int width(Font, const std::string& text) const override { return static_cast<int>(text.size()) * 6; }
    int wrappedHeight(Font, const std::string& text, int width) const override {
        // The parameter hides the member function of the same name, hence this->. The font makes
        // no difference in this table.
        const int w = this->width(Font::linkFont, text);
        // Rounds up to whole lines and gives at least one, even for empty text. 600 pixels in a
        // width of 310 give (600 + 309) / 310 = 2 lines, 32 high. The width must not be zero.
        return 16 * std::max(1, (w + width - 1) / width);
    }
};

LayoutInput input(int width, View view = {}, int dpi = 96) {
    LayoutInput in;
    in.clientWidth = width;
    in.clientHeight = 488;
    in.dpi = dpi;
    in.view = std::move(view);
    return in;
}

// Takes a size where Rect holds the right and bottom edges: at(42, 246, 404, 60) is {42, 246, 446,
// 306}.
Rect at(int x, int y, int w, int h) {
    return {x, y, x + w, y + h};
}

TEST(CardLayout, ScaledLengthsRoundToNearest) {
    EXPECT_EQ(scaled(42, 144), 63);
    EXPECT_EQ(scaled(5, 120), 6);   // 6.25
    EXPECT_EQ(scaled(2, 120), 3);   // 2.5 rounds away from zero
    EXPECT_EQ(scaled(-2, 120), -3); // and so does -2.5
    // The way back from pixels to design units: 732 pixels at 144 DPI are 488 units.
    EXPECT_EQ(mulDiv(732, 96, 144), 488);
    // A zero divisor gives 0 and does not divide.
    EXPECT_EQ(mulDiv(10, 96, 0), 0);
}

TEST(CardLayout, ColumnWidthIsHeldBetween280And560) {
    struct Case {
        int clientWidth, dpi, cardWidth, cardX;
    };
    // Width and position are in design units: 1200 pixels at 192 DPI are 600 units, held at 560,
    // which leaves (600 - 560) / 2 = 20 on the left. A window narrower than 280 gets a negative
    // position, (200 - 280) / 2 = -40, so the column stays centred.
    for (const Case& c : {Case{200, 96, 280, -40}, Case{1000, 96, 560, 220}, Case{400, 96, 400, 0},
                          Case{600, 144, 400, 0}, Case{1200, 192, 560, 20}}) {
        const Layout l = layout(input(c.clientWidth, {}, c.dpi), TableMeasure{});
        EXPECT_EQ(l.cardWidth, c.cardWidth) << c.clientWidth << " at " << c.dpi;
        EXPECT_EQ(l.cardX, c.cardX) << c.clientWidth << " at " << c.dpi;
    }
}

TEST(CardLayout, ReadyViewAt96Dpi) {
    View v;
    // The view's order is the order on screen and in the tab order.
    v.links = {control::details, control::exportDiagnostics, control::close};
    const Layout l = layout(input(488, v), TableMeasure{});
    EXPECT_EQ(l.controls.at(control::closeWindow).rect, at(442, 11, 30, 30));
    EXPECT_EQ(l.controls.at(control::minimise).rect, at(410, 11, 30, 30));
    EXPECT_EQ(l.controls.at(control::menu).rect, at(370, 11, 30, 30));
    // Midway between the menu button's right edge at 400 and the minimise button's left edge at
    // 410.
    EXPECT_EQ(l.captionSepX, 405);
    EXPECT_EQ(l.controls.at(control::card).rect, at(42, 246, 404, 60));
    EXPECT_EQ(l.cardShadow, (Rect{42, 246, 446, 306}));
    const Placement& status = l.controls.at(control::statusLine);
    EXPECT_EQ(status.rect, at(64, 202, 360, 40));
    EXPECT_EQ(status.style, (TextStyle{Align::centre, false, Font::leadFont}));
    EXPECT_FALSE(l.controls.at(control::progress).shown);
    EXPECT_FALSE(l.controls.at(control::caption).shown) << "neither notice nor caption";
    // One pill, centred, at least 168 wide; its glow rectangle.
    EXPECT_EQ(l.controls.at(control::install).rect, at(160, 390, 168, 44));
    // The label takes 13 bytes, 78 + 56 = 134 pixels, so the least width of 168 applies, and (488
    // - 168) / 2 = 160 centres it.
    EXPECT_EQ(l.pillShadow, (Rect{160, 390, 328, 434}));
    // Three links (76, 76 and 40 wide) with two dots between them.
    EXPECT_EQ(l.controls.at(control::details).rect, at(125, 444, 76, 26));
    // Links are 4 wider than their text and stand 23 apart. The row is 76 + 23 + 76 + 23 + 40 =
    // 238 wide, so it starts at (488 - 238) / 2 = 125 and this link at 125 + 76 + 23 = 224.
    EXPECT_EQ(l.controls.at(control::exportDiagnostics).rect, at(224, 444, 76, 26));
    EXPECT_EQ(l.controls.at(control::close).rect, at(323, 444, 40, 26));
    // Each dot lies 11 past the right edge of the link before it: 201 + 11 and 300 + 11.
    EXPECT_EQ(l.dotX, (std::vector<int>{212, 311}));
    EXPECT_EQ(l.dotY, 457);
    // The pill (11) comes before the three links, 19, 18 and 13, which keep the view's order.
    EXPECT_EQ(l.tabOrder, (std::vector<int>{24, 20, 11, 19, 18, 13}));
    EXPECT_FALSE(l.controls.at(control::rescan).shown);
    for (int id : {control::choose, control::statusEdit, control::list, control::uninstall})
        EXPECT_FALSE(l.controls.at(id).shown) << id;
}

TEST(CardLayout, PillsAndLinksPlaceAndShowWhatTheViewLists) {
    TableMeasure measure;
    View v;
    v.primary = control::install;
    v.secondary = control::rescan; // "重新检测 OBS": 16 bytes, 96 + 56 = 152, held at 168
    // Two pills of 168 with 10 between them are 346 wide, so the left one starts at (488 - 346) /
    // 2 = 71 and the right one at 71 + 178 = 249.
    Layout l = layout(input(488, v), measure);
    EXPECT_EQ(l.controls.at(control::rescan).rect, at(71, 390, 168, 44)) << "the secondary pill on the left";
    EXPECT_EQ(l.controls.at(control::install).rect, at(249, 390, 168, 44));
    // The glow follows the primary pill to the right-hand place.
    EXPECT_EQ(l.pillShadow, (Rect{249, 390, 417, 434}));
    EXPECT_TRUE(l.dotX.empty());
    EXPECT_FALSE(l.controls.at(control::details).shown);

    // An id of 0 means that the view has no such pill.
    v.primary = 0;
    v.secondary = 0;
    v.links = {control::close};
    l = layout(input(488, v), measure);
    EXPECT_EQ(l.pillShadow, Rect{}) << "no primary pill, no glow";
    EXPECT_FALSE(l.controls.at(control::install).shown);
    EXPECT_TRUE(l.controls.at(control::close).shown);
    EXPECT_TRUE(l.dotX.empty()) << "one link, no dot";

    // A missing control is neither moved nor shown, but keeps its place in the tab order and is
    // measured as empty: the pill at its least width.
    measure.missing = {control::install};
    // A default view has install as its primary pill, the control that is now missing.
    v = View{};
    l = layout(input(488, v), measure);
    EXPECT_FALSE(l.controls.contains(control::install));
    EXPECT_EQ(l.pillShadow, (Rect{160, 390, 328, 434}));
    EXPECT_EQ(l.tabOrder, (std::vector<int>{24, 20, 11}));
}

TEST(CardLayout, BusyLookShowsTheBarAndNoNotice) {
    View v;
    v.phase = 2;
    // The default primary has to be cleared, or the view would ask for the install pill as well.
    v.primary = 0;
    v.secondary = control::close;
    v.notice = true; // ignored while busy
    const Layout l = layout(input(488, v), TableMeasure{});
    // t = 300, off = 94: the status line and caption share the bar's width.
    EXPECT_EQ(l.controls.at(control::statusLine).rect, at(94, 328, 150, 18));
    EXPECT_EQ(l.controls.at(control::statusLine).style, (TextStyle{Align::left, true, Font::fineFont}));
    EXPECT_EQ(l.controls.at(control::caption).rect, at(244, 328, 150, 18));
    EXPECT_EQ(l.controls.at(control::caption).style, (TextStyle{Align::right, true, Font::fineFont}));
    EXPECT_EQ(l.controls.at(control::progress).rect, at(94, 352, 300, 4));
    // An empty box although the notice is set.
    EXPECT_EQ(l.amberBox, Rect{});
    EXPECT_EQ(l.tabOrder, (std::vector<int>{24, 20, 13}));
    EXPECT_FALSE(l.controls.at(control::details).shown);
}

TEST(CardLayout, NoticeBoxWrapsTheCaptionBesideTheDetailsLink) {
    TableMeasure measure;
    // A shorter label than the table's: 6 bytes, 36 pixels, which gives the 42 wide link below.
    measure.texts[control::details] = "详情";
    View v;
    v.notice = true;
    const Layout l = layout(input(488, v), measure);
    // linkW 42, textL 72, textW 432 - 122 = 310; 600 pixels of caption wrap to two lines.
    EXPECT_EQ(l.amberBox, (Rect{42, 316, 446, 370}));
    // The text ends at 72 + 310 = 382, 8 before the link at 390. Its two lines are 32 high, and 11
    // above and below them make the box 54 high.
    EXPECT_EQ(l.controls.at(control::caption).rect, at(72, 327, 310, 32));
    EXPECT_EQ(l.controls.at(control::caption).style, (TextStyle{Align::left, false, Font::linkFont}));
    EXPECT_EQ(l.controls.at(control::details).rect, at(390, 326, 42, 20));
    EXPECT_TRUE(l.controls.at(control::details).shown);
    // The link in the notice (19) comes before the pill (11), while in the link row it comes after
    // it.
    EXPECT_EQ(l.tabOrder, (std::vector<int>{24, 20, 19, 11}));

    v.notice = false;
    v.showCaption = true;
    const Layout plain = layout(input(488, v), measure);
    EXPECT_EQ(plain.controls.at(control::caption).rect, at(42, 316, 404, 36));
    EXPECT_EQ(plain.controls.at(control::caption).style, (TextStyle{Align::centre, false, Font::linkFont}));
}

// Controls move by the scroll position, the card from (42, 246) to (37, 146). The shadows and the
// caption separator stay in unscrolled coordinates.
TEST(CardLayout, ScrollMovesControlsButNotThePaintedGeometry) {
    LayoutInput in = input(488);
    in.scrollY = 100;
    in.scrollX = 5;
    const Layout l = layout(in, TableMeasure{});
    EXPECT_EQ(l.controls.at(control::card).rect, at(37, 146, 404, 60));
    EXPECT_EQ(l.controls.at(control::closeWindow).rect, at(437, -89, 30, 30));
    EXPECT_EQ(l.cardShadow, (Rect{42, 246, 446, 306}));
    EXPECT_EQ(l.pillShadow, (Rect{160, 390, 328, 434}));
    EXPECT_EQ(l.captionSepX, 405);
}

TEST(CardLayout, HigherDpiScalesTheDesign) {
    // 732 pixels at 144 DPI are the same 488 units as in the other tests, so these rectangles are
    // the 96 DPI ones times 1.5. The table's text does not grow with the DPI, and the pill's least
    // width still decides.
    const Layout l = layout(input(732, {}, 144), TableMeasure{});
    EXPECT_EQ(l.controls.at(control::card).rect, at(63, 369, 606, 90));
    EXPECT_EQ(l.controls.at(control::install).rect, at(240, 585, 252, 66)); // 168 * 1.5 wide
}

TEST(CardLayout, ALayoutRunsWhenTheViewChangesOrANoticeShows) {
    View a, b;
    EXPECT_FALSE(needsLayout(a, b));
    b.notice = true;
    EXPECT_TRUE(needsLayout(b, b)) << "the notice's text may have changed";
    // Clears the notice again, so that the changed links alone must cause the layout.
    b = a;
    b.links = {13};
    EXPECT_TRUE(needsLayout(a, b));
}

TEST(CardLayout, FocusFallsToThePrimaryThenSecondaryThenMenu) {
    const FocusCandidate primary{11, true}, hiddenPrimary{11, false}, secondary{15, true}, menu{24, true};
    // With true as the first argument the answer is 0 although the candidates could take the
    // focus. 0 is also the answer when none of them can, as in the last case.
    EXPECT_EQ(focusAfterLayout(true, primary, secondary, menu), 0);
    EXPECT_EQ(focusAfterLayout(false, primary, secondary, menu), 11);
    EXPECT_EQ(focusAfterLayout(false, hiddenPrimary, secondary, menu), 15);
    EXPECT_EQ(focusAfterLayout(false, {0, false}, {0, false}, menu), 24);
    EXPECT_EQ(focusAfterLayout(false, {0, false}, {0, false}, {24, false}), 0);
}

TEST(CardLayout, ScrollRequests) {
    const ScrollBar bar{100, 250, 300, 487}; // page 300 of 488: positions 0..188
    struct Case {
        unsigned code;
        int expected;
    };
    // The last position is 487 - 300 + 1 = 188. Codes 0 and 1 move 32 from 100, codes 2 and 3
    // would pass the ends and are held at 0 and 188, and codes 8 and 42 leave the position alone.
    for (const Case& c : {Case{0, 68}, Case{1, 132}, Case{2, 0}, Case{3, 188}, Case{4, 188}, Case{5, 188}, Case{6, 0},
                          Case{7, 188}, Case{8, 100}, Case{42, 100}})
        EXPECT_EQ(scrollTarget(bar, c.code, 96), c.expected) << c.code;
    // The step of 32 doubles at 192 DPI: 100 + 64.
    EXPECT_EQ(scrollTarget(bar, 1, 192), 164);
    EXPECT_EQ(clampScroll({0, 0, 600, 487}, 50), 0) << "a page taller than the column";
}

TEST(CardLayout, FocusedChildIsScrolledIntoView) {
    // The rectangle is in client coordinates, already scrolled. Its bottom at 444 is 144 below the
    // 300 high view, so the position goes from 20 to 164 and no further.
    EXPECT_EQ(focusScroll(at(10, 400, 50, 44), 488, 300, {0, 20}), (ScrollPair{0, 164}));
    // Left and above the view the overhang is subtracted: 10 - 8 = 2 and 100 - 30 = 70.
    EXPECT_EQ(focusScroll(at(-8, -30, 50, 20), 488, 300, {10, 100}), (ScrollPair{2, 70}));
    EXPECT_EQ(focusScroll(at(10, 10, 50, 20), 488, 300, {0, 40}), (ScrollPair{0, 40}));
}

TEST(CardLayout, FrameHitTest) {
    struct Case {
        int x, y;
        bool maximised;
        Hit expected;
    };
    // The same point (5, 2) is a corner in a normal window and caption in a maximised one, which
    // has no sizing band. The caption ends at 48, so 47 still belongs to it.
    for (const Case& c :
         {Case{5, 2, false, Hit::topLeft}, Case{200, 4, false, Hit::top}, Case{480, 0, false, Hit::topRight},
          Case{5, 2, true, Hit::caption}, Case{200, 47, false, Hit::caption}, Case{200, 48, false, Hit::client},
          Case{200, -1, false, Hit::client}})
        EXPECT_EQ(hitTest(c.x, c.y, 488, c.maximised, 96), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(hitTest(200, 6, 488, false, 144), Hit::top) << "the sizing band is S(5) = 8 at 144 DPI";
}

} // namespace
} // namespace installer_ui
