// Starting the maintenance program from the panel and following it on the dispatcher's timer.
#include "panel/maintenance_action.h"

#include <mutex>
#include <stdexcept>

namespace orvane {
namespace {

std::mutex servicesMutex; // guards services
MaintenanceServices services;

// Clears the launching flag on every way out of the launch.
struct Launching {
    explicit Launching(MaintenanceSlot& slot) : slot_(slot) { slot_.launching = true; }
    ~Launching() { slot_.launching = false; }
    Launching(const Launching&) = delete;
    Launching& operator=(const Launching&) = delete;

private:
    MaintenanceSlot& slot_;
};

} // namespace

void setMaintenanceServices(MaintenanceServices next) noexcept {
    std::lock_guard lock(servicesMutex);
    services = std::move(next);
}

MaintenanceServices maintenanceServices() noexcept {
    try {
        std::lock_guard lock(servicesMutex);
        return services;
    } catch (...) {
        return {};
    }
}

std::string startUninstall(MaintenanceSlot& slot, const MaintenanceServices& services,
                           const std::function<std::string()>& obsRoot) {
    if (slot.pending())
        throw std::runtime_error("已有维护助手等待确认或等待 OBS 退出，请先完成或取消该操作");
    if (!services.launch || !obsRoot)
        throw std::runtime_error("此功能暂不可用");
    const Launching launching(slot);
    const std::filesystem::path root = obsRoot();
    orvane_maintenance::LaunchResult result = services.launch(root);
    if (!result.started && !result.cancelled)
        throw std::runtime_error(result.message.empty() ? "无法打开维护助手" : result.message);
    slot.watch = std::move(result.watch); // the previous watch is detached as it goes
    if (result.started)
        return "可信维护助手已打开；请在助手内确认操作";
    return "已取消维护操作，已安装的文件没有改变";
}

MaintenanceNews pollMaintenance(MaintenanceSlot& slot) {
    MaintenanceNews news;
    if (!slot.watch)
        return news;
    switch (slot.watch->poll()) {
    case orvane_maintenance::kConfirmed:
        news.closePanels = true;
        break;
    case orvane_maintenance::kCancelled:
        slot.watch.reset();
        news.message = "维护助手已取消操作，没有报告卸载完成。可以重新打开调色工作台。";
        break;
    case orvane_maintenance::kFailed:
        slot.watch.reset();
        news.message = "维护助手没有完成操作，或无法继续确认它的状态。可以重新打开调色工作台；请查看维护助手的"
                       "错误信息并检查插件文件。";
        news.warning = true;
        break;
    case orvane_maintenance::kFinished:
        slot.watch.reset();
        news.message = "已确认的维护操作已完成，卸载结果以维护助手显示的为准。";
        break;
    case orvane_maintenance::kHandedOver:
        // The watch stays: it is still awaiting, so no panel opens again in this process.
        news.message = "维护已交由独立助手继续处理，尚不能报告卸载完成。请正常退出 OBS，并查看助手的最终结果。";
        break;
    default:
        break;
    }
    return news;
}

} // namespace orvane
