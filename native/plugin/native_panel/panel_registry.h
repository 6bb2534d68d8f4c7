#pragma once
// The open native panels, for the filter core and for tests that drive a panel: open one, find the
// panel of a filter, count the open ones, and replace the file chooser of the scheme page.

#include "native_panel/panel.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace orvane::panelui {

// Opens (or raises) the panel of a filter on OBS's UI thread; false for a dead filter.
bool openPanel(const PanelSubject& subject);
// The open panel whose subject has this owner.
std::shared_ptr<Panel> openedPanel(const void* owner);
std::size_t openPanelCount();

// Chooses a scheme file to import (false) or a new file to export to (true); empty when
// cancelled. Unset, the scheme page uses Qt's file dialogs. Returns the previous chooser.
using FileChooser = std::function<std::string(bool exportFile)>;
FileChooser setFileChooser(FileChooser chooser);

// Whether the warm, cool and pink white styles were given a starting strength for the filter of
// this owner: false at first, kept while the owner lives (the first panel after it is gone starts
// afresh). UI thread only.
std::array<bool, 3>& styleFlags(const std::shared_ptr<void>& owner);

// The registry's own lists (panels.cpp).
void registerPanel(const std::shared_ptr<Panel>& panel);
void forgetPanel(const Panel* panel);

} // namespace orvane::panelui
