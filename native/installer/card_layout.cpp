// The installer window's card layout, scrolling, focus repair and frame hit test.
#include "installer/card_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace installer_ui {
namespace {

// Widths at 96 DPI; the layout compares them with the client width brought back to 96 DPI and
// turns them into device pixels only through scaled().
constexpr int kMinCard = 280, kMaxCard = 560;
constexpr size_t kCaptionChars = 1023, kDetailsChars = 63, kLabelChars = 159;

bool contains(const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Collects the placements and the tab list while the steps run.
struct Builder {
    const LayoutInput& in;
    const TextMeasure& measure;
    Layout out;

    // Each length is rounded on its own, so a sum of scaled parts can differ from the scaled sum:
    // at 144 DPI S(1) + S(1) is 4 while S(2) is 3.
    int S(int n) const { return scaled(n, in.dpi); }

    // Places a control at content coordinates, moved by the scroll offsets; a missing control is
    // left alone.
    void place(int id, int x, int y, int width, int height, std::optional<TextStyle> style = std::nullopt) {
        // The test has to come before controls[id], since operator[] on the map would create an
        // entry for a control that does not exist.
        if (!measure.exists(id))
            return;
        Placement& p = out.controls[id];
        p.shown = true;
        p.moved = true;
        // The scroll offsets are applied here and nowhere else in the layout. The shadows, the
        // amber box and the dots keep content coordinates, so whoever paints them has to subtract
        // the offsets.
        p.rect = {x - in.scrollX, y - in.scrollY, x - in.scrollX + width, y - in.scrollY + height};
        p.style = style;
    }
    // Changes only the visibility. A control that was placed before keeps its rectangle, and one
    // that was not keeps moved == false, so hiding it leaves its old position alone.
    void show(int id, bool shown) {
        if (!measure.exists(id))
            return;
        out.controls[id].shown = shown;
    }
};

} // namespace

int mulDiv(int number, int numerator, int denominator) {
    if (denominator <= 0)
        return 0;
    const int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t quotient = product / denominator;
    // The remainder carries the product's sign, so its absolute value decides the rounding and the
    // sign its direction: -3 * 1 / 2 truncates to -1 with remainder -1, and becomes -2.
    if (2 * std::llabs(product % denominator) >= denominator)
        quotient += product < 0 ? -1 : 1;
    return static_cast<int>(quotient);
}

int scaled(int n, int dpi) {
    return mulDiv(n, dpi, 96);
}

// At 96 DPI a label 120 wide gives 176, while one 100 wide would give 156 and is raised to 168. A
// missing control counts as an empty label.
int pillWidth(const TextMeasure& measure, int id, int dpi) {
    const std::string label = measure.exists(id) ? measure.text(id, kLabelChars) : std::string();
    return std::max(scaled(168, dpi), measure.width(Font::buttonFont, label) + scaled(56, dpi));
}

// The column comes first because the later steps derive their positions from it. Steps 5 to 7
// append to the tab list in visual order, and step 8 shows its buttons by looking them up there,
// so it must run after them and before the list is moved out.
Layout layout(const LayoutInput& in, const TextMeasure& measure) {
    Builder b{in, measure, {}};
    Layout& out = b.out;
    const View& v = in.view;
    auto S = [&](int n) { return b.S(n); };

    // 1. The column.
    const int logicalWidth = mulDiv(in.clientWidth, 96, in.dpi);
    // At 96 DPI a client 600 wide gives a card of 560 at x 20; a client 400 wide gives a card of
    // 400 at x 0.
    out.cardWidth = std::min(std::max(logicalWidth, kMinCard), kMaxCard);
    out.cardX = (logicalWidth - out.cardWidth) / 2;
    const int cardX = out.cardX;
    const int inner = out.cardWidth - 64;
    // The column sits centred between side margins of 32. With a card of 560, inner is 496, col
    // 404, colL 78 and colR 482, all relative to the card's left edge.
    const int col = std::min(inner, 404);
    const int colL = (inner - col) / 2 + 32;
    const int colR = colL + col;

    // 2. The caption buttons.
    const int right = in.clientWidth - S(16);
    b.place(control::closeWindow, right - S(30), S(11), S(30), S(30));
    b.place(control::minimise, right - S(62), S(11), S(30), S(30));
    out.captionSepX = right - S(67);
    b.place(control::menu, right - S(102), S(11), S(30), S(30));

    // 3. The target card.
    b.place(control::card, S(cardX + colL), S(246), S(col), S(60));
    out.cardShadow = {S(cardX + colL), S(246), S(cardX + colR), S(306)};

    // 4. Controls the design never shows.
    for (int id : {control::choose, control::statusEdit, control::list, control::uninstall})
        b.show(id, false);

    // 5. The status area.
    std::vector<int> tabs{control::menu, control::card};
    // In these phases the status line and the caption share one row above the bar. The caption
    // gets t - t / 2, so an odd width loses no unit: 217 splits into 108 and 109.
    if (v.phase == 1 || v.phase == 2) {
        const int t = std::min(inner, 300);
        const int off = (inner - t) / 2 + 32;
        b.place(control::statusLine, S(cardX + off), S(328), S(t / 2), S(18),
                TextStyle{Align::left, true, Font::fineFont});
        b.place(control::caption, S(cardX + off + t / 2), S(328), S(t - t / 2), S(18),
                TextStyle{Align::right, true, Font::fineFont});
        b.place(control::progress, S(cardX + off), S(352), S(t), S(4));
    } else {
        const int t = std::min(inner, 360);
        b.place(control::statusLine, S(cardX + 32 + (inner - t) / 2), S(202), S(t), S(40),
                TextStyle{Align::centre, false, Font::leadFont});
        b.show(control::progress, false);
        // The sizes depend on each other in this order: the link's width leaves the text's width,
        // that gives the wrapped height, and that gives the box. With cardX 20, colL 78, colR 482
        // and a link of 66 at 96 DPI, the text runs from 128 to 414, and the link starts at 422.
        if (v.notice) {
            const std::string caption = measure.text(control::caption, kCaptionChars);
            const std::string details = measure.text(control::details, kDetailsChars);
            const int linkW = measure.width(Font::linkFont, details) + S(6);
            const int textL = S(cardX + colL + 30);
            // The lower bound of 1 keeps the wrap width positive when the link takes up the whole
            // row.
            const int textW = std::max(1, S(cardX + colR - 14) - (linkW + S(8) + textL));
            const int lineH = std::max(S(18), measure.wrappedHeight(Font::linkFont, caption, textW));
            out.amberBox = {S(cardX + colL), S(316), S(cardX + colR), S(316) + S(22) + lineH};
            b.place(control::caption, textL, S(327), textW, lineH, TextStyle{Align::left, false, Font::linkFont});
            b.place(control::details, out.amberBox.right - S(14) - linkW, S(327) - S(1), linkW, S(20));
            tabs.push_back(control::details);
        } else if (v.showCaption) {
            b.place(control::caption, S(cardX + colL), S(316), S(col), S(36),
                    TextStyle{Align::centre, false, Font::linkFont});
        } else {
            b.show(control::caption, false);
        }
    }

    // 6. The pill buttons: the secondary one on the left.
    std::vector<int> pills;
    for (int id : {v.secondary, v.primary})
        if (id != 0)
            pills.push_back(id);
    if (!pills.empty()) {
        std::vector<int> widths;
        // The size is at least 1 here; for an empty list the unsigned size() - 1 would wrap
        // around.
        int total = S(10) * static_cast<int>(pills.size() - 1);
        for (int id : pills) {
            widths.push_back(pillWidth(measure, id, in.dpi));
            total += widths.back();
        }
        int x = S(cardX) + (S(out.cardWidth) - total) / 2;
        for (size_t i = 0; i < pills.size(); ++i) {
            b.place(pills[i], x, S(390), widths[i], S(44));
            tabs.push_back(pills[i]);
            // Only the primary pill casts a shadow; without one the rectangle stays empty.
            if (pills[i] == v.primary)
                out.pillShadow = {x, S(390), x + widths[i], S(434)};
            x += widths[i] + S(10);
        }
    }

    // 7. The footer links, with a dot between two of them.
    out.dotY = S(457);
    if (!v.links.empty()) {
        const int gap = S(23);
        const size_t n = v.links.size();
        std::vector<int> widths;
        int total = 0;
        for (int id : v.links) {
            widths.push_back(measure.width(Font::linkFont, measure.exists(id) ? measure.text(id, kLabelChars) : "") +
                             S(4));
            total += widths.back();
        }
        // The count is cast to int because 1 - n in size_t would wrap. At 96 DPI, with cardX 20,
        // card width 560 and links of 60 and 80, x is 218, the dot 289 and the second link 301.
        int x = S(cardX) + ((1 - static_cast<int>(n)) * gap + S(out.cardWidth) - total) / 2;
        for (size_t i = 0; i < n; ++i) {
            b.place(v.links[i], x, S(444), widths[i], S(26));
            tabs.push_back(v.links[i]);
            if (i + 1 < n)
                out.dotX.push_back(x + widths[i] + gap / 2);
            x += widths[i] + gap;
        }
    }

    // 8. Buttons that only show when the view lists them.
    for (int id : {control::install, control::close, control::rescan, control::exportDiagnostics, control::details})
        b.show(id, contains(tabs, id));

    // 9. The tab order.
    out.tabOrder = std::move(tabs);
    return out;
}

// A notice asks for a layout even when the records are equal, because its box follows the measured
// caption and details texts, which layout() reads through TextMeasure and not from the view.
bool needsLayout(const View& current, const View& next) {
    return !(current == next) || next.notice;
}

int focusAfterLayout(bool focusedUsable, const FocusCandidate& primary, const FocusCandidate& secondary,
                     const FocusCandidate& menu) {
    if (focusedUsable)
        return 0;
    for (const FocusCandidate* c : {&primary, &secondary, &menu})
        if (c->id != 0 && c->visibleAndEnabled)
            return c->id;
    return 0;
}

// The maximum is itself a valid position, hence the + 1: maximum 487 with page 400 allows 0 to 88.
// A page of 0 counts as 1, and a page larger than the range leaves only 0.
int clampScroll(const ScrollBar& bar, int requested) {
    const int highest = std::max(0, bar.maximum - std::max(bar.page, 1) + 1);
    return std::clamp(requested, 0, highest);
}

// The cases may aim outside the range, as 7 does with the bare maximum; clampScroll() at the end
// brings the target back. An unknown code returns before that, with the position untouched.
int scrollTarget(const ScrollBar& bar, unsigned code, int dpi) {
    int target = bar.position;
    switch (code) {
    case 0:
        target = bar.position - scaled(32, dpi);
        break;
    case 1:
        target = bar.position + scaled(32, dpi);
        break;
    case 2:
        target = bar.position - bar.page;
        break;
    case 3:
        target = bar.position + bar.page;
        break;
    case 4:
    case 5:
        target = bar.track;
        break;
    case 6:
        target = 0;
        break;
    case 7:
        target = bar.maximum;
        break;
    default:
        return bar.position;
    }
    return clampScroll(bar, target);
}

// The rectangle is already scrolled, so its overshoot is the distance to add: with a client height
// of 400 and y at 0, a child from 390 to 434 gives y 34. The result is not clamped here.
ScrollPair focusScroll(const Rect& child, int clientWidth, int clientHeight, ScrollPair current) {
    ScrollPair next = current;
    if (child.left < 0)
        next.x = current.x + child.left;
    else if (child.right > clientWidth)
        next.x = current.x + child.right - clientWidth;
    if (child.top < 0)
        next.y = current.y + child.top;
    else if (child.bottom > clientHeight)
        next.y = current.y + child.bottom - clientHeight;
    return next;
}

Hit hitTest(int x, int y, int clientWidth, bool maximised, int dpi) {
    // The resize strip overlaps the caption band, so it has to be tested first. At 96 DPI y 3 is a
    // resize edge and y 20 the caption; a maximised window has no strip, and y 3 is caption too.
    if (!maximised && y >= 0 && y < scaled(5, dpi)) {
        if (x < scaled(12, dpi))
            return Hit::topLeft;
        return x < clientWidth - scaled(12, dpi) ? Hit::top : Hit::topRight;
    }
    if (y < 0 || y >= scaled(48, dpi))
        return Hit::client;
    return Hit::caption;
}

} // namespace installer_ui
