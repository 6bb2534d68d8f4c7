#pragma once
// A filter's session as its web panel sees it.

#include "panel/panel_subject.h"

#include <memory>

namespace orvane {

class Session;

// Null session gives an empty subject.
PanelSubject panelSubjectOf(const std::shared_ptr<Session>& session);

} // namespace orvane
