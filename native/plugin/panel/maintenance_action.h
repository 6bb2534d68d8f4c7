#pragma once
// The panel's part in uninstalling: the page's "maintenance.uninstall" starts the maintenance
// program (one at a time), and the dispatcher's timer turns the watch's answers into what the panel
// host does: close every panel once the user confirmed, release the watch when the program ended,
// and tell the user how it ended. The launch and the user's message boxes are the module's, set
// once at load. Panel thread only, except the setter.

#include "gates/maintenance_launch.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

// What the panel host learns from one poll of the watch.
struct MaintenanceNews {
    bool closePanels = false; // the user confirmed in the maintenance program
    std::string message;      // for the user; empty when there is nothing to say
    bool warning = false;     // the message reports a failure
};
inline constexpr const char* kMaintenanceCaption = "Orvane · 维护状态";

// What the module lends the panel host for uninstalling.
struct MaintenanceServices {
    // Starts the maintenance program for the OBS folder (the folder that holds "bin").
    std::function<orvane_maintenance::LaunchResult(const std::filesystem::path& obsRoot)> launch;
    // Shows a message to the user without blocking the caller.
    std::function<void(const MaintenanceNews& news)> tell;
};
// Module load sets them, unload clears them; any thread.
void setMaintenanceServices(MaintenanceServices services) noexcept;
MaintenanceServices maintenanceServices() noexcept;

// The panel host's watch over the maintenance program it started.
struct MaintenanceSlot {
    bool launching = false;
    std::unique_ptr<orvane_maintenance::Watch> watch;
    // A started program waits for confirmation, still runs, or handed its work over and waits for
    // OBS to exit: no second launch, and no panel opens.
    bool pending() const { return launching || (watch && watch->awaiting()); }
};

// "maintenance.uninstall": launches from the OBS folder obsRoot() names and keeps the watch;
// returns the reply's message. Throws std::runtime_error with a user text.
std::string startUninstall(MaintenanceSlot& slot, const MaintenanceServices& services,
                           const std::function<std::string()>& obsRoot);

// One dispatcher tick: polls the watch, releases it when its program ended for good and says
// what the panel host has to do.
MaintenanceNews pollMaintenance(MaintenanceSlot& slot);

} // namespace orvane
