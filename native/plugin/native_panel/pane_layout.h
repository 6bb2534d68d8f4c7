#pragma once
// Where every control of the native colour panel stands, from the window's size, the page and
// four open/closed flags: one pure function, the same request always giving the same geometry.
// Lengths are panel units (pixels at 96 DPI); the panel scales them to the window's DPI. Header
// and footer controls are in window coordinates, body controls relative to the body's top-left
// corner before scrolling. Tiny windows give degenerate rectangles, never a failure.

#include "studio/settings/model.h"

#include <array>
#include <vector>

namespace orvane::panelui {

struct LayoutRequest {
    int width = 1;  // client width, less the scrollbar on every page but the colour bands
    int height = 0; // client height
    int page = 0;   // 0 colour bands, 1 basic correction, 2 white style, 3 (or anything else) schemes
    bool customSelected = false;
    bool advancedShown = false;
    bool previewShown = false;
    bool styleSelected = false;
    int schemeTextHeight = 120;
    int scrollbarWidth = 17;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// 0: header, footer or the single body of pages 1 to 3; 1 picking, 2 swatch, 3 target pane.
using Pane = int;

struct Placement {
    int id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool fixed = false; // header and footer: does not scroll with the body
    Pane pane = 0;
};

struct PaneGeometry {
    Pane pane = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int contentHeight = 0;
};

struct Geometry {
    Rect body;
    int contentHeight = 0;
    std::vector<Placement> placements;
    std::vector<PaneGeometry> panes; // only on the colour-band page
};

Geometry layout(const LayoutRequest& request);
// Whether a control stays put while the body scrolls (header, footer and slider 11's companions).
bool fixedControl(int id);
// How many band swatches (id < 300) or slot swatches share a grid row; at least 1.
int swatchColumns(const Geometry& geometry, int id);
// Chooses white style 0..3; the first choice of a style whose strength is 0 sets it to 30.
void selectStyle(Model& model, int style, std::array<bool, 3>& seen);

} // namespace orvane::panelui
