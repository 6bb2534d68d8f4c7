#pragma once
// Folders pinned by open handles from the file-system root down, each opened without following a
// link, and the checks that a pinned folder or file is still the one that was examined: the same
// volume and file number, and still reachable under its name in its pinned parent.

#include "platform/file_io.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane_legacy::detail {

struct Identity {
    uint64_t volume = 0;    // st_dev
    uint64_t fileIndex = 0; // st_ino
    bool operator==(const Identity&) const = default;
};

// One pinned folder: its handle, its path text and the identity read through the handle.
struct Directory {
    platform_files::File handle;
    std::string path;
    Identity identity;
};

// The normalised text of an absolute folder path: "/" separators, no trailing separator, 2 to 180
// characters. Kind 3 "旧插件位置不是有效本机 OBS 目录" for another shape, "旧插件路径含有不明确的
// 目录名称" for a component that is empty, "." or "..", or holds a control character.
std::string rootText(const std::filesystem::path& path);

// Pins "/" and every folder of `path` in order. Returns false (with the folders pinned so far)
// when one does not exist. A link or a non-folder is kind 4 with the link message; another open
// failure is kind 5 with `openFailure` and the code.
bool pinChain(const std::string& path, std::vector<Directory>& chain, const std::string& openFailure);

// Identity of an open handle; kind 5 "无法核对旧插件文件身份" when it cannot be read.
Identity identityOf(int fd, mode_t& mode, nlink_t& links);

// What `name` inside the open folder is now, without following a link: false when nothing is
// there; kind 5 with `failure` when that cannot be decided.
bool entryAt(int folderFd, const std::string& name, Identity& identity, mode_t& mode, const std::string& failure);

// Every folder of the chain still a folder with its identity, reachable under its name in the
// folder before it; kind 4 for a type change, kind 7 with `changedText` otherwise.
void verifyChain(const std::vector<Directory>& chain, const std::string& changedText);

// Renames `from` to `to` inside the open folder, never replacing an existing entry; kind 6
// "旧插件备份或恢复未完成，原件与现有文件均不会被覆盖" with the code when refused.
void renameNoReplace(int folderFd, const std::string& from, const std::string& to);

// prefix + "<local yyyymmdd-hhmmss>-<ms>-<pid>-<serial>", the serial counting up from 1 per call.
std::string stampedName(const char* prefix, std::atomic<unsigned long>& serial);

} // namespace orvane_legacy::detail
