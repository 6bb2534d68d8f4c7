#pragma once
// The page's file actions that go through a dialog over the panel window: importing a scheme file,
// exporting the filter's state as a protected scheme, and saving the runtime diagnostics. Each
// shows its dialog and returns; the rest runs when the answer arrives, and not at all when the
// panel closed meanwhile.

#include "panel/panel_actions.h"

#include <memory>
#include <string>

namespace orvane {

// The text a scheme save or export writes: the filter's state now under name.
std::string schemeTextOf(Panel& panel, const std::string& name);

void importSchemeByDialog(const std::shared_ptr<Panel>& panel, PanelActionHost& host, uint64_t id);
void exportSchemeByDialog(const std::shared_ptr<Panel>& panel, PanelActionHost& host, uint64_t id,
                          const std::string& name);
void exportDiagnosticsByDialog(const std::shared_ptr<Panel>& panel, PanelActionHost& host, uint64_t id);

} // namespace orvane
