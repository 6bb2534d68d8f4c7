#pragma once
// The native colour panel's module entry points: close every open panel, and shut the panel
// machinery down at module unload. Both never throw and return at once when no panel was ever
// opened. (A panel is opened from the filter core's session: core/session/session_native_panel.h.)

namespace orvane {

void closePanels() noexcept;
void shutdownPanels() noexcept;

} // namespace orvane
