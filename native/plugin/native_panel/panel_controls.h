#pragma once
// Every control of the native colour panel: its id, kind, first label and the setting it edits,
// in the order the panel creates them; the id arithmetic of slider groups; the font of each id.

#include <string>
#include <vector>

namespace orvane::panelui {

enum class ControlType : int {
    Text = 0,
    Button = 1,
    Edit = 2,
    Combo = 3,
    Swatch = 4,
    Slider = 5,
    Preview = 6,
    Strip = 7
};

struct ControlEntry {
    int id = 0;
    ControlType type = ControlType::Text;
    std::string label; // UTF-8
    std::string key;   // empty: fixed control, or a key bound later from the target or style
    double min = 0;
    double max = 100;
    int axis = -1; // -1 fixed key; 0 hue, 1 saturation, 2 lightness of the selected target
};

// The 160 controls in creation order; a slider group is caption, track, number box, up, down.
const std::vector<ControlEntry>& controlTable();

// The id without a slider group's offset (1000 caption, 2000 number box, 3000 up, 4000 down).
int baseId(int id);
// Header controls sit on the top-level window and never scroll.
bool headerControl(int id);

enum class FontRole : int { Normal = 0, Small = 1, Section = 2, Title = 3 };
FontRole fontFor(int id);
// Design size in panel units and weight (400 or 500) of a font role.
int fontSize(FontRole role);
int fontWeight(FontRole role);

// A design length at a DPI: lround(dpi × n / 96).
int scaled(unsigned dpi, double n);

} // namespace orvane::panelui
