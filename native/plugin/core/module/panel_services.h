#pragma once
// The module's services for the web panel: the update-notice service and the maintenance
// program's launch with the user's messages about it. Started at module load, stopped at unload
// after the panels; neither throws.

namespace orvane {

void startPanelServices() noexcept;
void stopPanelServices() noexcept;

} // namespace orvane
