// The native colour panel's pane layout: header and footer, the colour bands' three panes, the
// basic-correction columns, the white-style column and the scheme page.
#include "native_panel/pane_layout.h"

#include <algorithm>
#include <string>

namespace orvane::panelui {

namespace {

// Appends placements to a geometry, each tagged with its pane and derived fixed flag.
class Placer {
public:
    explicit Placer(Geometry& geometry) : geometry_(geometry) {}

    void put(int id, int x, int y, int width, int height, Pane pane = 0) {
        geometry_.placements.push_back(Placement{id, x, y, width, height, fixedControl(id), pane});
    }

    // Caption, track, number box and the two step buttons of slider k; y advances by one row.
    void sliderRow(int k, int x, int width, Pane pane, int& y) {
        put(1000 + k, x, y, std::max(1, width), 20, pane);
        // With width 300 the track takes 220, the number box runs from 228 to 280 and the step
        // buttons fill 280 to 300, each half the box's height. The floor of 81 keeps the track at
        // least 1 wide in a narrow column.
        put(k, x, y + 24, std::max(81, width) - 80, 28, pane);
        put(2000 + k, x + width - 72, y + 24, 52, 28, pane);
        put(3000 + k, x + width - 20, y + 24, 20, 14, pane);
        put(4000 + k, x + width - 20, y + 38, 20, 14, pane);
        y += 60;
    }

