#pragma once
// The second stage's proof of where it comes from: the inherited descriptor names a running
// process of the installed maintenance program (a pidfd, so a reused process id is never
// mistaken for it), the copy runs from a backup folder directly inside the root, and the first
// stage has ended before the second goes on.

#include <cstdint>
#include <filesystem>

namespace orvane_care {

// The descriptor the first stage hands its copy for the acknowledgement of the parent check.
inline constexpr int kAcknowledgeDescriptor = 4;

// Throws "维护父进程不是已安装的助手" unless `descriptor` is an inherited pidfd of a running
// process whose image is root / the maintenance row.
void requireInstalledParent(uint64_t descriptor, const std::filesystem::path& root);

// Throws "维护副本位置不受支持" unless the own path is "<root>/orvane-color-backup-.../orvane-care".
void requireBackupLocation(const std::filesystem::path& own, const std::filesystem::path& root);

// Tells the first stage that its process has been checked (it waits for this before it exits,
// since an ended process's image can no longer be read). Nothing happens without the descriptor.
void acknowledgeParent();

// Waits up to 30 s for the parent to end, then closes the descriptor. Throws
// "原维护进程尚未退出，插件未移除" when it does not end in time or the wait fails.
void awaitParentEnd(uint64_t descriptor);

} // namespace orvane_care
