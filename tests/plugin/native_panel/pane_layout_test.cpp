// The native panel's pane layout against worked geometries of every page at the sizes where the
// arrangement changes, plus swatch columns and white-style choices.
#include "native_panel/pane_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

namespace {

using namespace orvane::panelui;

// Checks layout, which turns a LayoutRequest into a Geometry of panes and control placements, by
// comparing its numbers with worked ones, without any window. request sets just the size and page,
// so a test switches on the extra flags it needs, such as previewShown or styleSelected. find and
// has look a placement up by control id, and rectOf cuts it down to a comparable rectangle. Many
// cases sit on both sides of a width where the arrangement changes, such as 899 and 900. The last
// test leaves geometry and checks how selectStyle edits a model.
LayoutRequest request(int width, int height, int page) {
    LayoutRequest r;
    r.width = width;
    r.height = height;
    r.page = page;
    return r;
}

// The reference points into g, so the geometry has to live as long as the result is used; a
// temporary lasts only to the end of its expression. The first match wins, so a duplicate id would
// stay hidden here.
const Placement& find(const Geometry& g, int id) {
    for (const Placement& p : g.placements)
        if (p.id == id)
            return p;
    throw std::out_of_range("no placement " + std::to_string(id));
}

bool has(const Geometry& g, int id) {
    for (const Placement& p : g.placements)
        if (p.id == id)
            return true;
    return false;
}

// Pane, id and the fixed flag are dropped, so comparing two of these compares position and size
// only.
Rect rectOf(const Placement& p) {
    return Rect{p.x, p.y, p.width, p.height};
}

TEST(PaneLayout, ColourBandsAtAThousandPixelsHaveThreePanes) {
    const Geometry g = layout(request(1000, 800, 0));
    // 800 - 56 - 190 leaves 554 for the body.
    EXPECT_EQ(g.body, (Rect{0, 190, 1000, 554}));
    EXPECT_EQ(g.contentHeight, 554);
    ASSERT_EQ(g.panes.size(), 3u);
    // Margins and gaps are 10 wide: 10 + 307 + 10 = 327, 327 + 288 + 10 = 625, and 625 + 365 =
    // 990, which is 10 short of the window.
    const int xs[] = {10, 327, 625}, widths[] = {307, 288, 365};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.panes[std::size_t(k)].pane, k + 1);
        EXPECT_EQ(g.panes[std::size_t(k)].x, xs[k]);
        EXPECT_EQ(g.panes[std::size_t(k)].width, widths[k]);
        EXPECT_EQ(g.panes[std::size_t(k)].height, 534);
    }
    EXPECT_EQ(find(g, 1).width, 550);
    // Four tabs 234 wide with gaps of 8 run from 20 to 20 + 3 * 242 + 234 = 980, leaving 20 on
    // both sides.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(find(g, 500 + k).x, 20 + k * 242);
        EXPECT_EQ(find(g, 500 + k).width, 234);
    }
    EXPECT_EQ(rectOf(find(g, 22)), (Rect{22, 22, 307 - 24 - 17, 30}));
    EXPECT_EQ(find(g, 200).pane, 2);
    EXPECT_EQ(find(g, 200).height, 52);
    EXPECT_EQ(find(g, 60).pane, 3);
}

TEST(PaneLayout, TheHeaderTurnsNarrowBelowNineHundredPixels) {
    // One pixel of width decides: at 899 the body and control 33 both sit 48 lower than at 900.
    const Geometry narrow = layout(request(899, 800, 1));
    const Geometry wide = layout(request(900, 800, 1));
    EXPECT_EQ(narrow.body.y, 238);
    EXPECT_EQ(find(narrow, 33).y, 158);
    EXPECT_EQ(find(narrow, 10).y, 68);
    EXPECT_EQ(wide.body.y, 190);
    EXPECT_EQ(find(wide, 33).y, 110);
    EXPECT_EQ(find(wide, 10).x, 900 - 20 - 344);
    for (const Geometry* g : {&narrow, &wide}) {
        // The global strength caption and track start after the master switch.
        EXPECT_EQ(find(*g, 1011).x, find(*g, 10).x + find(*g, 10).width + 10);
        EXPECT_EQ(find(*g, 11).x, find(*g, 1011).x);
        EXPECT_EQ(find(*g, 11).x + find(*g, 11).width + 8, find(*g, 2011).x);
    }
}