    // The band and slot swatches with their headings in the rectangle (rx, ry, rw); y is relative
    // to ry and runs on.
    void swatches(int rx, int ry, int rw, bool compact, int scrollbarWidth, Pane pane, int& y) {
        // The scrollbar's width is reserved whether or not one shows, along with a margin of 12 on
        // each side. The 18 taken off next is the three gaps of 6 between four columns.
        const int cw = std::max(1, rw - scrollbarWidth - 24);
        const int sw = std::max(1, (cw - 18) / 4);
        const int sh = compact ? 46 : 52;
        put(24, rx + 12, ry + y, cw, 24, pane);
        y += 30;
        for (int i = 0; i < 16; ++i)
            put(200 + i, rx + 12 + (i % 4) * (sw + 6), ry + y + (i / 4) * (sh + 6), sw, sh, pane);
        // Four rows of sh + 6 plus a gap of 8 before the next heading; the compact height of 46
        // gives 216.
        y += 4 * sh + 32;
        put(25, rx + 12, ry + y, cw, 24, pane);
        y += 30;
        // The four slots share one row in a compact pane at least 300 wide and otherwise form two
        // rows of two. swatchColumns reads the outcome back from the placements, so it needs no
        // copy of this rule.
        const int n = compact && rw > 299 ? 4 : 2;
        const int sw2 = std::max(1, (cw + 6 - 6 * n) / n);
        for (int i = 0; i < 4; ++i)
            put(300 + i, rx + 12 + (i % n) * (sw2 + 6), ry + y + (i / n) * 72, sw2, 66, pane);
        y += (4 / n) * 72 + 8;
    }

private:
    Geometry& geometry_;
};

struct Frame {
    int W, m, iw, R, rowY, q, footer;
    bool narrow;
};

// Measures shared by all pages. A width of 1000 gives a margin m of 20, a content width iw of 960
// ending at R = 980, and q = 234 for each of four columns with gaps of 8. On tiny windows q can
// reach zero or below, so widths taken from it are clamped where they are used.
Frame frameOf(const LayoutRequest& r) {
    Frame f{};
    f.W = std::max(1, r.width);
    f.narrow = r.width < 900;
    f.m = std::min(f.W / 16, 20);
    f.iw = std::max(1, f.W - 2 * f.m);
    f.R = f.W - f.m;
    f.rowY = f.narrow ? 158 : 110;
    f.q = (f.iw - 24) / 4;
    // The footer follows the window's bottom edge but stops at rowY + 82. As the body starts at
    // rowY + 80, it keeps a height of at least 2 however low the window is.
    f.footer = std::max(r.height - 56, f.rowY + 82);
    return f;
}

void headerAndFooter(const LayoutRequest& r, const Frame& f, Placer& place) {
    const bool n = f.narrow;
    // The wide reserve of 410 covers the 344 of the switch and slider block plus control 3 with
    // its gap, which ends 6 units before that block. In the narrow form the block moves to a lower
    // row and just control 3's 60 is held back.
    const int t = n ? f.iw - 60 : f.iw - 410;
    place.put(1, f.m, 12, std::max(1, t), 26);
    place.put(3, f.m + t + 8, 16, 52, 20);
    place.put(2, f.m, 42, n ? std::max(1, f.iw) : std::max(1, f.iw - 380), 22);
    // The master switch holds its indicator and "总调色 · 启用" / "总调色 · 暂停" on one line; the
    // global strength slider starts after it.
    const int x10 = n ? f.m : f.R - 344;
    const int w10 = 130;
    const int x11 = x10 + w10 + 10;
    place.put(10, x10, n ? 68 : 28, w10, 32);
    place.put(1011, x11, n ? 68 : 12, std::max(1, f.R - x11), 20);
    const int y11 = n ? 94 : 36;
    // Same offsets from the right edge as in sliderRow: 80 for the track's end, 72 for the box, 20
    // for the step buttons. The row is placed by hand because its caption and track sit at
    // different heights in the two forms.
    place.put(11, x11, y11, std::max(1, f.R - x11 - 80), 28);
    place.put(2011, f.R - 72, y11, 52, 28);
    place.put(3011, f.R - 20, y11, 20, 14);
    place.put(4011, f.R - 20, y11 + 14, 20, 14);
    const int y37 = n ? 132 : 76;
    // The content width less one gap of 8, split in two for the narrow form. An odd unit goes to
    // control 37: iw = 401 leaves 393, so 37 gets 197 and 12 gets 196.
    const int half = f.iw - 8;
    place.put(37, f.m, y37, n ? std::max(1, half - half / 2) : std::max(1, f.iw - 380), 22);
    const int r12 = n ? half / 2 : 344;
    place.put(12, f.R - r12, y37, std::max(1, r12), 22);
    for (int k = 0; k < 4; ++k)
        place.put(33 + k, f.m + k * (f.q + 8), f.rowY, std::max(1, f.q), 30);
    for (int k = 0; k < 4; ++k)
        place.put(500 + k, f.m + k * (std::max(1, f.q) + 8), f.rowY + 38, std::max(1, f.q), 32);
    const int b = r.width < 600 ? 76 : 100;
    // The floor of 17 keeps the text at least 1 wide after 16 is taken off.
    place.put(29, f.m, f.footer + 6, std::max(17, f.iw - 2 * b) - 16, 18);
    place.put(31, f.R - 2 * b - 8, f.footer + 12, b, 30);
}

// Places three groups of toggle, sliders and reset, side by side or stacked when narrow, and
// returns the content height. Side by side, the middle group's two sliders make it the deepest:
// its reset stands at 218, control 90 at 276, and the result is 360. Stacked, the resets stand at
// 158, 376 and 534 and the result is 676.
int basicCorrection(const Frame& f, Placer& place) {
    place.put(72, f.m, 16, f.iw, 28);
    const int cwd = f.narrow ? f.iw : (f.iw - 32) / 3;
    const int step = (f.iw - 32) / 3 + 16;
    struct Group {
        int toggle;
        std::vector<int> sliders;
        int reset;
    };
    const Group groups[] = {{80, {81}, 82}, {83, {84, 85}, 86}, {87, {88}, 89}};
    int lastReset = 0;
    int lowestEnd = 58;
    for (int k = 0; k < 3; ++k) {
        const int x = f.narrow ? f.m : f.m + k * step;
        // A stacked group starts 58 below the previous reset's top: 30 for the button and 28 of
        // space. Columns all start at 58.
        int y = f.narrow && k > 0 ? lastReset + 58 : 58;
        place.put(groups[k].toggle, x, y, std::max(1, cwd), 32);
        y += 40;
        for (const int slider : groups[k].sliders)
            place.sliderRow(slider, x, cwd, 0, y);
        place.put(groups[k].reset, x, y, std::max(1, cwd), 30);
        lastReset = y;
        // The 42 here and the 16 added after the loop make the same 58 that the stacked form uses,
        // measured from the deepest column.
        lowestEnd = std::max(lowestEnd, y + 42);
    }
    const int y = f.narrow ? lastReset + 58 : lowestEnd + 16;
    place.put(90, f.m, y, f.iw, 72);
    return y + 84;
}

// Centres a column of at most 680 and returns the content height: 230 with no style selected, 394
// with one.
int whiteStyle(const LayoutRequest& r, const Frame& f, Placer& place) {
    const int c = std::min(680, f.iw);
    const int x0 = f.m + (f.iw - c) / 2;
    const int q2 = (c - 24) / 4;
    place.put(91, x0, 16, c, 28);
    for (int k = 0; k < 4; ++k)
        place.put(400 + k, x0 + k * (q2 + 8), 56, std::max(1, q2), 34);
    place.put(92, x0, 102, c, 32);
    int y = 146;
    // Without a selected style, 100 to 102 get no placement at all, and control 103 moves up into
    // their space.
    if (r.styleSelected) {
        place.sliderRow(100, x0, c, 0, y);
        place.sliderRow(101, x0, c, 0, y);
        place.put(102, x0, y, c, 32);
        y += 44;
    }
    place.put(103, x0, y, c, 72);
    return y + 84;
}

// Returns the content height, which grows with the scheme text; the text box is at least 120 high.
// Below a width of 560 controls 111 and 112 stack, which pushes the rest down by 40.
int customerSchemes(const LayoutRequest& r, const Frame& f, Placer& place) {
    place.put(110, f.m, 16, f.iw, 28);
    int y = 0;
    if (r.width < 560) {
        place.put(111, f.m, 56, f.iw, 32);
        place.put(112, f.m, 96, f.iw, 32);
        y = 140;
    } else {
        place.put(111, f.m, 56, std::max(161, f.W - 2 * f.m) - 160, 32);
        place.put(112, f.R - 152, 56, 152, 32);
        y = 100;
    }
    place.put(113, f.m, y, f.iw, 32);
    y += 44;
    const int h = (f.iw - 8) / 2;
    place.put(114, f.m, y, std::max(1, h), 32);
    place.put(118, f.m + 8 + h, y, std::max(1, h), 32);
    y += 44;
    place.put(115, f.m, y, std::max(1, h), 32);
    place.put(116, f.m + 8 + h, y, std::max(1, h), 32);
    y += 44;
    const int textHeight = std::max(120, r.schemeTextHeight);
    place.put(117, f.m, y, f.iw, textHeight);
    return y + textHeight + 16;
}

// Inside a pane a running y starts at 12; a control "at y" stands at body y 10 + y.
constexpr int kPaneTop = 10;

void colourBands(const LayoutRequest& r, const Frame& f, int bodyHeight, Geometry& geometry, Placer& place) {
    const bool wide = r.width >= 1000;
    // What is left for the panes after outer margins and gaps of 10: four of them around three
    // panes, three around two.
    const int A = wide ? f.W - 40 : f.W - 30;
    const int p1 = std::max(1, ((wide ? 32 : 40) * A) / 100);
    const int p2 = wide ? std::max(1, (30 * A) / 100) : 0;
    // The last pane takes the remainder, so rounding leaves no gap at the right. At W = 1200, A is
    // 1160 and the panes are 371, 348 and 441 wide; the third starts at 749 and ends at 1190, 10
    // short of the edge.
    const int p3 = std::max(1, A - p1 - p2);
    const int ph = std::max(21, bodyHeight) - 20;
    const int x3 = p1 + 20 + (wide ? p2 + 10 : 0);
    const int sb = r.scrollbarWidth;

    // The picking pane.
    {
        const int c1 = std::max(1, p1 - 24 - sb);
        int y = 12;
        // y is captured by reference, so each later call uses the running value, and dy reaches
        // below it without advancing it.
        const auto at = [&](int id, int x, int dy, int width, int height) {
            place.put(id, x, kPaneTop + y + dy, width, height, 1);
        };
        at(22, 22, 0, c1, 30);
        at(20, 22, 38, c1, 30);
        y += 38;
        if (r.previewShown) {
            // "收起取色静帧（保留画面）" takes a row of its own; rotating and the source's own
            // orientation share the next.
            at(26, 22, 38, c1, 30);
            y += 38;
            const int t = std::max(1, (c1 - 6) / 2);
            at(27, 22, 38, t, 30);
            y += 38;
            // Shares the row of control 27, since y has already moved down by 38, and takes the
            // odd unit when the width does not halve evenly.
            at(28, t + 28, 0, std::max(1, c1 - 6 - t), 30);
            // The still gets half the pane, at most 310, once the body is 360 high, and a flat 170
            // below that. A body of 400 gives ph = 380 and a still of 190.
            const int hp = bodyHeight > 359 ? std::min(310, ph / 2) : 170;
            at(21, 22, 38, c1, hp);
            y += 38;
            at(23, 22, hp + 8, c1, 44);
            y += hp + 60;
        } else {
            at(26, 22, 38, c1, 30);
            y += 76;
        }
        if (r.customSelected) {
            at(66, 22, 0, c1, 30);
            y += 38;
            if (r.advancedShown) {
                // sliderRow works in body coordinates while y counts from the pane's top, so
                // kPaneTop is added before the rows and taken off again after them.
                int rowY = kPaneTop + y;
                for (const int slider : {67, 68, 69, 70})
                    place.sliderRow(slider, 22, std::max(84, p1 - 24 - sb), 1, rowY);
                y = rowY - kPaneTop;
            }
        }
        geometry.panes.push_back(PaneGeometry{1, 10, kPaneTop, p1, ph, y + 12});
    }

    // The swatch pane, on wide windows only.
    if (wide) {
        int y = 12;
        place.swatches(p1 + 20, kPaneTop, p2, false, sb, 2, y);
        geometry.panes.push_back(PaneGeometry{2, p1 + 20, kPaneTop, p2, ph, y + 12});
    }

    // The target pane, holding the swatches in compact form on narrower windows.
    {
        const int cx = x3 + 12;
        const int c3 = std::max(1, p3 - 24 - sb);
        int y = 12;
        // The swatches advance y, so the target controls below start under them.
        if (!wide)
            place.swatches(x3, kPaneTop, p3, true, sb, 3, y);
        const auto at = [&](int id, int x, int dy, int width, int height) {
            place.put(id, x, kPaneTop + y + dy, width, height, 3);
        };
        at(50, cx, 0, c3, 26);
        at(51, cx, 34, c3, 30);
        y += 34;
        at(52, cx, 38, c3, 56);
        y += 38;
        at(71, cx, 64, c3, 32);
        y += 64;
        int rowY = kPaneTop + y + 40;
        for (const int slider : {60, 61, 62})
            place.sliderRow(slider, cx, std::max(84, p3 - 24 - sb), 3, rowY);
        y = rowY - kPaneTop;
        at(63, cx, 0, c3, 34);
        const int h3 = (c3 - 8) / 2;
        at(64, cx, 42, std::max(1, h3), 32);
        y += 42;
        at(65, x3 + h3 + 20, 0, std::max(9, c3 - h3) - 8, 32);
        y += 44;
        geometry.panes.push_back(PaneGeometry{3, x3, kPaneTop, p3, ph, y + 12});
    }
}

} // namespace

// Strips the thousands that sliderRow's numbering adds, so a slider's companions share its answer:
// 4011 becomes 11 and is fixed, 2060 becomes 60 and is not. Each block is tested against the
// original id, so at most one applies.
bool fixedControl(int id) {
    int base = id;
    for (const int block : {4000, 3000, 2000, 1000})
        if (id >= block && id < block + 1000)
            base = id - block;
    return (base >= 1 && base <= 3) || base == 10 || base == 11 || base == 12 || base == 29 || base == 31 ||
           (base >= 33 && base <= 37) || (base >= 500 && base <= 503);
}

Geometry layout(const LayoutRequest& request) {
    const Frame f = frameOf(request);
    Geometry geometry;
    geometry.placements.reserve(128);
    Placer place(geometry);
    headerAndFooter(request, f, place);
    const int bodyTop = f.rowY + 80;
    geometry.body = Rect{0, bodyTop, f.W, std::max(1, f.footer - bodyTop)};
    switch (request.page) {
    case 0:
        colourBands(request, f, geometry.body.height, geometry, place);
        // The body has nothing to scroll on this page; each pane carries its own content height
        // instead.
        geometry.contentHeight = geometry.body.height;
        break;
    case 1:
        geometry.contentHeight = basicCorrection(f, place);
        break;
    case 2:
        geometry.contentHeight = whiteStyle(request, f, place);
        break;
    default:
        geometry.contentHeight = customerSchemes(request, f, place);
        break;
    }
    return geometry;
}

// Takes the first matching placement as the row and counts those sharing its y. On a page without
// swatches nothing matches and the result is 1.
int swatchColumns(const Geometry& geometry, int id) {
    const bool bands = id < 300;
    const int first = bands ? 200 : 300;
    const int last = bands ? 215 : 303;
    const Placement* row = nullptr;
    int count = 0;
    for (const Placement& p : geometry.placements) {
        if (p.id < first || p.id > last)
            continue;
        if (!row)
            row = &p;
        if (p.y == row->y)
            ++count;
    }
    return count < 2 ? 1 : count;
}

// style must be 0 to 3, as it indexes names and seen. Choosing 0 sets the mode and touches no
// strength.
void selectStyle(Model& model, int style, std::array<bool, 3>& seen) {
    model.set("look_mode", style);
    if (style <= 0)
        return;
    static const char* const names[] = {"warm", "cool", "pink"};
    bool& styleSeen = seen[std::size_t(style - 1)];
    if (styleSeen)
        return;
    const std::string key = std::string(names[style - 1]) + "_strength";
    // A strength that is already set also marks the style as seen, so setting it to 0 later and
    // choosing the style again leaves it at 0.
    if (model.values.at(key) != 0) {
        styleSeen = true;
        return;
    }
    model.set(key, 30);
    styleSeen = true;
}

} // namespace orvane::panelui
