#pragma once
// The native colour panel's entry points: open the panel of a filter's session on OBS's UI
// thread, close every open panel, and shut the panel machinery down at module unload.

#include <memory>

namespace orvane {

class Session;

// True when a panel of the session is now shown (an existing one is raised); false for an empty
// or dead session. OBS's UI thread only; throws std::runtime_error with the user's text.
bool openPanel(const std::shared_ptr<Session>& session);
// Both never throw and return at once when no panel was ever opened.
void closePanels() noexcept;
void shutdownPanels() noexcept;

} // namespace orvane
