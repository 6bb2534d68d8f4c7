#pragma once
// The embedded web panel as the filter core sees it: pre-warm, open, close and shut down the
// panels, and run short tasks synchronously on OBS's UI thread through the panel's frontend
// dispatcher. Until the panel itself is built no panel window or dispatcher exists: open reports
// false and frontend tasks do not run.

#include <memory>

namespace orvane {

class Session;

// Builds the panel of a live session hidden (the caller has checked that the session is alive).
// Never throws.
void prewarmEmbeddedPanel(const std::shared_ptr<Session>& session) noexcept;
// Shows the session's panel; true when it was opened or brought to the front.
bool openEmbeddedPanel(const std::shared_ptr<Session>& session);
// Asks every panel to close; returns at once. Never throws.
void closeEmbeddedPanels() noexcept;
// Stops the panels for good and waits (bounded) for the panel thread. Never throws.
void shutdownEmbeddedPanels() noexcept;
// Runs fn(arg) synchronously on OBS's UI thread; false, without running it, when the dispatcher
// is missing or stopping.
bool runEmbeddedFrontendTask(void (*fn)(void*), void* arg);

// True once shutdownEmbeddedPanels ran (later pre-warm and open requests are refused).
bool embeddedPanelsStopping() noexcept;

} // namespace orvane
