#pragma once
// A filter's session as its native colour panel sees it, and the opening of that panel.

#include "native_panel/panel_subject.h"

#include <memory>

namespace orvane {

class Session;

// Null session gives an empty subject.
panelui::PanelSubject nativePanelSubjectOf(const std::shared_ptr<Session>& session);

// True when the session's panel is now shown (an existing one is raised); false for an empty or
// dead session. OBS's UI thread only; throws std::runtime_error with the user's text.
bool openPanel(const std::shared_ptr<Session>& session);

} // namespace orvane
