#pragma once
// One pinned folder of the install tree: an open handle that names it (opened without following
// a link) and its identity (volume and file number), and the volume rule for install roots.

#include "platform/file_io.h"
#include "shared/install_tree/acl_trace.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane_win_security {

struct PinnedDirectory {
    platform_files::File handle;
    uint64_t volume = 0;    // st_dev
    uint64_t fileIndex = 0; // st_ino
};

// Pins the folder `name` inside the open folder `parentFd` (AT_FDCWD and "/" for the file-system
// root); `path` names it in messages. A link gives its refusal (link_refusal.h) naming `path`,
// anything but a folder "安装路径组件不是目录", a folder that cannot be opened
// "无法固定安装目录：" + path with the code. With checkAcl the owner and permissions are checked
// for the role, and a folder at or inside the install root must lie on a volume that keeps owners.
PinnedDirectory pinDirectory(int parentFd, const std::string& name, const std::filesystem::path& path, bool checkAcl,
                             bool allowCreateChildren, orvane_acl::Role role, unsigned depth);

// The volume holding the path (or the open folder) must be a local fixed or removable disk whose
// file system keeps owners and permissions.
void requirePersistentAclVolume(const std::filesystem::path& path);
void requirePersistentAclVolume(int fd);

} // namespace orvane_win_security
