// The shared single-instance lock of the installer and the maintenance program.
#include "installer/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orvane_setup {

std::filesystem::path SingleInstance::defaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::filesystem::path(runtime) / "OrvaneColorV44OneClickInstaller.lock";
    return "/tmp/OrvaneColorV44OneClickInstaller-" + std::to_string(::getuid()) + ".lock";
}

SingleInstance::SingleInstance(const std::filesystem::path& lockFile) {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string startRefusal(bool lockHeld, int argumentCount) {
    if (!lockHeld)
        return "安装器已打开或无法取得安装锁，请关闭另一个安装窗口后重试。";
    if (argumentCount > 0)
        return "安装停止。\r\n安装器只能由本人打开，用于安装或升级。";
    return {};
}

} // namespace orvane_setup
