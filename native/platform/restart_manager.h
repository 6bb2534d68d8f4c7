#pragma once
// Stand-in for the Restart Manager's list of the processes that use a file: every process whose
// open descriptors or memory mappings (/proc/<pid>/fd, /proc/<pid>/maps) refer to the file, found
// by its volume and inode. Processes of other users are seen only with the rights to look at them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform_restart {

struct FileUser {
    int pid = 0;
    // File name of the process's program, exactly as on disk; empty when it cannot be read.
    std::string imageName;
};

// The processes using `file` (its last component not followed), in increasing process id. Empty
// when nobody uses it; nothing when the file cannot be examined or the process list cannot be read.
std::optional<std::vector<FileUser>> usersOf(const std::filesystem::path& file);

} // namespace platform_restart
