#pragma once
// The open native panels, for the module and for tests that drive a panel: find the panel of a
// session, count the open ones, and replace the file chooser of the scheme page.

#include "native_panel/panel.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane::panelui {

std::shared_ptr<Panel> openedPanel(const Session* session);
std::size_t openPanelCount();

// Chooses a scheme file to import (false) or a new file to export to (true); empty when
// cancelled. Unset, the scheme page uses Qt's file dialogs. Returns the previous chooser.
using FileChooser = std::function<std::string(bool exportFile)>;
FileChooser setFileChooser(FileChooser chooser);

// The registry's own lists (panels.cpp).
void registerPanel(const std::shared_ptr<Panel>& panel);
void forgetPanel(const Panel* panel);

} // namespace orvane::panelui
