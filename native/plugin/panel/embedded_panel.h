#pragma once
// The embedded web panel as the filter core sees it: pre-warm, open, close and shut down the
// panels, and run short tasks synchronously on OBS's UI thread. One panel thread owns every panel;
// each panel's window and page live in a browser process of the plug-in's own
// (orvane-panel-view) that talks to the panel thread over a private socket. The entry points
// run on OBS's UI thread; none of them throws.

#include "panel/panel_subject.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvane {

// Builds the panel of a live filter hidden, without waiting.
void prewarmEmbeddedPanel(const PanelSubject& subject) noexcept;
// Shows the filter's panel, creating it if needed, without waiting for the panel thread; true when
// the open is on its way (it opens the panel or brings it to the front as soon as that thread is free).
bool openEmbeddedPanel(const PanelSubject& subject) noexcept;
// Asks every panel to close; returns at once.
void closeEmbeddedPanels() noexcept;
// Stops the panels for good and waits (at most 2.5 s) for the panel thread.
void shutdownEmbeddedPanels() noexcept;
// Runs fn(arg) synchronously on OBS's UI thread; false, without running it, when the panels are
// stopping or OBS has no UI task queue.
bool runEmbeddedFrontendTask(void (*fn)(void*), void* arg);
// True once shutdownEmbeddedPanels ran (later pre-warm and open requests are refused).
bool embeddedPanelsStopping() noexcept;

// What the panel thread holds for one filter, read on that thread (for diagnostics and tests).
struct EmbeddedPanelFacts {
    bool shown = false;         // the window was last shown (not hidden)
    bool pageStarted = false;   // the browser made the view and is loading the page
    bool closeForReal = false;  // closing destroys the panel instead of hiding it
    std::string statusText;     // shown instead of the page while not empty
    pid_t viewPid = -1;         // the browser process
    uint64_t repliesPosted = 0; // messages sent to the page (replies and pushes)
    uint64_t lastRequestId = 0; // the page's last accepted request
};
// The facts of the panel whose subject owner is `owner`; nothing when it has no panel or the
// panel thread does not answer within a second.
std::optional<EmbeddedPanelFacts> embeddedPanelFacts(const void* owner) noexcept;
// Panels registered and browser processes still ending.
std::pair<size_t, size_t> embeddedPanelCounts() noexcept;

} // namespace orvane
