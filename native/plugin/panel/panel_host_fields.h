#pragma once
// What the panel adds to the bridge's snapshot before the page gets it (source identity, window,
// live state, backdrop, face beauty, render notice, schemes, installation, render outcome), the
// snapshot reply of a request, the "appearance" push, the still frame message and the scheme list.
// Panel thread only.

#include "panel/panel_record.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace orvane {

// Steady-clock nanoseconds, the time base of the status pushes.
uint64_t panelClockNs();

// The snapshot completed with the panel's host fields. The source identity's failure (source
// gone) passes to the caller.
nlohmann::json enrichSnapshot(Panel& panel, nlohmann::json snapshot);
// Re-reads the filter, completes the snapshot with schemeNameApplied and posts it. When the host
// fields cannot be made, the bare snapshot is posted, so a request still gets its one reply.
void postSnapshot(Panel& panel, uint64_t id, const std::string& message, const std::string& status,
                  bool schemeNameApplied = false);
// The "appearance" push of the panel's glass level and backdrop.
nlohmann::json appearancePush(const Panel& panel);
// The system's visual settings changed (theme, palette, contrast): the backdrop is decided again
// while it is in use, and the page is told.
void systemAppearanceChanged(Panel& panel);
// Posts the bridge's still frame, turned as the page asked; nothing when there is none.
void postFrame(Panel& panel);
// Re-reads the scheme folder into the panel's list.
void listSchemes(Panel& panel);

} // namespace orvane
