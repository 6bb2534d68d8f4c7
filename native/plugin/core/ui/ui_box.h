#pragma once
// A message box from a property button: over the window the button is in (OBS's main window when
// that is not known), and modal to that window alone.

#include <cstdint>
#include <string>

namespace orvane {

int uiBox(const std::string& text, const std::string& caption, uint32_t flags);

} // namespace orvane
