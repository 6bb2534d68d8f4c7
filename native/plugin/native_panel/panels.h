#pragma once
// The native colour panel is linked but never opened: its close and shut-down entry points
// return at once.

namespace orvane {

void closePanels() noexcept;
void shutdownPanels() noexcept;

} // namespace orvane
