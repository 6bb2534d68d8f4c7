#pragma once
// Where the installer window's controls go: one centred card column of fixed design height that
// scrolls when the window is smaller. Pure functions of the client size, the DPI, the view record
// and the scroll offsets; text is measured through a small interface so that the window measures
// with its real fonts and the tests with a table.

#include "installer/view_state.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace installer_ui {

// number * numerator / denominator in 64 bits, rounded to nearest (halves away from zero); 0 for a
// denominator that is not positive.
int mulDiv(int number, int numerator, int denominator);
// A length at 96 DPI scaled to `dpi`.
int scaled(int n, int dpi);

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

enum class Font { body, small, emphasis, heroFont, leadFont, fineFont, linkFont, cardFont, markFont, buttonFont };
enum class Align { left, centre, right };

// The main window's child controls by id.
namespace control {
constexpr int choose = 10, install = 11, statusEdit = 12, close = 13, list = 14, rescan = 15, uninstall = 16,
              exportDiagnostics = 18, details = 19, card = 20, statusLine = 23, menu = 24, progress = 25, caption = 26,
              minimise = 27, closeWindow = 28;
}

// The design height of the card column; the vertical scroll range is 0 .. scaled(488) - 1.
constexpr int kDesignHeight = 488;

// What the layout needs to know of the controls that exist: their texts and measurements.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual bool exists(int id) const = 0;
    // The control's text, at most `maxChars` characters of it; empty for a missing control.
    virtual std::string text(int id, size_t maxChars) const = 0;
    virtual int width(Font font, const std::string& text) const = 0;
    // The height of `text` word-wrapped at `width`.
    virtual int wrappedHeight(Font font, const std::string& text, int width) const = 0;
};

struct TextStyle {
    Align align = Align::left;
    bool ellipsis = false;
    Font font = Font::body;
    bool operator==(const TextStyle&) const = default;
};

// One control's place in client coordinates (already moved by the scroll offsets), or hidden.
struct Placement {
    bool shown = false;
    Rect rect;                      // meaningful when shown and moved
    bool moved = false;             // false: the layout leaves position and size alone
    std::optional<TextStyle> style; // the status line and progress caption only
    bool operator==(const Placement&) const = default;
};

struct LayoutInput {
    int clientWidth = 0, clientHeight = 0;
    int dpi = 96;
    View view;
    int scrollX = 0, scrollY = 0;
};

struct Layout {
    int cardWidth = 0, cardX = 0;          // logical
    int captionSepX = -1;                  // device, not scrolled; negative: none
    Rect cardShadow, pillShadow, amberBox; // device, not scrolled
    std::vector<int> dotX;                 // device, not scrolled
    int dotY = 0;
    std::map<int, Placement> controls; // every control the layout moves, shows or hides
    std::vector<int> tabOrder;         // first on top
};

Layout layout(const LayoutInput& in, const TextMeasure& measure);

// A pill button's width: its text in the button font plus padding, at least 168 at 96 DPI.
int pillWidth(const TextMeasure& measure, int id, int dpi);

// Whether a new view record needs a full layout, or only the status line, caption and bar.
bool needsLayout(const View& current, const View& next);

// The control that takes the focus after a layout when the focused one became hidden or
// disabled: the primary pill, else the secondary one, else the menu button, each only when
// visible and enabled; 0 leaves the focus where it is.
struct FocusCandidate {
    int id = 0;
    bool visibleAndEnabled = false;
};
int focusAfterLayout(bool focusedUsable, const FocusCandidate& primary, const FocusCandidate& secondary,
                     const FocusCandidate& menu);

// One scroll request. `code` is the scroll-bar request: 0 line up, 1 line down, 2 page up, 3 page
// down, 4 thumb position, 5 thumb track, 6 top, 7 bottom; anything above 7 changes nothing.
struct ScrollBar {
    int position = 0, track = 0, page = 0, maximum = 0;
};
int scrollTarget(const ScrollBar& bar, unsigned code, int dpi);
// What the system keeps of a requested position: within 0 .. maximum - page + 1.
int clampScroll(const ScrollBar& bar, int requested);

// The scroll positions that bring the focused child's client rectangle into view.
struct ScrollPair {
    int x = 0, y = 0;
    bool operator==(const ScrollPair&) const = default;
};
ScrollPair focusScroll(const Rect& child, int clientWidth, int clientHeight, ScrollPair current);

// The custom frame's hit test for a point in client coordinates that the system called client.
enum class Hit { client, caption, top, topLeft, topRight };
Hit hitTest(int x, int y, int clientWidth, bool maximised, int dpi);

} // namespace installer_ui
