// The helper-process guard over /proc with pidfds.
#include "shared/install_tree/helper_guard.h"

#include "shared/install_tree/windows_failure.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane_win_security {

namespace fs = std::filesystem;

namespace {

constexpr int kEndWaitMs = 5000;

// One open pidfd, closed on every path.
class PidFd {
public:
    explicit PidFd(int fd) : fd_(fd) {}
    ~PidFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int openPidFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// 1: the process has ended; 0: it runs; -1: the wait failed (errno set).
int endedWithin(int pidfd, int milliseconds) {
    pollfd item{pidfd, POLLIN, 0};
    const int ready = ::poll(&item, 1, milliseconds);
    if (ready < 0)
        return -1;
    return ready > 0 ? 1 : 0;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The process's short name (its image name, as the kernel keeps it); empty when unreadable.
std::string commandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The full image path; nullopt with errno set when it cannot be read.
std::optional<fs::path> imagePath(pid_t pid) {
    std::string buffer(32768, '\0');
    const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
        if (length > 0)
            errno = ENAMETOOLONG;
        return std::nullopt;
    }
    buffer.resize(static_cast<size_t>(length));
    return fs::path(buffer);
}

constexpr int kExitingWaitMs = 1000;

// The image of a process that has not ended, or nullopt once it has: a program on its way out
// gives up its image before it is reported as ended, so it gets a moment to end. Throws with
// `unreadable` when the image cannot be read of a process that goes on running.
std::optional<fs::path> runningImage(int pidfd, pid_t pid, const char* unreadable) {
    std::optional<fs::path> image = imagePath(pid);
    if (image)
        return image;
    const int error = errno;
    if (endedWithin(pidfd, error == ENOENT ? kExitingWaitMs : 0) == 1)
        return std::nullopt;
    throw errnoFailure(unreadable, error);
}

bool isFullRoot(const fs::path& root) {
    return !root.empty() && root.is_absolute();
}

bool runsFrom(const fs::path& image, const std::vector<fs::path>& roots, std::string_view program) {
    const fs::path normal = image.lexically_normal();
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return (root / program).lexically_normal() == normal; });
}

void endDepthHelper(pid_t pid, const std::vector<fs::path>& roots) {
    const PidFd pidfd(openPidFd(pid));
    if (pidfd.get() < 0) {
        if (errno == ESRCH)
            return; // gone already
        throw errnoFailure("无法核对多人美体深度进程；请先关闭 OBS 后重试", errno);
    }
    if (endedWithin(pidfd.get(), 0) == 1)
        return;
    const std::optional<fs::path> image =
        runningImage(pidfd.get(), pid, "无法读取多人美体深度进程路径；请先关闭 OBS 后重试");
    if (!image)
        return;
    // The pidfd still names the process whose image was read: a reused id would show as ended.
    if (!runsFrom(*image, roots, depthHelperPath) || endedWithin(pidfd.get(), 0) == 1)
        return;
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0) {
        const int error = errno;
        if (endedWithin(pidfd.get(), 0) != 1)
            throw errnoFailure("无法结束多人美体深度进程；请先关闭 OBS 后重试", error);
    }
    if (endedWithin(pidfd.get(), kEndWaitMs) != 1)
        throw std::runtime_error("多人美体深度进程没有按时退出；请先关闭 OBS 后重试。已停止写入。");
}

void refuseRunningMaintenance(pid_t pid, const std::vector<fs::path>& roots) {
    const PidFd pidfd(openPidFd(pid));
    if (pidfd.get() < 0) {
        if (errno == ESRCH)
            return; // it ended between the listing and now
        throw errnoFailure("无法核对维护助手进程映像；请正常关闭维护窗口后重试", errno);
    }
    const int ended = endedWithin(pidfd.get(), 0);
    if (ended < 0)
        throw errnoFailure("无法核对维护助手是否退出；已停止写入", errno);
    if (ended == 1)
        return;
    const std::optional<fs::path> image =
        runningImage(pidfd.get(), pid, "无法读取维护助手完整映像路径；请正常关闭维护窗口后重试");
    if (!image)
        return;
    if (!isFullRoot(*image))
        throw std::runtime_error("维护助手映像路径无效；已停止写入");
    if (runsFrom(*image, roots, maintenancePath))
        throw std::runtime_error("此安装位置的维护助手仍在运行。请正常关闭维护窗口或错误提示后重试；已停止后续写入，"
                                 "已开始的事务将按记录回滚。本程序不会结束任何进程。");
}

} // namespace

void requireMaintenanceHelpersClosed(const std::vector<fs::path>& roots, uint32_t excludedProcessId) {
    for (const fs::path& root : roots)
        if (!isFullRoot(root))
            throw std::runtime_error("维护占用检查需要完整安装根；已停止写入");

    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        throw errnoFailure("无法检查维护助手进程；已停止写入", errno);
    errno = 0;
    bool first = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(proc.get());
        if (!entry) {
            if (errno != 0)
                throw errnoFailure(
                    first ? "无法读取维护助手进程列表；已停止写入" : "维护助手进程扫描未完整完成；已停止写入", errno);
            return;
        }
        first = false;
        const std::string name = entry->d_name;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const unsigned long id = std::stoul(name);
        if (id == excludedProcessId)
            continue;
        const pid_t pid = static_cast<pid_t>(id);
        const std::string command = lower(commandName(pid));
        if (command == depthHelperName)
            endDepthHelper(pid, roots);
        else if (command == maintenanceName)
            refuseRunningMaintenance(pid, roots);
    }
}

} // namespace orvane_win_security
