#pragma once
// How much of the native panel an applied change redraws: one value's controls, every control's
// state, the style of the panel, or all of it.

namespace orvane::panelui {

enum class Refresh : int { value = 0, controls = 1, style = 2, full = 3 };

} // namespace orvane::panelui
