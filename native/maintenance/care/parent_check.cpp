// The second stage's parent and location checks over the inherited pidfd.
#include "maintenance/care/parent_check.h"

#include "shared/install_tree/path_rules.h"
#include "shared/ledger/payload_targets.h"

#include <poll.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orvane_care {

namespace fs = std::filesystem;

namespace {

constexpr int kParentEndMs = 30000;
constexpr std::string_view kBackupPrefix = "orvane-color-backup-";

[[noreturn]] void notInstalledParent() {
    throw std::runtime_error("维护父进程不是已安装的助手");
}

std::string linkText(const std::string& path) {
    std::string buffer(32768, '\0');
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // An empty string stands for every failure, including a target that fills the buffer and may
    // be cut off. The callers compare with a non-empty text or test for empty, so a failure never
    // counts as a match.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

// The process id a pidfd refers to; 0 when the descriptor is no pidfd or its process has ended.
long pidOf(int descriptor) {
    // The link text is checked first because other kinds of descriptor also have an fdinfo file,
    // and only a pidfd's names the process it holds.
    if (linkText("/proc/self/fd/" + std::to_string(descriptor)) != "anon_inode:[pidfd]")
        return 0;
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(descriptor));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Pid:")) {
            try {
                // stol skips the tab after the colon, so "Pid:\t4242" gives 4242. The kernel
                // writes -1 once the process is gone, which becomes 0 here like a malformed
                // number.
                const long pid = std::stol(line.substr(4));
                return pid > 0 ? pid : 0;
            } catch (const std::exception&) {
                return 0;
            }
        }
    return 0;
}

bool running(int descriptor) {
    pollfd item{descriptor, POLLIN, 0};
    // A pidfd becomes readable when its process ends. With a zero timeout, a result of 0 means
    // still running; 1 means ended, and an error of -1 also counts as not running.
    return ::poll(&item, 1, 0) == 0;
}

int descriptorOf(uint64_t value) {
    // Values 0 to 2 are the standard streams and can't be the handed-over descriptor. The upper
    // bound is tested before the cast, which would otherwise turn 4294967299 into 3.
    if (value < 3 || value > static_cast<uint64_t>(INT_MAX))
        notInstalledParent();
    return static_cast<int>(value);
}

} // namespace

// Needs the parent alive, so it must run before acknowledgeParent releases the first stage and
// before awaitParentEnd closes the descriptor.
void requireInstalledParent(uint64_t value, const fs::path& root) {
    const int descriptor = descriptorOf(value);
    const long pid = pidOf(descriptor);
    if (pid == 0)
        notInstalledParent();
    const std::string image = linkText("/proc/" + std::to_string(pid) + "/exe");
    // Still running after the image was read: the id was not reused in between.
    if (image.empty() || !running(descriptor) ||
        !orvane_win_security::equalFullPath(image, root / orvane_install::targetPath(orvane_install::maintenanceRow)))
        notInstalledParent();
}

void requireBackupLocation(const fs::path& own, const fs::path& root) {
    const fs::path folder = own.parent_path();
    const std::string folderName = folder.filename().string();
    if (own.filename() != orvane_install::targetPath(orvane_install::maintenanceRow).filename() ||
        folderName.size() < 20 || !folderName.starts_with(kBackupPrefix) ||
        !orvane_win_security::equalFullPath(folder.parent_path(), root))
        throw std::runtime_error("维护副本位置不受支持");
}

void acknowledgeParent() {
    const char done = 1;
    // The pipe test keeps the byte out of an unrelated file that happens to have this number. The
    // first stage closes its own write end, so closing this one wakes its poll even if the byte
    // was not written.
    if (linkText("/proc/self/fd/" + std::to_string(kAcknowledgeDescriptor)).starts_with("pipe:"))
        (void)!::write(kAcknowledgeDescriptor, &done, 1);
    ::close(kAcknowledgeDescriptor);
}

void awaitParentEnd(uint64_t value) {
    const int descriptor = descriptorOf(value);
    pollfd item{descriptor, POLLIN, 0};
    int ready = 0;
    // A signal only interrupts the wait, so poll is called again, each time with the full 30
    // seconds.
    do {
        ready = ::poll(&item, 1, kParentEndMs);
    } while (ready < 0 && errno == EINTR);
    ::close(descriptor);
    // Only 1 means that the parent ended; 0 is the timeout and -1 a failed wait. The descriptor is
    // closed before this test, so it is gone even when this throws and must not be used again.
    if (ready != 1)
        throw std::runtime_error("原维护进程尚未退出，插件未移除");
}

} // namespace orvane_care