TEST(PaneLayout, BelowAThousandPixelsTheSwatchesMoveIntoTheTargetPane) {
    const Geometry g = layout(request(999, 800, 0));
    // Pane 2 is gone instead of being squeezed, so the vector index no longer equals pane - 1.
    ASSERT_EQ(g.panes.size(), 2u);
    EXPECT_EQ(g.panes[0].pane, 1);
    EXPECT_EQ(g.panes[1].pane, 3);
    EXPECT_GT(g.panes[1].width, 299);
    EXPECT_EQ(find(g, 200).pane, 3);
    EXPECT_EQ(find(g, 200).height, 46);
    // The column count comes from the geometry and the id range asked about: ids 301 and 205 both
    // sit in rows of four here, while 300 has two columns at 1000 pixels.
    EXPECT_EQ(swatchColumns(g, 301), 4) << "compact slot swatches four to a row in a wide target pane";
    EXPECT_EQ(swatchColumns(g, 205), 4);
    EXPECT_EQ(swatchColumns(layout(request(1000, 800, 0)), 300), 2);
    EXPECT_EQ(swatchColumns(layout(request(1000, 800, 1)), 200), 1) << "no swatch on the page";
}

TEST(PaneLayout, TheOpenPreviewShrinksToAFixedHeightOnShortBodies) {
    struct Case {
        int height;
        int bodyHeight;
        int previewHeight;
    };
    // body height = height - 56 - 190 on a wide window.
    const Case cases[] = {{605, 359, 170}, {606, 360, 170}, {900, 654, 310}};
    for (const Case& c : cases) {
        LayoutRequest r = request(1000, c.height, 0);
        r.previewShown = true;
        const Geometry g = layout(r);
        // Checked first and fatally, because the preview height means nothing if the body height
        // it depends on is wrong.
        ASSERT_EQ(g.body.height, c.bodyHeight);
        EXPECT_EQ(find(g, 21).height, c.previewHeight) << c.height;
    }
    LayoutRequest r = request(1000, 800, 0);
    r.previewShown = true;
    r.customSelected = true;
    r.advancedShown = true;
    const Geometry g = layout(r);
    EXPECT_EQ(find(g, 26).width, find(g, 20).width) << "the long preview caption has its own row";
    EXPECT_EQ(find(g, 27).y, find(g, 26).y + 38);
    EXPECT_EQ(find(g, 28).y, find(g, 27).y);
    EXPECT_EQ(find(g, 28).x + find(g, 28).width, find(g, 26).x + find(g, 26).width);
    EXPECT_EQ(find(g, 21).y, find(g, 27).y + 38);
    EXPECT_EQ(find(g, 1067).y, find(g, 66).y + 38);
    EXPECT_EQ(find(g, 1070).y, find(g, 1067).y + 180);
    // The terms add up to 62 past the y of control 1070, the last of the stacked rows checked
    // here.
    EXPECT_EQ(g.panes[0].contentHeight, find(g, 1070).y - 10 + 60 + 12);
    EXPECT_FALSE(has(layout(request(1000, 800, 0)), 66));
}

TEST(PaneLayout, TheFooterNeverRisesAboveTheTabs) {
    // At 245 the body would be 245 - 56 - 190 = -1 high, so even the largest of these heights
    // needs the lower limit of 1.
    for (const int height : {0, 100, 245, -50}) {
        const Geometry g = layout(request(1000, height, 2));
        EXPECT_EQ(find(g, 29).y, 110 + 82 + 6) << height;
        EXPECT_GE(g.body.height, 1);
    }
    const Geometry tiny = layout(request(-5, 10, 0));
    EXPECT_EQ(tiny.body.width, 1) << "degenerate, not a failure";
}

TEST(PaneLayout, BasicCorrectionColumnsAndStacks) {
    // Three columns share 1000 - 40 - 2 * 16 = 928, which is 309 each after rounding down; the
    // step is 309 + 16 = 325.
    const Geometry wide = layout(request(1000, 800, 1));
    EXPECT_EQ(find(wide, 80).x, 20);
    EXPECT_EQ(find(wide, 83).x, 345);
    EXPECT_EQ(find(wide, 87).x, 670);
    EXPECT_EQ(find(wide, 80).width, 309);
    EXPECT_EQ(find(wide, 90).y, 276);
    EXPECT_EQ(wide.contentHeight, 360);

    // The same groups are stacked at 700 pixels, and the content still ends 84 below control 90:
    // 592 + 84 = 676, as 276 + 84 = 360 does in columns.
    const Geometry narrow = layout(request(700, 800, 1));
    EXPECT_EQ(find(narrow, 80).y, 58);
    EXPECT_EQ(find(narrow, 83).y, 216);
    EXPECT_EQ(find(narrow, 87).y, 434);
    EXPECT_EQ(find(narrow, 90).y, 592);
    EXPECT_EQ(narrow.contentHeight, 676);
}

