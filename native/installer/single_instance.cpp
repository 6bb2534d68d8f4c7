// The shared single-instance lock of the installer and the maintenance program.
#include "installer/single_instance.h"

namespace orvane_setup {

SingleInstance::SingleInstance(const std::string& name) {
    platform_mutex::NamedMutex::Outcome outcome{};
    mutex_ = platform_mutex::NamedMutex::take(name, outcome);
}

std::string startRefusal(bool lockHeld, int argumentCount) {
    if (!lockHeld)
        return "安装器已打开或无法取得安装锁，请关闭另一个安装窗口后重试。";
    if (argumentCount > 0)
        return "安装停止。\r\n安装器只能由本人打开，用于安装或升级。";
    return {};
}

} // namespace orvane_setup
