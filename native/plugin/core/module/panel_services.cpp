// Binds the panel's notice service and maintenance launch to the module.
#include "core/module/panel_services.h"

#include "core/ui/dialog.h"
#include "gates/maintenance_launch.h"
#include "gates/notice_service.h"
#include "panel/maintenance_action.h"

namespace orvane {
namespace {

MaintenanceServices moduleMaintenanceServices() {
    MaintenanceServices services;
    services.launch = [](const std::filesystem::path& obsRoot) {
        return orvane_maintenance::launch(obsRoot, static_cast<uint32_t>(orvane_maintenance::Action::uninstall),
                                          orvane_maintenance::currentLaunchHost());
    };
    services.tell = [](const MaintenanceNews& news) {
        orvane_dialog::post(news.message, kMaintenanceCaption,
                            news.warning ? orvane_dialog::kIconWarning : orvane_dialog::kIconInformation);
    };
    return services;
}

} // namespace

void startPanelServices() noexcept {
    ov::account::startNoticeService();
    try {
        setMaintenanceServices(moduleMaintenanceServices());
    } catch (...) {
        // Without the services the panel answers an uninstall request that it is not available.
    }
}

void stopPanelServices() noexcept {
    setMaintenanceServices({});
    ov::account::stopNoticeService();
}

} // namespace orvane
