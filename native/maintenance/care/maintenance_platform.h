#pragma once
// What the maintenance program asks of the system: whether OBS runs (it never ends a process),
// the name of a new backup folder, and the elevation test. On Linux the standard plug-in folder
// belongs to the user, so "elevated" means running as that user, not through a set-id surrogate.

#include <filesystem>
#include <string>

namespace orvane_maintenance_platform {

// The refusal while OBS runs, said by the installer and the maintenance program alike.
inline constexpr const char* kObsRunningText =
    "检测到 OBS 正在运行。请自行退出所有 OBS 窗口后重试。本程序不会结束任何进程。";

// Throws kObsRunningText while a
// process named "obs" or "obs64" (any letter case) runs that could load this user's plug-in
// folder: its configuration folder (XDG_CONFIG_HOME, else HOME/.config) is this process's, or its
// environment cannot be read. "无法检查 OBS 进程，已停止。\r\n" and the system text when the
// process list cannot be read. `procRoot` is for tests.
void requireClosed(const std::filesystem::path& procRoot = "/proc");

// Whether the process (its folder in /proc) has ended and only waits to be reaped (a zombie, or
// one being torn down): its program and environment can no longer be read, and it will never load
// anything again.
bool hasEnded(const std::filesystem::path& process);

// parent / "orvane-color-backup-YYYYMMDD-hhmmss-mmm-<pid>-<monotonic ms>"; creates nothing.
std::filesystem::path backupName(const std::filesystem::path& parent);

// True when the effective user is the real user.
bool elevated();

} // namespace orvane_maintenance_platform