TEST(PaneLayout, WhiteStyleColumnIsCentredAndGrowsWithAStyle) {
    const Geometry g = layout(request(1000, 800, 2));
    // A column of 680 is centred by (1000 - 680) / 2 = 160, and the four buttons fill it exactly:
    // 172 * 3 + 164 = 680.
    EXPECT_EQ(find(g, 91).x, 160);
    EXPECT_EQ(find(g, 91).width, 680);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(find(g, 400 + k).x, 160 + 172 * k);
        EXPECT_EQ(find(g, 400 + k).width, 164);
    }
    EXPECT_EQ(find(g, 103).y, 146);
    EXPECT_EQ(g.contentHeight, 230);
    EXPECT_FALSE(has(g, 100));

    // Choosing a style makes room for more rows: control 103 moves from 146 to 310.
    LayoutRequest styled = request(1000, 800, 2);
    styled.styleSelected = true;
    const Geometry s = layout(styled);
    EXPECT_EQ(find(s, 102).y, 266);
    EXPECT_EQ(find(s, 103).y, 310);
}

TEST(PaneLayout, SchemePageStacksItsNameRowOnNarrowWindowsAndTakesUnknownPages) {
    LayoutRequest r = request(1000, 800, 3);
    const Geometry g = layout(r);
    EXPECT_EQ(find(g, 111).width, 800);
    EXPECT_EQ(find(g, 112).x, 828);
    EXPECT_EQ(find(g, 117).y, 232);
    EXPECT_EQ(g.contentHeight, 368);

    // Page 7 gets the geometry of page 3. The sizes must match first, since the loop indexes both
    // lists together.
    const Geometry seven = layout(request(1000, 800, 7));
    ASSERT_EQ(seven.placements.size(), g.placements.size());
    for (std::size_t i = 0; i < g.placements.size(); ++i)
        EXPECT_EQ(rectOf(seven.placements[i]), rectOf(g.placements[i]));

    // Below 560 pixels control 112 drops from 56 to 96, under the name field instead of beside it.
    EXPECT_EQ(find(layout(request(559, 800, 3)), 112).y, 96);
    EXPECT_EQ(find(layout(request(560, 800, 3)), 112).y, 56);
    // The earlier total of 368 is 232 + 120 + 16, so only the middle term follows the text height.
    r.schemeTextHeight = 300;
    EXPECT_EQ(layout(r).contentHeight, 232 + 300 + 16);
}

TEST(PaneLayout, OnlyHeaderAndFooterControlsAreFixedAndIdsAreUnique) {
    for (const int page : {0, 1, 2, 3}) {
        LayoutRequest r = request(1000, 800, page);
        // With every flag on, the optional controls are placed too, so a clash between their ids
        // and the regular ones shows up.
        r.previewShown = r.customSelected = r.advancedShown = r.styleSelected = true;
        const Geometry g = layout(r);
        std::set<int> ids;
        for (const Placement& p : g.placements) {
            // insert reports false in second when the id was already there.
            EXPECT_TRUE(ids.insert(p.id).second) << "twice: " << p.id;
            EXPECT_EQ(p.fixed, fixedControl(p.id));
            if (p.fixed) {
                EXPECT_EQ(p.pane, 0) << p.id;
            }
        }
        EXPECT_TRUE(find(g, 3011).fixed);
        EXPECT_FALSE(g.placements.back().fixed) << "the page's controls follow the header and footer";
    }
    EXPECT_FALSE(fixedControl(2060));
    EXPECT_FALSE(fixedControl(22));
}

TEST(SelectStyle, TheFirstChoiceOfAnUnusedStyleGivesItAStrength) {
    orvane::Model model;
    // selectStyle reads and updates this array across calls; style n uses entry n - 1.
    std::array<bool, 3> seen{};
    selectStyle(model, 2, seen);
    EXPECT_EQ(model.values.at("look_mode"), 2);
    EXPECT_EQ(model.values.at("cool_strength"), 30);
    EXPECT_TRUE(seen[1]);

    // Style 2 is already marked as seen, so the 0 has to survive leaving the style and coming
    // back.
    model.set("cool_strength", 0);
    selectStyle(model, 0, seen);
    selectStyle(model, 2, seen);
    EXPECT_EQ(model.values.at("cool_strength"), 0) << "chosen again after the user set it back to 0";

    // Style 1 is chosen for the first time here, but it already has a strength, so 12 is kept and
    // not replaced by 30.
    model.set("warm_strength", 12);
    selectStyle(model, 1, seen);
    EXPECT_EQ(model.values.at("warm_strength"), 12);
    EXPECT_TRUE(seen[0]);

    // The check has to come before any write, because style 4 would also index past the three
    // entries of seen.
    EXPECT_THROW(selectStyle(model, 4, seen), std::invalid_argument);
    EXPECT_EQ(model.values.at("look_mode"), 1) << "an out-of-range style changes nothing";
}

} // namespace
