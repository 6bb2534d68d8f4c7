#pragma once
// A message box from a property button: owned by OBS's main window when it exists.

#include <cstdint>
#include <string>

namespace orvane {

int uiBox(const std::string& text, const std::string& caption, uint32_t flags);

} // namespace orvane
